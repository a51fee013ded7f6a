/*
 * Supplies the process-wide clock: the one last given to setShared(), which the caller must keep
 * alive, or a SystemClock made on first use; setting null brings that one back.
 */
#include "platform/time/Clock.h"

#include <atomic>

namespace {
std::atomic<Clock *> installedClock{nullptr};
}

Clock &Clock::shared()
{
    if (Clock *clock = installedClock.load())
        return *clock;
    static SystemClock systemClock;
    return systemClock;
}

void Clock::setShared(Clock *clock) { installedClock.store(clock); }

qint64 SystemClock::nowMs() const { return QDateTime::currentMSecsSinceEpoch(); }

std::chrono::nanoseconds SystemClock::uptime() const
{
    return std::chrono::steady_clock::now().time_since_epoch();
}
