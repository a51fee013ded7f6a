#pragma once

#include "platform/time/Scheduler.h"

#include <QCoroTask>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

// A handle to work in flight that any number of parties can await, any number of times, before
// or after it finished (a QCoro task can be awaited once). The work is a coroutine driven from
// the moment it is launched, or anything that completes a Promise. GUI thread only: completion,
// awaiting and callbacks all happen there (background work reports through
// Async::postToGuiThread).
template<typename T>
class SharedTask {
public:
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

private:
    struct State {
        bool done = false;
        std::optional<Stored> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
        std::vector<std::function<void()>> callbacks;

        void complete()
        {
            done = true;
            auto handles = std::move(waiters);
            auto finished = std::move(callbacks);
            for (auto &callback : finished)
                callback();
            for (auto handle : handles)
                handle.resume();
        }
    };

    // Never throws from await_resume(): awaiters we write report, the coroutine throws.
    struct Awaiter {
        explicit Awaiter(std::shared_ptr<State> state) : state(std::move(state)) {}
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
        void await_resume() const noexcept {}
        std::shared_ptr<State> state;
    };

    struct Race {
        bool settled = false;
        bool timedOut = false;
        std::coroutine_handle<> handle;
        ScheduledCall timer;
    };

    // Resumes with true when the task finished first, false when `limit` passed first.
    struct RaceAwaiter {
        RaceAwaiter(std::shared_ptr<State> state, std::chrono::milliseconds limit, Scheduler &scheduler)
            : state(std::move(state)), limit(limit), scheduler(scheduler)
        {
        }
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            race->handle = handle;
            auto shared = race;
            state->callbacks.push_back([shared] {
                if (shared->settled)
                    return;
                shared->settled = true;
                shared->timer.cancel();
                shared->handle.resume();
            });
            race->timer = scheduler.after(limit, nullptr, [shared] {
                if (shared->settled)
                    return;
                shared->settled = true;
                shared->timedOut = true;
                shared->handle.resume();
            });
        }
        [[nodiscard]] bool await_resume() const noexcept { return !race->timedOut; }

        std::shared_ptr<State> state;
        std::chrono::milliseconds limit;
        Scheduler &scheduler;
        std::shared_ptr<Race> race = std::make_shared<Race>();
    };

public:
    // The side that completes a task made with create().
    class Promise {
    public:
        Promise() = default;
        [[nodiscard]] bool isDone() const { return !m_state || m_state->done; }
        template<typename... Value>
        void setValue(Value &&...value)
        {
            if (isDone())
                return;
            m_state->value.emplace(std::forward<Value>(value)...);
            m_state->complete();
        }
        void setError(std::exception_ptr error)
        {
            if (isDone())
                return;
            m_state->error = std::move(error);
            m_state->complete();
        }

    private:
        friend class SharedTask;
        explicit Promise(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        std::shared_ptr<State> m_state;
    };

    // An empty handle: no task.
    SharedTask() = default;

    [[nodiscard]] static std::pair<SharedTask, Promise> create()
    {
        auto state = std::make_shared<State>();
        return {SharedTask(state), Promise(state)};
    }

    // Drives `task` now; the handle completes with its outcome.
    [[nodiscard]] static SharedTask launch(QCoro::Task<T> task)
    {
        auto created = create();
        drive(std::move(task), created.second);
        return created.first;
    }

    // Drives `task` now and completes `promise` with its outcome.
    static void fulfil(Promise promise, QCoro::Task<T> task) { drive(std::move(task), std::move(promise)); }

    template<typename... Value>
    [[nodiscard]] static SharedTask ready(Value &&...value)
    {
        auto created = create();
        created.second.setValue(std::forward<Value>(value)...);
        return created.first;
    }

    [[nodiscard]] static SharedTask failed(std::exception_ptr error)
    {
        auto created = create();
        created.second.setError(std::move(error));
        return created.first;
    }

    [[nodiscard]] bool isValid() const { return m_state != nullptr; }
    [[nodiscard]] bool isDone() const { return m_state && m_state->done; }
    // When done: the error it ended with, or none.
    [[nodiscard]] std::exception_ptr error() const { return m_state ? m_state->error : nullptr; }
    // When done without an error: its value.
    [[nodiscard]] const Stored *result() const
    {
        return m_state && m_state->value ? &*m_state->value : nullptr;
    }
    [[nodiscard]] bool sameAs(const SharedTask &other) const { return m_state == other.m_state; }

    // Its value, or its error rethrown.
    QCoro::Task<T> value() const
    {
        auto state = m_state;
        if (!state->done)
            co_await Awaiter(state);
        if (state->error)
            std::rethrow_exception(state->error);
        // A copy for each waiter: handed the stored value itself, QCoro's promise would move it
        // out (its forwarding return_value moves from lvalues too), and the next waiter would get
        // what was left.
        if constexpr (!std::is_void_v<T>)
            co_return Stored(*state->value);
    }

    // Waits until it finished, whatever the outcome.
    QCoro::Task<> completion() const
    {
        auto state = m_state;
        if (!state->done)
            co_await Awaiter(state);
    }

    // Waits at most `limit` on the scheduler: true when the task finished first. Neither the
    // task nor anything else is cancelled either way.
    QCoro::Task<bool> finishesWithin(std::chrono::milliseconds limit) const
    {
        return finishesWithin(limit, Scheduler::shared());
    }
    QCoro::Task<bool> finishesWithin(std::chrono::milliseconds limit, Scheduler &scheduler) const
    {
        auto state = m_state;
        if (state->done)
            co_return true;
        co_return co_await RaceAwaiter(state, limit, scheduler);
    }

    // Runs `callback` when the task finishes (at once when it already has).
    void onDone(std::function<void()> callback) const
    {
        if (m_state->done)
            callback();
        else
            m_state->callbacks.push_back(std::move(callback));
    }

private:
    explicit SharedTask(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    static QCoro::Task<> drive(QCoro::Task<T> task, Promise promise)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                promise.setValue();
            } else {
                promise.setValue(co_await task);
            }
        } catch (...) {
            promise.setError(std::current_exception());
        }
    }

    std::shared_ptr<State> m_state;
};
