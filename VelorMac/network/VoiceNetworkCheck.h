#pragma once

#include "network/NetworkRetryPolicy.h"

#include <QString>

#include <optional>

// The voice session's view of the network: which failures mean network trouble, and when a run of
// failed health checks becomes a problem worth showing.
namespace VoiceNetworkCheck {

using NetworkRetryPolicy::Failure;
using NetworkRetryPolicy::FailureSet;

// The failure kinds that count as network trouble.
inline constexpr FailureSet networkFailures{Failure::connectionLost, Failure::offline, Failure::connectFailed,
                                            Failure::dnsFailed, Failure::tlsFailed, Failure::timedOut,
                                            Failure::restricted};
// The kinds that mean there is no network at all.
inline constexpr FailureSet offlineFailures{Failure::offline, Failure::restricted};

enum class Problem { noNetwork, poorNetwork };

// A run of consecutive failed health checks.
struct Streak {
    int failures = 0;
    std::optional<double> failingSince; // monotonic seconds of the first failure of the run

    // What one health check means: a problem to show, or the milliseconds until the next check.
    struct Verdict {
        std::optional<Problem> problem;
        int delayMs = 0; // when there is no problem
        friend bool operator==(const Verdict &, const Verdict &) = default;
    };

    // Records one check: `failure` none when it succeeded, `offlineHint` when the system reports
    // no network path, `now` in monotonic seconds.
    //  - success, or a failure that is not network trouble: the run ends; next check in 10 s.
    //  - otherwise the run grows. Offline-like (the hint, or an offline kind) after at least two
    //    failures spanning 10 s: no network; otherwise after at least two failures spanning 20 s:
    //    poor network; else next check in 2 s.
    Verdict record(std::optional<Failure> failure, bool offlineHint, double now);

    void reset() { *this = Streak{}; }
    friend bool operator==(const Streak &, const Streak &) = default;
};

// The banner of a network problem (kind: true for a poor network, false for none), as its
// simplified-Chinese key; the caller translates it.
[[nodiscard]] QString bannerText(bool retryable, bool kind);

} // namespace VoiceNetworkCheck
