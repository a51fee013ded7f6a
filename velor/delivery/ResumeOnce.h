#pragma once

#include "core/Async.h"

#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

// One waiting continuation resumed at most once, by whichever of two racing events (a read that
// finishes, a deadline that passes) comes first. Any thread may call resume(); later calls do
// nothing.
template<typename T>
class ResumeOnce {
public:
    explicit ResumeOnce(std::function<void(T)> continuation) : continuation(std::move(continuation)) {}

    void resume(T value)
    {
        std::function<void(T)> taken;
        {
            std::lock_guard guard(lock);
            taken = std::exchange(continuation, {});
        }
        if (taken)
            taken(std::move(value));
    }

private:
    std::mutex lock;
    std::function<void(T)> continuation;
};

// Awaits the first of the racing events `start` sets off: it receives the holder and hands it to
// each racer; the waiting coroutine resumes on the GUI thread with the first value.
template<typename T>
class ResumeOnceAwaiter {
public:
    explicit ResumeOnceAwaiter(std::function<void(std::shared_ptr<ResumeOnce<T>>)> start) : m_start(std::move(start)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        auto result = m_result;
        auto holder = std::make_shared<ResumeOnce<T>>([result, waiting](T value) {
            Async::postToGuiThread([result, waiting, value = std::move(value)]() mutable {
                *result = std::move(value);
                waiting.resume();
            });
        });
        m_start(std::move(holder));
    }
    T await_resume() { return std::move(*m_result); }

private:
    std::function<void(std::shared_ptr<ResumeOnce<T>>)> m_start;
    std::shared_ptr<T> m_result = std::make_shared<T>();
};
