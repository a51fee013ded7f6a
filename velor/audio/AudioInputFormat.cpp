/*
 * Validates the hardware's rate and channel count first, then keeps a tap format that matches them
 * or builds a standard one from the hardware's values.
 */
#include "audio/AudioInputFormat.h"

#include <cmath>

std::optional<PCMFormat> converterFriendlyInputFormat(const PCMFormat &hardware, const PCMFormat &tap)
{
    if (!(std::isfinite(hardware.sampleRate) && hardware.sampleRate > 0) || hardware.channelCount == 0)
        return std::nullopt;
    if (tap.sampleFormat == PCMSampleFormat::Float32 && !tap.interleaved && tap.sampleRate == hardware.sampleRate
        && tap.channelCount == hardware.channelCount)
        return tap;
    return PCMFormat::standard(hardware.sampleRate, hardware.channelCount);
}
