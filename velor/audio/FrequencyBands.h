#pragma once

#include <array>
#include <vector>

// The layout of the 13 spectrum bands the HUD's voice wave is drawn from: equal steps on a
// logarithmic frequency axis from `low` to `high` (500 Hz to 5 kHz when the rate allows), each
// lifted by 9 dB per octave of its centre above `low`, over the bins of a 1024-point FFT.
namespace FrequencyBands {

inline constexpr int count = 13;
using Values = std::array<float, count>;

struct Band {
    int lo = 0;        // first FFT bin of the band
    int hi = 0;        // the bin after the last (exclusive)
    float tiltDB = 0;  // gain added to the band
    friend bool operator==(const Band &, const Band &) = default;
};

// Computed in single precision. A rate that is not a positive finite number is taken as 48 kHz.
[[nodiscard]] std::vector<Band> layout(float sampleRate);

} // namespace FrequencyBands
