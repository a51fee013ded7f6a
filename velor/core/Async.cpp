#include "core/Async.h"

#include "core/Log.h"
#include "core/VelorError.h"

#include "platform/time/Scheduler.h"

#include <QDeadlineTimer>
#include <QThread>

#include <atomic>
#include <list>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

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

namespace {

// Calls posted to the GUI thread that have neither run nor been dropped.
std::atomic<int> postedCalls{0};

// Counts one posted call for as long as it exists: run, or dropped with the application's events.
class PostedCall {
public:
    explicit PostedCall(std::function<void()> function) : m_function(std::move(function)) { ++postedCalls; }
    PostedCall(PostedCall &&other) noexcept : m_function(std::move(other.m_function)), m_counted(std::exchange(other.m_counted, false)) {}
    PostedCall(const PostedCall &) = delete;
    PostedCall &operator=(const PostedCall &) = delete;
    PostedCall &operator=(PostedCall &&) = delete;
    ~PostedCall()
    {
        if (m_counted)
            --postedCalls;
    }

    void operator()()
    {
        const std::function<void()> function = std::move(m_function);
        if (std::exchange(m_counted, false))
            --postedCalls;
        if (function)
            function();
    }

private:
    std::function<void()> m_function;
    bool m_counted = true;
};

} // namespace

void postToGuiThread(std::function<void()> function)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        function();
        return;
    }
    QMetaObject::invokeMethod(app, PostedCall(std::move(function)), Qt::QueuedConnection);
}

namespace {

// Set once the program's services have gone: every wait ends at once, as cancelled.
std::atomic<bool> programEnding{false};

// Resumes exactly once: when the scheduled call runs, when the token fires, or when the program
// ends, whichever is first.
struct SleepState {
    std::coroutine_handle<> handle;
    bool suspended = false;
    bool resumed = false;
    bool cancelled = false;
    ScheduledCall call;
    CancelRegistration registration;
};

// The sleeps suspended now, for the program's end.
std::mutex pendingLock;
std::list<std::weak_ptr<SleepState>> pendingSleeps;

void forget(const SleepState *state)
{
    const std::lock_guard locker(pendingLock);
    pendingSleeps.remove_if([state](const std::weak_ptr<SleepState> &entry) {
        const std::shared_ptr<SleepState> locked = entry.lock();
        return !locked || locked.get() == state;
    });
}

// GUI thread.
void resume(const std::shared_ptr<SleepState> &state, bool cancelled)
{
    if (state->resumed)
        return;
    state->resumed = true;
    state->cancelled = cancelled;
    state->registration.reset();
    if (cancelled)
        state->call.cancel();
    forget(state.get());
    state->handle.resume();
}

struct SleepAwaiter {
    std::chrono::milliseconds delay;
    CancelToken token;
    Scheduler &scheduler;
    std::shared_ptr<SleepState> state = std::make_shared<SleepState>();

    bool await_ready() const { return token.isCancelled() || programEnding.load(); }

    void await_suspend(std::coroutine_handle<> handle)
    {
        state->handle = handle;
        state->suspended = true;
        {
            const std::lock_guard locker(pendingLock);
            pendingSleeps.push_back(state);
        }
        std::weak_ptr<SleepState> weak = state;
        state->call = scheduler.after(delay, nullptr, [weak] {
            if (auto locked = weak.lock())
                resume(locked, false);
        });
        state->registration = token.onCancel([weak] {
            postToGuiThread([weak] {
                if (auto locked = weak.lock())
                    resume(locked, true);
            });
        });
    }

    // Reports instead of throwing: GCC 12 destroys a temporary awaiter twice when its
    // await_resume() throws, so awaiters that own anything never throw. Not suspended: ready at
    // once, cancelled.
    [[nodiscard]] bool await_resume() const { return state->cancelled || !state->suspended || token.isCancelled(); }
};

} // namespace

bool endPendingWork(std::chrono::milliseconds bound)
{
    programEnding.store(true);
    QCoreApplication *app = QCoreApplication::instance();
    const auto sleeping = [] {
        const std::lock_guard locker(pendingLock);
        std::vector<std::shared_ptr<SleepState>> states;
        for (const std::weak_ptr<SleepState> &entry : pendingSleeps) {
            if (std::shared_ptr<SleepState> locked = entry.lock())
                states.push_back(std::move(locked));
        }
        return states;
    };
    const QDeadlineTimer deadline(bound);
    for (;;) {
        // Only these: the timers, sockets and windows of services that are gone stay still.
        if (app)
            QCoreApplication::sendPostedEvents(app, QEvent::MetaCall);
        const std::vector<std::shared_ptr<SleepState>> states = sleeping();
        for (const std::shared_ptr<SleepState> &state : states)
            resume(state, true);
        if ((postedCalls.load() == 0 && states.empty()) || deadline.hasExpired())
            break;
        // A call posted from another thread may be on its way.
        if (states.empty())
            std::this_thread::yield();
    }
    return postedCalls.load() == 0 && sleeping().empty();
}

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
