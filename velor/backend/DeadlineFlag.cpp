#include "backend/DeadlineFlag.h"

#include "core/Log.h"

#include <cmath>

namespace Deadline {

void logReached(const QString &label, double seconds)
{
    // The limit as the timer used it: none below 0, fraction cut off.
    const qint64 whole = seconds > 0 ? qint64(std::min(std::trunc(seconds), 1e12)) : 0;
    qCCritical(lcNet).noquote() << QStringLiteral("MAC-NET %1 deadline %2s reached → timeout").arg(label).arg(whole);
}

} // namespace Deadline
