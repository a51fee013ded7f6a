#pragma once

#include "network/QuotaSnapshot.h"

#include <QString>

// The sidebar account card's line of today's usage: "今日 {used} / {limit} 字", or for an
// unlimited account "今日 {used 字}", the figures grouped (not clamped).
[[nodiscard]] QString todayUsageText(const QuotaSnapshot &quota);
