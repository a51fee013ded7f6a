#include "sync/UserDataUseCheck.h"

#include "platform/preferences/Preferences.h"

namespace {
const QString kKey = QStringLiteral("velor.mac.userDataSync.usedCheckedAt");
constexpr double kSpacingSeconds = 30.0;
} // namespace

bool shouldCheckUserDataOnUse(qint64 nowMs, Preferences &defaults)
{
    const PreferenceDate now = PreferenceDate::fromSecondsSince1970(double(nowMs) / 1000.0);
    if (const auto last = defaults.dateValue(kKey)) {
        const double elapsed = now.secondsSinceReferenceDate - last->secondsSinceReferenceDate;
        if (elapsed >= 0 && elapsed < kSpacingSeconds)
            return false;
    }
    defaults.setValue(kKey, PreferenceValue(now));
    return true;
}
