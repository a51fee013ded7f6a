#pragma once

// The recordings the history's round tests make and read back.

#include "audio/HistoryRecording.h"

#include "platform/audio/WavFileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <cmath>
#include <memory>
#include <vector>

namespace RoundCaptures {

// A recording as the recorder names and writes it: `seconds` of a tone at 16 kHz. Left open (as
// by a run killed while recording) the copy returned is the file as it stood then.
inline QString capture(const QString &folder, double seconds, bool closed = true)
{
    QDir().mkpath(folder);
    const auto captureName = [] { return QStringLiteral("velor-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav"); };
    QTemporaryDir scratch;
    const QString path = (closed ? folder : scratch.path()) + QLatin1Char('/') + captureName();
    std::unique_ptr<audio::WavFileWriter> writer = audio::WavFileWriter::create(path, 16000);
    if (!writer)
        return {};
    std::vector<std::int16_t> samples(std::size_t(seconds * 16000));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(8000 * std::sin(double(i) * 0.1));
    writer->write(samples.data(), samples.size());
    if (closed)
        return writer->close() ? path : QString();
    const QString snapshot = folder + QLatin1Char('/') + captureName();
    return QFile::copy(path, snapshot) ? snapshot : QString();
}

inline QString uuidOf(const QString &capturePath)
{
    return QFileInfo(capturePath).fileName().mid(6, 36);
}

// The audio a kept recording holds, in milliseconds: 60 ms per Opus packet, or the 16 kHz 16-bit
// samples after a WAV file's header.
inline qint64 keptMs(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    if (path.endsWith(QLatin1String(".wav")))
        return (file.size() - 44) / 32;
    try {
        return qint64(HistoryRecording::opusPackets(file.readAll()).size()) * 60;
    } catch (...) {
        return -2;
    }
}

} // namespace RoundCaptures
