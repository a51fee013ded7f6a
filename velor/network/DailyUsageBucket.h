#pragma once

#include "core/Json.h"

#include <QString>

// One day of usage: "date" is "yyyy-MM-dd" in the time zone the request announced in "X-Tz-Offset".
struct DailyUsageBucket {
    QString date;
    qint64 total = 0;

    // Strict: both required. Throws Json::DecodingError.
    [[nodiscard]] static DailyUsageBucket decode(const Json::Value &json);

    friend bool operator==(const DailyUsageBucket &, const DailyUsageBucket &) = default;
};
