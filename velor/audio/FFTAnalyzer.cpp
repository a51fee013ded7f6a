/*
 * Turns the newest stretch of samples into band levels for display. The constructor prepares the
 * transform, window and band layout once; bands() then windows the samples, transforms them,
 * averages the power in each band and maps the decibel value to 0…1. Its work arrays are members
 * overwritten by each full pass, so calls must not overlap.
 */
#include "audio/FFTAnalyzer.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

void FFTAnalyzer::SetupDeleter::operator()(kiss_fftr_state *setup) const
{
    kiss_fftr_free(setup);
}

FFTAnalyzer::FFTAnalyzer(float sampleRate)
    : m_fftSetup(kiss_fftr_alloc(fftSize, 0, nullptr, nullptr)), m_sampleRate(sampleRate),
      m_bands(FrequencyBands::layout(sampleRate)), m_spectrum(2 * (fftSize / 2 + 1), 0.0f)
{
    // bands() lets the transform write straight into a float vector, which needs this exact
    // layout.
    static_assert(sizeof(kiss_fft_cpx) == 2 * sizeof(float));
    // The normalised Hann window: W · (1 − cos(2πn/N)) with W = 0.8165.
    for (int n = 0; n < fftSize; ++n)
        m_window[n] = 0.8165f * (1.0f - float(std::cos(2.0 * std::numbers::pi * n / fftSize)));
}

FFTAnalyzer::~FFTAnalyzer() = default;

FrequencyBands::Values FFTAnalyzer::bands(const float *samples, std::size_t count)
{
    FrequencyBands::Values values{};
    if (!m_fftSetup || !samples || count < std::size_t(fftSize))
        return values;

    // With 1500 samples given, the analysis starts at index 476.
    const float *last = samples + (count - fftSize);
    for (int n = 0; n < fftSize; ++n)
        m_windowed[n] = last[n] * m_window[n];

    auto *spectrum = reinterpret_cast<kiss_fft_cpx *>(m_spectrum.data());
    kiss_fftr(m_fftSetup.get(), m_windowed.data(), spectrum);

    // Squared magnitudes of the transform scaled by 2; bin 0 carries DC and Nyquist together, as
    // the packed real transform does (no band uses it).
    const float dc = 2.0f * spectrum[0].r;
    const float nyquist = 2.0f * spectrum[fftSize / 2].r;
    m_magnitudes[0] = dc * dc + nyquist * nyquist;
    for (int k = 1; k < fftSize / 2; ++k) {
        const float re = 2.0f * spectrum[k].r;
        const float im = 2.0f * spectrum[k].i;
        m_magnitudes[k] = re * re + im * im;
    }

    for (int i = 0; i < bandCount; ++i) {
        const FrequencyBands::Band &band = m_bands[std::size_t(i)];
        // The magnitudes stop at bin 511, so a band may not read beyond them.
        const int end = std::min(band.hi, fftSize / 2);
        if (band.lo >= end)
            continue;
        float sum = 0.0f;
        for (int k = band.lo; k < end; ++k)
            sum += m_magnitudes[k];
        const float mean = sum / float(end - band.lo);
        // The small term and the lower limit keep the logarithm finite: digital silence becomes
        // -120 dB before the tilt.
        const float v = std::sqrt(mean + 1e-12f) / 256.0f;
        const float dB = 20.0f * std::log10(std::max(v, 0.000001f));
        // Maps -55 dB to 0 and 0 dB to 1, so -27.5 dB after the tilt gives 0.5.
        const float value = (dB + band.tiltDB - floorDB) / (-floorDB);
        values[std::size_t(i)] = std::clamp(value, 0.0f, 1.0f);
    }
    return values;
}
