#pragma once

#include <QFile>
#include <QString>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

// Reads a 16-bit PCM WAV file strictly enough to catch a wrong header: RIFF and data sizes must
// agree with the file's length.
struct WavContents {
    std::uint32_t sampleRate = 0;
    std::uint16_t channels = 0;
    std::uint16_t bitsPerSample = 0;
    std::vector<std::int16_t> samples;
};

inline std::optional<WavContents> readWav(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    auto u32 = [&](int at) {
        std::uint32_t value = 0;
        std::memcpy(&value, bytes.constData() + at, 4);
        return value;
    };
    auto u16 = [&](int at) {
        std::uint16_t value = 0;
        std::memcpy(&value, bytes.constData() + at, 2);
        return value;
    };
    if (bytes.size() < 44 || bytes.left(4) != "RIFF" || bytes.mid(8, 4) != "WAVE" || bytes.mid(12, 4) != "fmt "
        || bytes.mid(36, 4) != "data")
        return std::nullopt;
    if (u32(4) != std::uint32_t(bytes.size() - 8) || u32(40) != std::uint32_t(bytes.size() - 44) || u16(20) != 1)
        return std::nullopt;
    WavContents contents;
    contents.channels = u16(22);
    contents.sampleRate = u32(24);
    contents.bitsPerSample = u16(34);
    contents.samples.resize(std::size_t(bytes.size() - 44) / 2);
    if (!contents.samples.empty())
        std::memcpy(contents.samples.data(), bytes.constData() + 44, contents.samples.size() * 2);
    return contents;
}
