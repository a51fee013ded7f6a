#pragma once

#include "network/QuotaSnapshot.h"

#include <QString>

// The sidebar account card's line of today's usage: "今日 {used} / {limit} 字", or for an
// unlimited account "今日 {used 字}", the figures grouped (not clamped).
[[nodiscard]] QString todayUsageText(const QuotaSnapshot &quota);
// The filled fraction of a usage window: used (raised to 0) over the limit (1 when not above 0),
// capped at 1.
[[nodiscard]] double sidebarUsageRatio(const QuotaWindow &window);
