#pragma once

#include "audio/PCMBuffer.h"

#include <optional>

// The format in which the voice dialog taps the microphone before converting it: the tap's own
// format when it already is 32-bit float, non-interleaved, at the hardware's rate and channel
// count; otherwise that format made new. None when the hardware reports no usable rate (zero,
// negative, infinite, NaN) or no channels.
[[nodiscard]] std::optional<PCMFormat> converterFriendlyInputFormat(const PCMFormat &hardware, const PCMFormat &tap);
