/*
 * Brings both date encodings to seconds since 2001, telling them apart by size alone.
 */
#include "context/KnowledgeTimestamp.h"

#include "platform/preferences/PreferenceValue.h"

#include <cmath>

namespace KnowledgeTimestamp {

double decodeDate(const Json::Value &value)
{
    const auto number = Json::as<double>(value);
    if (!number)
        throw Json::DecodingError(Json::DecodingError::Kind::typeMismatch, "addedAt");
    const double v = *number;
    // For example, 1700000000000 becomes 1700000000 - 978307200 = 721692800. An infinite value is
    // returned unchanged.
    if (std::isfinite(v) && v >= kMillisecondsThreshold)
        return v / 1000.0 - PreferenceDate::kSecondsFrom1970To2001;
    return v;
}

} // namespace KnowledgeTimestamp
