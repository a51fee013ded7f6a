#pragma once

#include "core/CancelToken.h"
#include "network/NetworkRetryPolicy.h"

#include <QCoroTask>
#include <QNetworkRequest>
#include <QString>

#include <chrono>
#include <functional>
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

// What the user is told after a network stop or a failed upload (kept: the recording is in the
// history, for a retry), as its simplified-Chinese key; the caller translates it.
[[nodiscard]] QString problemText(Problem problem, bool kept);

// Sends the prepared request through the backend client and reports its failure, none when any
// response arrived. It stops when the token fires.
using ProbeOperation = std::function<QCoro::Task<std::optional<Failure>>(CancelToken)>;

// The health check of the voice session's network watch: `operation` races the same `request`
// (a GET) sent on a fresh ephemeral session, which records the data versions its response
// announces and is thrown away afterwards. No failure as soon as either side gets through (any
// HTTP status counts); when both fail, the failure kind, the ephemeral session's first. At
// `timeout` (the request's own time-out) both sides are stopped and the result is timedOut.
// Whatever still runs once the result is known is cancelled. Call on the GUI thread.
[[nodiscard]] QCoro::Task<std::optional<Failure>> probe(QNetworkRequest request, ProbeOperation operation,
                                                        std::chrono::milliseconds timeout);

} // namespace VoiceNetworkCheck
