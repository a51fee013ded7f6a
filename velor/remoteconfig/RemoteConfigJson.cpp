/*
 * Provides the object check for strict decoders and the shortest-form writer for 32-bit numbers.
 */
#include "remoteconfig/RemoteConfigJson.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace RemoteConfigJson {

void requireObject(const Json::Value &json, const char *what)
{
    if (!json.is_object())
        throw Json::DecodingError(Json::DecodingError::Kind::typeMismatch, what);
}

Json::Ordered float32(float value)
{
    if (!std::isfinite(value))
        return nullptr;
    char buffer[32];
    // One byte is held back for the terminator, which to_chars does not write and strtod needs.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer - 1, value);
    *result.ptr = '\0';
    return std::strtod(buffer, nullptr);
}

} // namespace RemoteConfigJson
