#pragma once

#include "audio/PCMBuffer.h"

#include <cstdint>
#include <span>
#include <vector>

// Suppresses steady background noise in a finished recording before it is encoded as a whole for
// upload. Only recordings that need it are touched: 0.3 s to 60 s of 16 kHz mono audio whose
// estimated signal-to-noise ratio is below a threshold. Clean, silent and very quiet recordings
// pass through unchanged.
//
// Method: a 512-point short-time Fourier transform (square-root periodic Hann window, analysis and
// synthesis), a noise spectrum tracked by minimum statistics (about the 20th percentile of smoothed
// power over ±1.5 s) and a decision-directed Wiener gain with a floor, resynthesised by
// overlap-add at a hop of 128. Pure functions; the trigonometric tables are built once, on first
// use, and shared read-only.
class DictationDenoiser {
public:
    DictationDenoiser() = delete;

    // Denoises `buffer` in place when it is 16-bit, mono, exactly 16000 Hz, 4800…960000 frames
    // long and its SNR estimate is below maxSNRDB. Returns true when the samples were replaced.
    static bool process(PCMBuffer &buffer, double floorDB, double maxSNRDB);

    // p95/p10 of the 20 ms frame levels, in dB; +infinity for silent or very quiet audio, 0 for
    // fewer than 320 samples.
    [[nodiscard]] static double estimateSNR(std::span<const std::int16_t> samples);

    // The denoised samples, same length; fewer than 4800 samples come back unchanged. No gain in
    // any bin of any frame goes below 10^(floorDB / 20).
    [[nodiscard]] static std::vector<std::int16_t> denoise(std::span<const std::int16_t> samples, double floorDB);
};
