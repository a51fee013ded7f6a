/*
 * Divides a frequency range into logarithmic steps and converts their edges to FFT bins, shrinking
 * the range when the sample rate is too low for 5 kHz.
 */
#include "audio/FrequencyBands.h"

#include <algorithm>
#include <cmath>

namespace FrequencyBands {

std::vector<Band> layout(float sampleRate)
{
    float rate = sampleRate;
    float high = 5000.0f;
    float low = 500.0f;
    if (!(rate > 0.0f) || !std::isfinite(rate)) {
        rate = 48000.0f;
    } else {
        const float h = 0.45f * rate;
        if (h < 5000.0f) {
            high = h;
            low = std::min(0.5f * h, 500.0f);
        }
    }
    const float binWidth = rate / 1024.0f;
    const float logLow = std::log2(low);
    const float span = std::log2(high) - logLow;

    std::vector<Band> bands;
    bands.reserve(count);
    for (int i = 0; i < count; ++i) {
        const float fLo = std::exp2(float(i) * span / float(count) + logLow);
        const float fHi = std::exp2(float(i + 1) * span / float(count) + logLow);
        // At 48 kHz a bin is 46.875 Hz wide, so band 0, about 500 to 597 Hz, becomes bins 10 and
        // 11.
        int lo = int(fLo / binWidth);
        if (lo < 2)
            lo = 1;
        lo = std::min(lo, 510);
        int hi = int(fHi / binWidth);
        // Keeps at least one bin in a band narrower than a bin.
        hi = std::max(hi, lo + 1);
        hi = std::min(hi, 511);
        const float tilt = 9.0f * std::log2(std::sqrt(fLo * fHi) / low);
        bands.push_back(Band{lo, hi, tilt});
    }
    return bands;
}

} // namespace FrequencyBands
