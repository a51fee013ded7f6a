#include "network/VoiceNetworkCheck.h"

#include <cmath>

namespace VoiceNetworkCheck {

Streak::Verdict Streak::record(std::optional<Failure> failure, bool offlineHint, double now)
{
    if (!failure || !networkFailures.contains(*failure)) {
        reset();
        return {std::nullopt, 10000};
    }
    ++failures;
    // How long the run has lasted, in whole milliseconds; the first failure starts its clock.
    double elapsedMs = 0;
    if (failingSince) {
        elapsedMs = std::round((now - *failingSince) * 1000.0);
        if (!(elapsedMs >= 1)) // also a NaN from a clock that misbehaved
            elapsedMs = 0;
    } else {
        failingSince = now;
    }
    const bool offlineLike = offlineHint || offlineFailures.contains(*failure);
    if (failures >= 2) {
        if (offlineLike && elapsedMs >= 10000)
            return {Problem::noNetwork, 0};
        if (!offlineLike && elapsedMs >= 20000)
            return {Problem::poorNetwork, 0};
    }
    return {std::nullopt, 2000};
}

QString bannerText(bool retryable, bool kind)
{
    if (kind)
        return retryable ? QStringLiteral("网络连接不佳，可在这里重试") : QStringLiteral("网络连接不佳");
    return retryable ? QStringLiteral("没有网络，可在这里重试") : QStringLiteral("没有网络");
}

} // namespace VoiceNetworkCheck
