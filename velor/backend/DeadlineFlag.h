#pragma once

#include "backend/BackendError.h"
#include "backend/URLRequest.h"
#include "core/CancelToken.h"

#include "platform/time/Scheduler.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Set by a deadline's timer when the time limit ran out, before it cancels the operation; read by
// the wrapper when the operation fails. Shared between the two, guarded by its own lock.
class DeadlineFlag {
public:
    void set()
    {
        std::lock_guard locker(m_lock);
        m_value = true;
    }
    [[nodiscard]] bool value() const
    {
        std::lock_guard locker(m_lock);
        return m_value;
    }

private:
    mutable std::mutex m_lock;
    bool m_value = false;
};

namespace Deadline {
// Logs "MAC-NET <label> deadline <whole seconds>s reached → timeout" at error level.
void logReached(const QString &label, double seconds);
} // namespace Deadline

// Runs `operation` under a wall-clock limit of `seconds` (0 or less: cancelled at once). When the
// limit runs out, the operation's cancel token fires; if the operation then fails, the failure is
// reported as BackendError::connectivity(timedOut) with a "MAC-NET" line. A success is returned
// even when it came just after the limit. Cancelling `cancel` (the caller) cancels the operation,
// and its own error passes unchanged. Labels: "dictate", "dictate-stream".
template<typename T>
[[nodiscard]] QCoro::Task<T> withDeadline(QString label, double seconds,
                                          std::function<QCoro::Task<T>(CancelToken)> operation, CancelToken cancel = {})
{
    auto flag = std::make_shared<DeadlineFlag>();
    // The operation's token fires with the caller's, or when the timer runs out.
    auto source = std::make_shared<CancelSource>(cancel);
    ScheduledCall timer = Scheduler::shared().after(timerInterval(seconds), nullptr,
                                                    [flag, weak = std::weak_ptr<CancelSource>(source)] {
                                                        // Set before the cancel: a wrapper that sees the
                                                        // operation fail always sees the flag.
                                                        flag->set();
                                                        if (auto running = weak.lock())
                                                            running->cancel();
                                                    });
    std::optional<T> result;
    std::exception_ptr failure;
    try {
        result.emplace(co_await operation(source->token()));
    } catch (...) {
        failure = std::current_exception();
    }
    timer.cancel();
    if (!failure)
        co_return std::move(*result);
    if (flag->value()) {
        Deadline::logReached(label, seconds);
        throw BackendError::connectivity(NetworkRetryPolicy::Failure::timedOut);
    }
    std::rethrow_exception(failure);
}
