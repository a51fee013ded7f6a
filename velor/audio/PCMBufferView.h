#pragma once

#include "audio/PCMBuffer.h"

#include <cstddef>

// A view of captured 32-bit float PCM, interleaved. A view without samples stands for a buffer
// that has no float data.
struct PCMBufferView {
    const float *samples = nullptr;
    int channels = 1; // as its format says; 0 is read as 1
    std::size_t frameLength = 0;
    double sampleRate = 0;

    [[nodiscard]] int stride() const { return channels > 0 ? channels : 1; }
    [[nodiscard]] bool hasFloatData() const { return samples != nullptr; }
    [[nodiscard]] float sample(int channel, std::size_t frame) const { return samples[frame * std::size_t(stride()) + std::size_t(channel)]; }
};

// A float PCMBuffer seen as a view (interleaved buffers, or mono ones).
[[nodiscard]] inline PCMBufferView viewOf(const PCMBuffer &buffer)
{
    const PCMFormat &format = buffer.format();
    const bool interleavedView = format.interleaved || format.channelCount == 1;
    return PCMBufferView{interleavedView ? buffer.floatChannel(0) : nullptr, int(format.channelCount),
                         buffer.frameLength(), format.sampleRate};
}
