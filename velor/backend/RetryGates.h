#pragma once

#include "core/CancelToken.h"
#include "network/NetworkRetryPolicy.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

// The two retry gates of the voice requests. A request loop asks a gate after a failed attempt;
// the gate either gives up at once (false) or logs a "MAC-NET" line, waits the retry policy's delay
// on the scheduler and answers true when the caller may try again now. The caller counts the
// attempts (from 1) and keeps the uptime of its first start; the gates keep no state. `cancel` is
// the caller's cancellation: a cancelled caller never gets true.

// After a transport failure. Gives up when: attempt < 1, cancelled, `blocked` (the caller's veto:
// an event stream had already delivered an event), the failure is not worth a first retry
// (NetworkRetryPolicy::retryableFailures); and beyond the first attempt when the failure is not a
// connect failure, the attempt is above 3 or more than 10 000 ms passed since `startedAt`
// (uptime seconds). So a request is sent at most four times.
// Logs "MAC-NET <label> retry reason=<failure> attempt=<attempt> delayMs=<delay>".
[[nodiscard]] QCoro::Task<bool> waitBeforeRetry(NetworkRetryPolicy::Failure failure, bool blocked, int attempt,
                                                QString label, double startedAt, CancelToken cancel = {});

// After an answer with status `status`: only a 429 whose body names the error code "server_busy",
// and only after the first attempt, waits the delay "Retry-After" asks for (within the policy's
// bounds). Logs "MAC-NET <label> retry reason=serverBusy delayMs=<delay>".
[[nodiscard]] QCoro::Task<bool> waitBeforeServerBusyRetry(int status, QByteArray body, std::optional<QString> retryAfter,
                                                          int attempt, QString label, CancelToken cancel = {});
