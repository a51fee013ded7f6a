#include "core/Async.h"

#include "core/Log.h"
#include "core/VelorError.h"

#include "platform/time/Scheduler.h"

#include <QThread>

namespace Async {
namespace detail {

void logFailure(const char *what, std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError &) {
        qCDebug(lcApp).noquote() << QStringLiteral("TASK cancelled what=%1").arg(QLatin1String(what));
    } catch (const std::exception &e) {
        qCWarning(lcApp).noquote() << QStringLiteral("TASK failed what=%1 error=%2").arg(QLatin1String(what), logDescription(e));
    } catch (...) {
        qCWarning(lcApp).noquote() << QStringLiteral("TASK failed what=%1 error=unknown").arg(QLatin1String(what));
    }
}

QCoro::Task<> guard(QCoro::Task<> task, const char *what)
{
    try {
        co_await task;
    } catch (...) {
        logFailure(what, std::current_exception());
    }
}

} // namespace detail

void postToGuiThread(std::function<void()> function)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        function();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(function), Qt::QueuedConnection);
}

namespace {

// Resumes exactly once: when the scheduled call runs or when the token fires, whichever is first.
struct SleepState {
    std::coroutine_handle<> handle;
    bool resumed = false;
    bool cancelled = false;
    ScheduledCall call;
    CancelRegistration registration;
};

struct SleepAwaiter {
    std::chrono::milliseconds delay;
    CancelToken token;
    Scheduler &scheduler;
    std::shared_ptr<SleepState> state = std::make_shared<SleepState>();

    bool await_ready() const { return token.isCancelled(); }

    void await_suspend(std::coroutine_handle<> handle)
    {
        state->handle = handle;
        std::weak_ptr<SleepState> weak = state;
        state->call = scheduler.after(delay, nullptr, [weak] {
            auto locked = weak.lock();
            if (!locked || locked->resumed)
                return;
            locked->resumed = true;
            locked->registration.reset();
            locked->handle.resume();
        });
        state->registration = token.onCancel([weak] {
            postToGuiThread([weak] {
                auto locked = weak.lock();
                if (!locked || locked->resumed)
                    return;
                locked->resumed = true;
                locked->cancelled = true;
                locked->call.cancel();
                locked->handle.resume();
            });
        });
    }

    // Reports instead of throwing: GCC 12 destroys a temporary awaiter twice when its
    // await_resume() throws, so awaiters that own anything never throw.
    [[nodiscard]] bool await_resume() const { return state->cancelled || token.isCancelled(); }
};

} // namespace

QCoro::Task<> sleepFor(std::chrono::milliseconds delay, CancelToken token, Scheduler &scheduler)
{
    const bool cancelled = co_await SleepAwaiter{delay, token, scheduler};
    if (cancelled)
        throw CancelledError();
}

QCoro::Task<> sleepFor(std::chrono::milliseconds delay, CancelToken token)
{
    return sleepFor(delay, std::move(token), Scheduler::shared());
}

} // namespace Async
