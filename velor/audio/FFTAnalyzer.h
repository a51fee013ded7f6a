#pragma once

#include "audio/FrequencyBands.h"

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

struct kiss_fftr_state;

// The spectrum of the latest 1024 samples as 13 band values 0…1, one analyser per capture. The
// numbers follow the conventions the band layout was tuned with: the normalised Hann window
// (0.8165 · (1 − cos 2πn/N)) and a forward real FFT whose outputs are twice the plain DFT; with a
// plain window and transform the bands would come out about 10 dB low.
//
// Used from one thread at a time; bands() never allocates.
class FFTAnalyzer {
public:
    static constexpr int fftSize = 1024;
    static constexpr unsigned log2n = 10;
    static constexpr int bandCount = FrequencyBands::count;
    static constexpr float floorDB = -55.0f;

    explicit FFTAnalyzer(float sampleRate);
    ~FFTAnalyzer();
    FFTAnalyzer(const FFTAnalyzer &) = delete;
    FFTAnalyzer &operator=(const FFTAnalyzer &) = delete;

    // Bands of the last 1024 of `count` samples; 13 zeros when fewer are given or the FFT could
    // not be set up.
    [[nodiscard]] FrequencyBands::Values bands(const float *samples, std::size_t count);

    [[nodiscard]] float sampleRate() const { return m_sampleRate; }
    [[nodiscard]] bool hasFFTSetup() const { return m_fftSetup != nullptr; }
    [[nodiscard]] const std::vector<FrequencyBands::Band> &bandRanges() const { return m_bands; }
    [[nodiscard]] const std::array<float, fftSize> &window() const { return m_window; }

private:
    struct SetupDeleter {
        void operator()(kiss_fftr_state *setup) const;
    };

    std::unique_ptr<kiss_fftr_state, SetupDeleter> m_fftSetup;
    float m_sampleRate;
    std::vector<FrequencyBands::Band> m_bands;
    std::array<float, fftSize> m_window{};

    // Work areas, made once.
    std::array<float, fftSize> m_windowed{};
    std::vector<float> m_spectrum; // 513 complex values, interleaved
    std::array<float, fftSize / 2> m_magnitudes{};
};
