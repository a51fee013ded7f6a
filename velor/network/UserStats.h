#pragma once

#include "core/Json.h"

#include <QtGlobal>

// Lifetime usage totals (GET me/stats).
struct UserStats {
    qint64 totalDictateSeconds = 0;
    qint64 totalCharsAllTime = 0;
    qint64 secondsSavedAllTime = 0; // compared with typing
    qint64 averageCharsPerMinute = 0;
    qint64 dictateCount = 0;

    // Strict: all five integers required. Throws Json::DecodingError.
    [[nodiscard]] static UserStats decode(const Json::Value &json);

    friend bool operator==(const UserStats &, const UserStats &) = default;
};
