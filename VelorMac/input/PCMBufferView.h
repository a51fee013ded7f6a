#pragma once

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
