/*
 * Builds the bucket in one expression; a field that fails yields none.
 */
#include "network/DailyUsageBucket.h"

DailyUsageBucket DailyUsageBucket::decode(const Json::Value &json)
{
    return DailyUsageBucket{Json::require<QString>(json, "date"), Json::require<qint64>(json, "total")};
}
