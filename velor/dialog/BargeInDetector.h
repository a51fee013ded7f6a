#pragma once

#include <cstdint>
#include <span>

// Decides, frame by frame, whether the user has started talking over the assistant: `minFrames`
// voiced frames in a row (RMS at least `threshold`, in 16-bit sample units) make a barge-in, and
// the count starts again. A quiet frame (or one whose RMS is not a number) breaks the run; an
// empty frame changes nothing. Fed by one thread only.
struct BargeInDetector {
    double threshold = 1200.0;
    int minFrames = 4;
    int run = 0;

    // True when this frame completes a barge-in.
    bool feed(std::span<const std::int16_t> samples);
    // The same step for a frame whose RMS is already known.
    bool feedRMS(double rms);
};
