#include "backend/RetryGates.h"

#include "core/Async.h"
#include "core/Log.h"

#include "platform/time/Clock.h"

#include <cmath>

namespace {

// Waits on the scheduler; a wait cut short by the caller's cancel is no error. True unless the
// caller is cancelled.
QCoro::Task<bool> waitAndCheck(int delayMs, CancelToken cancel)
{
    try {
        co_await Async::sleepFor(std::chrono::milliseconds(delayMs), cancel);
    } catch (const CancelledError &) {
    }
    co_return !cancel.isCancelled();
}

} // namespace

QCoro::Task<bool> waitBeforeRetry(NetworkRetryPolicy::Failure failure, bool blocked, int attempt, QString label,
                                  double startedAt, CancelToken cancel)
{
    using namespace NetworkRetryPolicy;
    // Whole milliseconds since the first start, never negative (also for a start "in the future").
    // Rounded to microseconds first, so that 10.001 s of uptime difference is 10001 ms and not
    // 10000.99999 ms cut down to 10000.
    const double elapsedMicros = std::round((Clock::shared().uptimeSeconds() - startedAt) * 1e6);
    const double elapsedMs = std::floor(elapsedMicros / 1000.0);
    const qint64 elapsed = elapsedMs > 0 ? qint64(std::min(elapsedMs, 1e15)) : 0;

    if (attempt <= 0 || cancel.isCancelled() || blocked)
        co_return false;
    if (!retryableFailures.contains(failure))
        co_return false;
    int policyAttempt = 1;
    if (attempt != 1) {
        if (!connectFailures.contains(failure) || attempt > 3 || elapsed > 10000)
            co_return false;
        policyAttempt = attempt;
    }
    const int delay = delayMs(failure, policyAttempt);
    qCInfo(lcNet).noquote() << QStringLiteral("MAC-NET %1 retry reason=%2 attempt=%3 delayMs=%4")
                                   .arg(label, rawValue(failure))
                                   .arg(attempt)
                                   .arg(delay);
    co_return co_await waitAndCheck(delay, std::move(cancel));
}

QCoro::Task<bool> waitBeforeServerBusyRetry(int status, QByteArray body, std::optional<QString> retryAfter,
                                            int attempt, QString label, CancelToken cancel)
{
    using namespace NetworkRetryPolicy;
    if (status != 429 || errorCode(body) != QStringLiteral("server_busy"))
        co_return false;
    if (attempt <= 0 || cancel.isCancelled())
        co_return false;
    // serverBusy is no connect failure: one busy retry per request.
    if (attempt != 1)
        co_return false;
    const int delay = delayMs(Failure::serverBusy, 1, retryAfter);
    qCInfo(lcNet).noquote() << QStringLiteral("MAC-NET %1 retry reason=serverBusy delayMs=%2").arg(label).arg(delay);
    co_return co_await waitAndCheck(delay, std::move(cancel));
}
