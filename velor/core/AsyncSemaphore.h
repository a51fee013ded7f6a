#pragma once

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <mutex>

// A counting signal raised from any thread and awaited on the GUI thread with a time limit on the
// scheduler (so tests run it on the fake clock). Raising it never blocks; it allocates only when
// a waiter is there to wake.
class AsyncSemaphore {
public:
    void signal();
    // True when a signal came (or was already pending) within `limit`.
    QCoro::Task<bool> wait(std::chrono::milliseconds limit);

private:
    std::mutex m_lock;
    int m_count = 0;
    std::function<void()> m_waiter;
};
