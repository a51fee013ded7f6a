/*
 * Fills the totals one required integer at a time; the first bad key throws, so no partly filled
 * record reaches the caller.
 */
#include "network/UserStats.h"

UserStats UserStats::decode(const Json::Value &json)
{
    UserStats stats;
    stats.totalDictateSeconds = Json::require<qint64>(json, "totalDictateSeconds");
    stats.totalCharsAllTime = Json::require<qint64>(json, "totalCharsAllTime");
    stats.secondsSavedAllTime = Json::require<qint64>(json, "secondsSavedAllTime");
    stats.averageCharsPerMinute = Json::require<qint64>(json, "averageCharsPerMinute");
    stats.dictateCount = Json::require<qint64>(json, "dictateCount");
    return stats;
}
