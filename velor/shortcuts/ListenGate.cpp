/*
 * Turns a round's start time into the gate's absolute nanosecond deadline.
 */
#include "shortcuts/ListenGate.h"

#include "platform/time/Clock.h"

#include <algorithm>

std::shared_ptr<ListenGate> ListenGate::forRoundStartingAt(double roundStart)
{
    const std::chrono::nanoseconds now = Clock::shared().uptime();
    // With roundStart 10.0, now 10.1 waits 0.13 s; now 10.5 clamps to zero.
    const double wait = std::max(0.0, roundStart + 0.18 + 0.05 - std::chrono::duration<double>(now).count());
    const auto extra = std::chrono::nanoseconds(std::int64_t(wait * 1e9));
    return std::make_shared<ListenGate>(std::uint64_t((now + extra).count()));
}
