/*
 * Turns a voice level and optional frequency bands into smoothed bar heights. advance() collects
 * elapsed time, splits it into fixed steps and ramps the input across them; step() measures
 * loudness between an adaptive noise floor and a decaying peak, shapes it per bar and eases the
 * bars towards the result. Floor, peak, band averages and bars carry over between steps, so the
 * order of calls matters.
 */
#include "answer/VoiceWaveform.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kStepGuard = 1e-9; // 1/60 s ticks sum to 0.0199999…: still one step
constexpr double kFloorRise = 0.004;
constexpr double kFloorFall = 0.25;
constexpr double kFloorCeiling = 0.6;
constexpr double kPeakDecay = 0.003;
constexpr double kLevelOffset = 0.02;
constexpr double kMinimumRange = 0.22;
constexpr double kLoudnessExponent = 1.6;
constexpr double kSpeechGate = 0.05;
constexpr double kBandAverageRate = 1.0 / 75.0;
constexpr double kContrastSpan = 0.4;
constexpr double kEdgeFallOffWithBands = 0.45;
constexpr double kEdgeFallOffWithoutBands = 0.3;
constexpr double kAttack = 0.72;
constexpr double kRelease = 0.2;

// Non-finite input becomes 0, because a NaN would pass through clamp and stay in the smoothed
// state.
double unit(double value)
{
    return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
}

} // namespace

// bars is sized from the clamped member, not the parameter, so count has to be initialised before
// it.
VoiceSpectrumWaveform::VoiceSpectrumWaveform(int count)
    : count(std::max(1, count)), bars(std::size_t(this->count), restingHeight)
{
}

const std::vector<double> &VoiceSpectrumWaveform::advance(double level, const std::vector<double> &bands, double elapsed)
{
    const double x = unit(level);
    std::vector<double> b(bands.size());
    std::transform(bands.begin(), bands.end(), b.begin(), unit);

    const double dt = std::isfinite(elapsed) ? std::max(0.0, elapsed) : 0.0;
    // The cap bounds how many steps a call can run after a long pause.
    pendingSeconds = std::min(pendingCap, pendingSeconds + dt);
    const int steps = int(pendingSeconds / stepSeconds + kStepGuard);
    if (steps < 1)
        return bars;
    pendingSeconds -= stepSeconds * steps;

    // The ramp ends exactly on the new value: from 0.2 to 0.8 in three steps gives 0.4, 0.6 and
    // 0.8. The first call, or a changed number of bands, starts without a ramp.
    const double startLevel = previousLevel.value_or(x);
    const std::vector<double> &startBands = previousBands && previousBands->size() == b.size() ? *previousBands : b;
    std::vector<double> stepBands(b.size());
    for (int i = 1; i <= steps; ++i) {
        const double t = double(i) / double(steps);
        for (std::size_t j = 0; j < b.size(); ++j)
            stepBands[j] = startBands[j] + (b[j] - startBands[j]) * t;
        step(startLevel + (x - startLevel) * t, stepBands);
    }

    previousLevel = x;
    if (b.empty())
        previousBands.reset();
    else
        previousBands = std::move(b);
    return bars;
}

void VoiceSpectrumWaveform::step(double x, const std::vector<double> &b)
{
    const double f0 = noiseFloor.value_or(x);
    // The floor drops fast and rises slowly, so speech is hardly taken for noise: from 0.3, a
    // level of 0.1 gives 0.25, while 0.5 gives only 0.3008.
    const double floor = std::min(kFloorCeiling, f0 + (x - f0) * (x < f0 ? kFloorFall : kFloorRise));
    noiseFloor = floor;
    peak = std::max(x, peak - kPeakDecay);
    const double range = std::max(kMinimumRange, peak - floor);
    // With a floor of 0.1, a peak of 0.5 and a level of 0.32 the ratio is 0.5 and the loudness
    // about 0.33.
    const double loudness = std::pow(std::clamp((x - floor - kLevelOffset) / range, 0.0, 1.0), kLoudnessExponent);

    const std::size_t n = b.size();
    std::vector<double> whitened;
    double wmax = 0;
    if (n > 0) {
        std::vector<double> average = bandAverage && bandAverage->size() == n ? *bandAverage : b;
        if (loudness > kSpeechGate) {
            for (std::size_t j = 0; j < n; ++j)
                average[j] += (b[j] - average[j]) * kBandAverageRate;
        }
        double mean = 0;
        for (double a : average)
            mean += a;
        mean /= double(n);
        whitened.resize(n);
        // Removes each band's lasting bias: averages of 0.6 and 0.2 turn samples of 0.7 and 0.3
        // into 0.5 each.
        for (std::size_t j = 0; j < n; ++j)
            whitened[j] = b[j] - average[j] + mean;
        wmax = *std::max_element(whitened.begin(), whitened.end());
        bandAverage = std::move(average);
    }

    const double centre = 0.5 * double(count - 1);
    for (int i = 0; i < count; ++i) {
        const double f = centre > 0 ? std::abs(double(i) - centre) / centre : 0.0;
        double shape;
        if (n > 0) {
            double sample = whitened[0];
            if (n > 1 && count > 1) {
                // Spreads the bands over the bars: with 3 bands and 5 bars, bar 1 lies at 0.5,
                // halfway between bands 0 and 1.
                const double position = double(int(n - 1) * i) / double(count - 1);
                const auto low = std::size_t(position);
                const std::size_t high = std::min(low + 1, n - 1);
                sample = whitened[low] + (whitened[high] - whitened[low]) * (position - double(low));
            }
            const double contrast = std::clamp(1.0 - (wmax - sample) / kContrastSpan, 0.0, 1.0);
            shape = (1.0 - kEdgeFallOffWithBands * f * f) * (0.25 + 0.75 * contrast);
        } else {
            shape = centre > 0 ? 1.0 - kEdgeFallOffWithoutBands * f : 1.0;
        }
        const double target = std::max(shape * loudness, restingHeight);
        double &bar = bars[std::size_t(i)];
        // Bars rise faster than they fall: 0.2 towards 0.7 reaches 0.56 in one step, 0.7 towards
        // 0.2 only 0.6.
        bar += (target - bar) * (target > bar ? kAttack : kRelease);
    }
}
