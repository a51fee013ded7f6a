#pragma once

#include <QtGlobal>

#include <cstdint>
#include <optional>
#include <vector>

// Uncompressed audio as the audio code passes it around: a format and a block of frames.
// Float samples are nominally in −1…1; 16-bit samples are signed.

enum class PCMSampleFormat { Float32, Int16 };

struct PCMFormat {
    PCMSampleFormat sampleFormat = PCMSampleFormat::Float32;
    double sampleRate = 0;
    quint32 channelCount = 0;
    // Interleaved: one block of frames, channel samples side by side. Otherwise one block per channel.
    bool interleaved = false;

    // More channels than any input device offers is a broken format.
    static constexpr quint32 maxChannels = 128;

    // None when the rate is not finite and positive or the channel count is 0 or above maxChannels.
    [[nodiscard]] static std::optional<PCMFormat> make(PCMSampleFormat sampleFormat, double sampleRate,
                                                      quint32 channelCount, bool interleaved);
    // 32-bit float, non-interleaved: the standard processing format.
    [[nodiscard]] static std::optional<PCMFormat> standard(double sampleRate, quint32 channelCount);
    // 16-bit signed integer, 16000 Hz, 1 channel, interleaved: what the backend takes and the
    // Opus codec speaks ("16 kHz Int16 mono").
    [[nodiscard]] static PCMFormat int16Mono16k();

    [[nodiscard]] int bytesPerSample() const { return sampleFormat == PCMSampleFormat::Float32 ? 4 : 2; }
    [[nodiscard]] bool isValid() const;
    friend bool operator==(const PCMFormat &, const PCMFormat &) = default;
};

class PCMBuffer {
public:
    // Largest buffer we agree to allocate (bytes); a bigger request is a failure, not a crash.
    static constexpr qint64 maxBytes = qint64(1) << 32;

    // A buffer with room for `frameCapacity` frames and a frame length of 0. None for an invalid
    // format, a capacity of 0 or a size beyond maxBytes.
    [[nodiscard]] static std::optional<PCMBuffer> make(const PCMFormat &format, quint32 frameCapacity);

    [[nodiscard]] const PCMFormat &format() const { return m_format; }
    [[nodiscard]] quint32 frameCapacity() const { return m_capacity; }
    [[nodiscard]] quint32 frameLength() const { return m_length; }
    // Clamped to the capacity.
    void setFrameLength(quint32 frames) { m_length = frames < m_capacity ? frames : m_capacity; }

    // Samples of `channel`: null when the buffer holds no samples of that kind or the channel does
    // not exist. Interleaved buffers have a single block: only channel 0 answers, and consecutive
    // frames are stride() samples apart.
    [[nodiscard]] float *floatChannel(quint32 channel = 0);
    [[nodiscard]] const float *floatChannel(quint32 channel = 0) const;
    [[nodiscard]] std::int16_t *int16Channel(quint32 channel = 0);
    [[nodiscard]] const std::int16_t *int16Channel(quint32 channel = 0) const;
    [[nodiscard]] quint32 stride() const { return m_format.interleaved ? m_format.channelCount : 1; }

private:
    PCMBuffer() = default;
    [[nodiscard]] std::size_t offsetOf(quint32 channel) const;
    [[nodiscard]] bool hasChannel(quint32 channel) const;

    PCMFormat m_format;
    quint32 m_capacity = 0;
    quint32 m_length = 0;
    std::vector<float> m_float;
    std::vector<std::int16_t> m_int16;
};
