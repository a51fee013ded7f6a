#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <optional>

// How a failed request is classified, and how long to wait before trying it again.
namespace NetworkRetryPolicy {

// The failure kinds, in this order; their names appear in log lines ("reason=connectFailed").
enum class Failure {
    connectionLost,
    offline,
    connectFailed,
    dnsFailed,
    tlsFailed,
    timedOut,
    cancelled,
    httpStatus,
    serverBusy,
    restricted,
    other,
};
inline constexpr int kFailureCount = int(Failure::other) + 1;

// The kind's name: "connectionLost", "offline", ... ("other").
[[nodiscard]] QString rawValue(Failure failure);
// The kind of a name; none for anything else.
[[nodiscard]] std::optional<Failure> fromRawValue(const QString &name);

// A fixed set of failure kinds.
class FailureSet {
public:
    constexpr FailureSet(std::initializer_list<Failure> members)
    {
        for (Failure member : members)
            m_bits |= bit(member);
    }
    [[nodiscard]] constexpr bool contains(Failure failure) const { return (m_bits & bit(failure)) != 0; }
    friend constexpr bool operator==(FailureSet, FailureSet) = default;

private:
    static constexpr std::uint32_t bit(Failure failure) { return std::uint32_t(1) << int(failure); }
    std::uint32_t m_bits = 0;
};

// Failures worth a first retry at all.
inline constexpr FailureSet retryableFailures{Failure::connectionLost, Failure::offline, Failure::connectFailed,
                                              Failure::dnsFailed, Failure::tlsFailed, Failure::serverBusy};
// Failures to reach the server in the first place: the only ones retried beyond the first retry.
inline constexpr FailureSet connectFailures{Failure::offline, Failure::connectFailed, Failure::dnsFailed,
                                            Failure::tlsFailed};

// Why our own code aborted a reply. Qt reports every abort as OperationCanceledError; the reason
// recorded by abortReply() keeps a deadline from being mistaken for the user's cancel. For the
// same reason requests never use QNetworkRequest::setTransferTimeout: Qt reports its expiry as a
// plain abort too. A time limit is a timer that calls abortReply(reply, AbortReason::deadline).
enum class AbortReason { none, caller, deadline };

// Records `reason` on the reply, then aborts it.
void abortReply(QNetworkReply *reply, AbortReason reason);
// What abortReply() recorded; none when our code did not abort the reply.
[[nodiscard]] AbortReason abortReason(const QNetworkReply &reply);

// The kind of one failed exchange. The first rule that applies:
//  - `status` (the HTTP status, 0 for none) other than 0 and outside 200...299: httpStatus;
//  - the reply was aborted: by our deadline timedOut, otherwise cancelled;
//  - Qt's error, by code: RemoteHostClosed connectionLost; TemporaryNetworkFailure and
//    NetworkSessionFailed offline; ConnectionRefused and the proxy connection errors
//    connectFailed; HostNotFound dnsFailed; SslHandshakeFailed tlsFailed; Timeout timedOut;
//    anything else (NoError included: a body that did not decode) other;
//  - when `pathUnsatisfied` (the system reported no network path when the exchange failed), a
//    transport failure other than a cancel or our deadline is offline: without a network, Qt
//    reports refused connections, unknown hosts and time-outs where the user simply is offline.
// Never serverBusy (that kind comes from the body of a 429, see errorCode), never restricted.
[[nodiscard]] Failure classify(QNetworkReply::NetworkError error, int status = 0,
                               AbortReason abort = AbortReason::none, bool pathUnsatisfied = false);
// The same for a finished reply: its error, HTTP status and recorded abort reason.
[[nodiscard]] Failure classify(const QNetworkReply &reply, bool pathUnsatisfied = false);

// Milliseconds to wait before the next attempt. serverBusy: from the "Retry-After" text (trimmed
// of white space and line breaks): absent or empty 1000; any character other than 0-9 1000; a
// value n <= 3 gives n × 1000 but at least 400; a larger or unreadable value 3000. Other kinds: for
// a connect failure 1500 at attempt 2 and 3000 from attempt 3 on; otherwise 400.
[[nodiscard]] int delayMs(Failure failure, int attempt, const std::optional<QString> &retryAfter = std::nullopt);

// The error code of a JSON error body: a top-level "error" string, else the string "code" inside
// an "error" object; none otherwise (also for a body that is not JSON).
[[nodiscard]] std::optional<QString> errorCode(const QByteArray &body);

} // namespace NetworkRetryPolicy
