#include "sync/UserDataUseCheck.h"

#include "platform/preferences/Preferences.h"

#include <cmath>

namespace {
const QString kKey = QStringLiteral("velor.mac.userDataSync.usedCheckedAt");
constexpr double kSpacingSeconds = 30.0;
} // namespace

bool shouldCheckUserDataOnUse(qint64 nowMs, Preferences &defaults)
{
    const double now = double(nowMs) / 1000.0;
    // The backend client stamps the same key after every account record, as a double.
    if (const auto last = defaults.doubleValue(kKey); last && std::isfinite(*last)) {
        const double elapsed = now - *last;
        if (elapsed >= 0 && elapsed < kSpacingSeconds)
            return false;
    }
    defaults.setValue(kKey, PreferenceValue(now));
    return true;
}
