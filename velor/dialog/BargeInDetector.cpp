/*
 * Reduces each frame to its RMS and counts consecutive loud ones in `run`.
 */
#include "dialog/BargeInDetector.h"

#include <cmath>

bool BargeInDetector::feed(std::span<const std::int16_t> samples)
{
    if (samples.empty())
        return false;
    // Summed as double, since a few squares of up to 2^30 would overflow 32 bits.
    double sum = 0;
    for (const std::int16_t sample : samples)
        sum += double(sample) * double(sample);
    return feedRMS(std::sqrt(sum / double(samples.size())));
}

bool BargeInDetector::feedRMS(double rms)
{
    if (rms >= threshold) {
        const int next = run + 1;
        if (next >= minFrames) {
            // Cleared so the next barge-in needs a full run again.
            run = 0;
            return true;
        }
        run = next;
        return false;
    }
    run = 0; // quiet, or not a number
    return false;
}
