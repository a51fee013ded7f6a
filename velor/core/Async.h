#pragma once

#include "core/CancelToken.h"
#include "core/SharedTask.h"
#include "core/VelorError.h"

#include <QCoroTask>
#include <QCoreApplication>
#include <QPointer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

class Scheduler;

namespace Async {

namespace detail {
QCoro::Task<> guard(QCoro::Task<> task, const char *what);
void logFailure(const char *what, std::exception_ptr error);

template<typename T>
QCoro::Task<> discardResult(QCoro::Task<T> task)
{
    co_await task;
}
} // namespace detail

// Starts work nobody awaits. Every exception it ends with is caught and logged with `what`, so no
// exception ever reaches the event loop. QCoro tasks start at once and finish on their own.
inline void spawn(QCoro::Task<> task, const char *what)
{
    detail::guard(std::move(task), what);
}

template<typename T>
void spawn(QCoro::Task<T> task, const char *what)
{
    detail::guard(detail::discardResult(std::move(task)), what);
}

// Waits `delay` on the scheduler (the fake one in tests); throws CancelledError when `token` fires
// first, or the program ends first (endPendingWork()). Resumes on the GUI thread.
QCoro::Task<> sleepFor(std::chrono::milliseconds delay, CancelToken token = {});
QCoro::Task<> sleepFor(std::chrono::milliseconds delay, CancelToken token, Scheduler &scheduler);

// Posts `function` to the GUI thread's event loop.
void postToGuiThread(std::function<void()> function);

// For the end of the program, once the event loop has ended and the services have gone (GUI
// thread): ends the work they leave behind, so that no coroutine of theirs, nor its timers, outlives
// the application object. From now on every sleepFor() ends at once as cancelled; a sleep still
// suspended is cancelled now, and what was posted with postToGuiThread() and has not run yet (the
// resumption of a coroutine its owner cancelled as it went) runs now, and what that brings in turn,
// until none is left or `bound` has passed. True when none is left.
bool endPendingWork(std::chrono::milliseconds bound);

// One flight, many waiters: the first run() starts the work, every run() made while it is in
// flight waits for the same outcome (value or exception). A QCoro task can be awaited only once;
// this is how several parties share one. Copies share the flight.
template<typename T>
class SharedFlight {
public:
    [[nodiscard]] bool isRunning() const { return m_current->isValid() && !m_current->isDone(); }

    // Joins the flight in progress, or starts one with `start`.
    template<typename Start>
    QCoro::Task<T> run(Start start)
    {
        if (!isRunning())
            *m_current = SharedTask<T>::launch(start());
        const SharedTask<T> flight = *m_current;
        co_return co_await flight.value();
    }

private:
    std::shared_ptr<SharedTask<T>> m_current = std::make_shared<SharedTask<T>>();
};

} // namespace Async
