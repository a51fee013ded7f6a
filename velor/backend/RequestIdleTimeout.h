#pragma once

#include "platform/time/Scheduler.h"

#include <QPointer>

#include <chrono>
#include <memory>

class QNetworkReply;

// A request's time-out: the reply is aborted once nothing was sent or received for `limit`
// (upload and download progress and the response head each start the interval anew). The abort
// is recorded as our deadline, so NetworkRetryPolicy::classify reports timedOut, never the user's
// cancel. Timed on the scheduler, so tests run it on the fake clock. Stops when destroyed; a
// stream operation keeps one for its task's reply (StreamingDataTask::reply() after resume()).
class RequestIdleTimeout {
public:
    [[nodiscard]] static std::shared_ptr<RequestIdleTimeout> start(QNetworkReply *reply, std::chrono::milliseconds limit);
    ~RequestIdleTimeout();
    RequestIdleTimeout(const RequestIdleTimeout &) = delete;
    RequestIdleTimeout &operator=(const RequestIdleTimeout &) = delete;

private:
    RequestIdleTimeout(QNetworkReply *reply, std::chrono::milliseconds limit);
    void schedule(const std::weak_ptr<RequestIdleTimeout> &weak, std::chrono::milliseconds delay);
    void check(const std::weak_ptr<RequestIdleTimeout> &weak);

    QPointer<QNetworkReply> m_reply;
    std::chrono::milliseconds m_limit;
    std::chrono::nanoseconds m_lastActivity;
    ScheduledCall m_call;
};
