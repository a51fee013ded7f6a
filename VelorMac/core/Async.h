#pragma once

#include "core/CancelToken.h"
#include "core/VelorError.h"

#include <QCoroTask>
#include <QCoreApplication>
#include <QPointer>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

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
// first. Resumes on the GUI thread.
QCoro::Task<> sleepFor(std::chrono::milliseconds delay, CancelToken token = {});
QCoro::Task<> sleepFor(std::chrono::milliseconds delay, CancelToken token, Scheduler &scheduler);

// Posts `function` to the GUI thread's event loop.
void postToGuiThread(std::function<void()> function);

// One flight, many waiters: the first run() starts the work, every run() made while it is in
// flight waits for the same outcome (value or exception). A QCoro task can be awaited only once;
// this is how several parties share one.
template<typename T>
class SharedFlight {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    struct Flight {
        bool done = false;
        std::optional<Stored> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };
    struct Slot {
        std::shared_ptr<Flight> current;
    };

    // Never throws from await_resume(): GCC 12 destroys a temporary awaiter twice when it does.
    struct Awaiter {
        std::shared_ptr<Flight> flight;
        bool await_ready() const noexcept { return flight->done; }
        void await_suspend(std::coroutine_handle<> handle) { flight->waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };

    static QCoro::Task<> drive(std::shared_ptr<Slot> slot, std::shared_ptr<Flight> flight, QCoro::Task<T> work)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await work;
                flight->value.emplace();
            } else {
                flight->value.emplace(co_await work);
            }
        } catch (...) {
            flight->error = std::current_exception();
        }
        flight->done = true;
        if (slot->current == flight)
            slot->current.reset();
        auto waiters = std::move(flight->waiters);
        for (auto handle : waiters)
            handle.resume();
    }

public:
    [[nodiscard]] bool isRunning() const { return m_slot->current != nullptr; }

    // Joins the flight in progress, or starts one with `start`.
    template<typename Start>
    QCoro::Task<T> run(Start start)
    {
        std::shared_ptr<Flight> flight = m_slot->current;
        if (!flight) {
            flight = std::make_shared<Flight>();
            m_slot->current = flight;
            drive(m_slot, flight, start());
        }
        co_await Awaiter{flight};
        if (flight->error)
            std::rethrow_exception(flight->error);
        if constexpr (!std::is_void_v<T>)
            co_return *flight->value;
    }

private:
    std::shared_ptr<Slot> m_slot = std::make_shared<Slot>();
};

} // namespace Async
