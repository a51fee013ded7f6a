#pragma once

#include <QString>

// The keyboard clients' rule for refreshing the configuration (kept with the desktop's so both
// read the same; nothing in the desktop application calls it).
namespace KeyboardRemoteConfigRefresh {

inline constexpr qint64 intervalMs = 21'600'000; // 6 hours
// Where a keyboard client keeps the time of its last refresh (ms since 1970).
inline const QString defaultsKey = QStringLiteral("velor.keyboard.configRefreshMs");

// True when no refresh is known (lastMs ≤ 0), the clock went back (nowMs < lastMs), or the last
// refresh is more than 21,599,999 ms old. The first two are checked before subtracting, so no
// pair of 64-bit times can overflow.
[[nodiscard]] constexpr bool shouldRefresh(qint64 nowMs, qint64 lastMs)
{
    if (lastMs <= 0 || nowMs < lastMs)
        return true;
    return nowMs - lastMs > intervalMs - 1;
}

} // namespace KeyboardRemoteConfigRefresh
