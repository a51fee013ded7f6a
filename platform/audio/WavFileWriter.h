#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <memory>

namespace audio {

// Writes a RIFF/WAVE file of 16-bit signed little-endian mono PCM (the 44-byte header: "RIFF",
// "WAVE", "fmt " and "data"). The header's sizes are final after close(); until then they claim
// the most a WAV file can hold, so a file left by a killed process reads to its end. write() never
// allocates.
class WavFileWriter {
public:
    ~WavFileWriter(); // closes

    // Creates `path` exclusively (mode 0600, never through a symlink) and writes the provisional
    // header. None, with `error` set to the system's error number, when that fails.
    [[nodiscard]] static std::unique_ptr<WavFileWriter> create(const QString &path, std::uint32_t sampleRate,
                                                               int *error = nullptr);

    // Appends mono samples; false (and errorNumber() set) when the write failed.
    bool write(const std::int16_t *samples, std::size_t frames);
    // Patches the header sizes and closes the file; idempotent. False when that failed.
    bool close();

    [[nodiscard]] std::int64_t framesWritten() const { return m_frames; }
    [[nodiscard]] std::uint32_t sampleRate() const { return m_sampleRate; }
    [[nodiscard]] int errorNumber() const { return m_error; }
    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }

    // The 44-byte header of a file holding `frames` samples.
    [[nodiscard]] static std::array<char, 44> header(std::uint32_t sampleRate, std::uint32_t frames);

private:
    WavFileWriter(int fd, std::uint32_t sampleRate) : m_fd(fd), m_sampleRate(sampleRate) {}
    bool writeAll(const char *data, std::size_t size);

    int m_fd = -1;
    std::uint32_t m_sampleRate = 0;
    std::int64_t m_frames = 0;
    int m_error = 0;
};

} // namespace audio
