#pragma once

#include "core/Json.h"

#include <optional>

// What the dictation request sends as "format": none while the three dictation text flags are at
// their defaults (true, true, false); otherwise all three, {"cjkLatinSpace", "joiner",
// "noPunctuation"}, as Booleans.
[[nodiscard]] std::optional<Json::Value> dictationFormattingOverrides(bool cjkLatinSpace, bool joiner, bool noPunctuation);
