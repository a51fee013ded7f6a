#pragma once

#include "core/Json.h"

// The date rule of the backend's knowledge answers. The server has sent item dates both as
// milliseconds since 1970 and as seconds since 2001 (the client's own encoding, echoed back); a
// number of at least 1e11 can only be the former (1e11 seconds after 2001 is far in the future).
namespace KnowledgeTimestamp {

inline constexpr double kMillisecondsThreshold = 1e11;

// The date of one JSON value, as seconds since 2001-01-01 00:00:00 UTC. A finite number of at
// least 1e11 counts as milliseconds since 1970, any other number (zero and negatives included)
// as seconds since 2001. Throws Json::DecodingError(typeMismatch) when the value is not a number.
[[nodiscard]] double decodeDate(const Json::Value &value);

} // namespace KnowledgeTimestamp
