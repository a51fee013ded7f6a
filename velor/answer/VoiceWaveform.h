#pragma once

#include <optional>
#include <vector>

// The bar heights of the HUD's small waveform, from the microphone's loudness and spectrum.
// Whatever the caller's tick, the model moves in fixed 0.02 s steps, interpolating level and
// bands between calls. A tracked noise floor and a decaying peak normalise the level; a slow
// per-band average, learned only while the user is loud enough, is taken off the bands so the
// bars show how the current spectrum differs from the usual one. A plain value; GUI thread.
struct VoiceSpectrumWaveform {
    explicit VoiceSpectrumWaveform(int count);

    // Moves the model on by `elapsed` seconds towards the latest level and bands (each 0...1;
    // anything else, NaN included, is clamped, NaN as 0) and returns the bar heights.
    const std::vector<double> &advance(double level, const std::vector<double> &bands, double elapsed);

    int count;                                  // bars, at least 1
    std::vector<double> bars;                   // heights, 0...1
    std::optional<double> noiseFloor;           // unset until the first step
    double peak = 0;
    std::optional<double> previousLevel;        // of the last call that produced steps
    std::optional<std::vector<double>> previousBands; // unset when that call had none
    double pendingSeconds = 0;                  // time not yet stepped, at most 0.4
    std::optional<std::vector<double>> bandAverage;

    static constexpr double stepSeconds = 0.02;
    static constexpr double pendingCap = 0.4;
    static constexpr double restingHeight = 0.07;

private:
    void step(double level, const std::vector<double> &bands);
};
