/*
 * Aborts a network reply that makes no progress for a given time. Progress signals only store the
 * current uptime; a single scheduled check compares it with the limit and either aborts or
 * schedules itself again for the remainder. This spares rescheduling on every signal.
 */
#include "backend/RequestIdleTimeout.h"

#include "core/Log.h"
#include "network/NetworkRetryPolicy.h"

#include "platform/time/Clock.h"

#include <QNetworkReply>

std::shared_ptr<RequestIdleTimeout> RequestIdleTimeout::start(QNetworkReply *reply, std::chrono::milliseconds limit)
{
    std::shared_ptr<RequestIdleTimeout> watch(new RequestIdleTimeout(reply, limit));
    const std::weak_ptr<RequestIdleTimeout> weak = watch;
    // The connections last as long as the reply, which may outlive the watch, so they hold it
    // weakly and do not keep it alive.
    const auto touch = [weak] {
        if (auto alive = weak.lock())
            alive->m_lastActivity = Clock::shared().uptime();
    };
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, touch);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, touch);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, touch);
    watch->schedule(weak, limit);
    return watch;
}

RequestIdleTimeout::RequestIdleTimeout(QNetworkReply *reply, std::chrono::milliseconds limit)
    : m_reply(reply), m_limit(limit), m_lastActivity(Clock::shared().uptime())
{
}

RequestIdleTimeout::~RequestIdleTimeout()
{
    m_call.cancel();
}

void RequestIdleTimeout::schedule(const std::weak_ptr<RequestIdleTimeout> &weak, std::chrono::milliseconds delay)
{
    m_call = Scheduler::shared().after(delay, m_reply.data(), [weak] {
        if (auto alive = weak.lock())
            alive->check(weak);
    });
}

void RequestIdleTimeout::check(const std::weak_ptr<RequestIdleTimeout> &weak)
{
    // The QPointer turns null when the reply is deleted; in both cases the chain of checks ends
    // here.
    if (!m_reply || m_reply->isFinished())
        return;
    const std::chrono::nanoseconds idle = Clock::shared().uptime() - m_lastActivity;
    // With a limit of 30000 ms and progress 12000.4 ms ago, 17999.6 ms remain, rounded up to 18000
    // so that the next check does not come early.
    if (idle >= m_limit) {
        qCInfo(lcNet).noquote() << QStringLiteral("MAC-NET request timed out after %1ms without progress").arg(m_limit.count());
        NetworkRetryPolicy::abortReply(m_reply.data(), NetworkRetryPolicy::AbortReason::deadline);
        return;
    }
    // Activity in between: wait out the rest of the interval from the last progress.
    schedule(weak, std::chrono::ceil<std::chrono::milliseconds>(m_limit - idle));
}
