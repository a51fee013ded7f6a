#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

// The one rule that turns float samples into 16-bit ones, shared by the WAV capture sink and the
// upload stream. Both must quantise identically: the streamed Opus is reused only when the samples
// the stream saw equal what the finished WAV file gives back.
//
// v = sample × 32768 in double precision, rounded to the nearest integer with halves away from
// zero; a non-finite value becomes 0; the result is clamped to [−32768, 32767].
// So 1.0 → 32767, −1.0 → −32768, 0.5/32768 → 1, NaN → 0.
namespace SampleQuantization {

[[nodiscard]] inline std::int16_t toInt16(float sample)
{
    const double v = std::round(double(sample) * 32768.0);
    if (!std::isfinite(v))
        return 0;
    if (v >= 32767.0)
        return 32767;
    if (v <= -32768.0)
        return -32768;
    return std::int16_t(v);
}

// The float that a 16-bit sample stands for (exact: every int16 / 32768 is a float).
[[nodiscard]] inline float toFloat(std::int16_t sample)
{
    return float(sample) * (1.0f / 32768.0f);
}

// toFloat(toInt16(sample)): the sample snapped to the 16-bit grid, still as a float.
[[nodiscard]] inline float snapToInt16Grid(float sample)
{
    return toFloat(toInt16(sample));
}

inline void toInt16(const float *samples, std::int16_t *out, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = toInt16(samples[i]);
}

} // namespace SampleQuantization
