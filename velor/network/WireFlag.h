#pragma once

#include "core/Json.h"

#include <string_view>

// A Boolean as the backend writes it in some answers: a JSON Boolean is itself; an integer is true
// exactly when it is 1 (1.0 included); anything else (a string, a fraction, null) is false. Reading
// a flag never fails.
namespace WireFlag {

[[nodiscard]] bool decode(const Json::Value &value);
// The flag under `key` of `object`; false when the key is missing.
[[nodiscard]] bool read(const Json::Value &object, std::string_view key);

} // namespace WireFlag
