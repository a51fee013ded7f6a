/*
 * Checks audio formats and hands out zero-filled sample blocks laid out to match them.
 * PCMBuffer::make fills one of the two vectors, chosen by the sample format, and leaves the other
 * empty; the channel accessors rely on that emptiness to refuse the wrong sample type. They then
 * locate the channel through hasChannel and offsetOf, which both depend on the interleaved flag.
 */
#include "audio/PCMBuffer.h"

#include <cmath>
#include <new>

std::optional<PCMFormat> PCMFormat::make(PCMSampleFormat sampleFormat, double sampleRate, quint32 channelCount,
                                         bool interleaved)
{
    PCMFormat format{sampleFormat, sampleRate, channelCount, interleaved};
    if (!format.isValid())
        return std::nullopt;
    return format;
}

std::optional<PCMFormat> PCMFormat::standard(double sampleRate, quint32 channelCount)
{
    return make(PCMSampleFormat::Float32, sampleRate, channelCount, false);
}

PCMFormat PCMFormat::int16Mono16k()
{
    return PCMFormat{PCMSampleFormat::Int16, 16000.0, 1, true};
}

bool PCMFormat::isValid() const
{
    // The isfinite test is needed for infinity, which would pass the > 0 test.
    return std::isfinite(sampleRate) && sampleRate > 0 && channelCount >= 1 && channelCount <= maxChannels;
}

std::optional<PCMBuffer> PCMBuffer::make(const PCMFormat &format, quint32 frameCapacity)
{
    if (!format.isValid() || frameCapacity == 0)
        return std::nullopt;
    // Widened to 64 bits before multiplying; with at most 128 channels of 4 bytes the product
    // stays below 2^41, so the size check cannot overflow.
    const qint64 samples = qint64(frameCapacity) * format.channelCount;
    if (samples * format.bytesPerSample() > maxBytes)
        return std::nullopt;
    PCMBuffer buffer;
    buffer.m_format = format;
    buffer.m_capacity = frameCapacity;
    try {
        if (format.sampleFormat == PCMSampleFormat::Float32)
            buffer.m_float.assign(std::size_t(samples), 0.0f);
        else
            buffer.m_int16.assign(std::size_t(samples), 0);
    } catch (const std::bad_alloc &) {
        return std::nullopt;
    }
    return buffer;
}

bool PCMBuffer::hasChannel(quint32 channel) const
{
    return m_format.interleaved ? channel == 0 : channel < m_format.channelCount;
}

std::size_t PCMBuffer::offsetOf(quint32 channel) const
{
    // Planar channels are spaced by capacity, not frame length: with capacity 4096, channel 1
    // starts at sample 4096 even when only 100 frames are in use.
    return m_format.interleaved ? 0 : std::size_t(channel) * m_capacity;
}

float *PCMBuffer::floatChannel(quint32 channel)
{
    if (m_float.empty() || !hasChannel(channel))
        return nullptr;
    return m_float.data() + offsetOf(channel);
}

const float *PCMBuffer::floatChannel(quint32 channel) const
{
    return const_cast<PCMBuffer *>(this)->floatChannel(channel);
}

std::int16_t *PCMBuffer::int16Channel(quint32 channel)
{
    if (m_int16.empty() || !hasChannel(channel))
        return nullptr;
    return m_int16.data() + offsetOf(channel);
}

const std::int16_t *PCMBuffer::int16Channel(quint32 channel) const
{
    return const_cast<PCMBuffer *>(this)->int16Channel(channel);
}
