/*
 * Each signal goes either to the stored waiter, whose wake-up is posted to the GUI thread, or into
 * a count that a later wait takes without suspending.
 */
#include "core/AsyncSemaphore.h"

#include "core/Async.h"
#include "core/SharedTask.h"

void AsyncSemaphore::signal()
{
    std::function<void()> wake;
    {
        std::lock_guard locker(m_lock);
        if (m_waiter)
            wake = std::exchange(m_waiter, {});
        else
            ++m_count;
    }
    // Posted once the lock is released; the promise is then fulfilled on the GUI thread, whichever
    // thread signalled.
    if (wake)
        Async::postToGuiThread(std::move(wake));
}

QCoro::Task<bool> AsyncSemaphore::wait(std::chrono::milliseconds limit)
{
    auto created = SharedTask<void>::create();
    SharedTask<void> signalled = created.first;
    SharedTask<void>::Promise promise = created.second;
    {
        std::lock_guard locker(m_lock);
        if (m_count > 0) {
            --m_count;
            co_return true;
        }
        m_waiter = [promise]() mutable { promise.setValue(); };
    }
    const bool inTime = co_await signalled.finishesWithin(limit);
    if (!inTime) {
        std::lock_guard locker(m_lock);
        m_waiter = nullptr;
    }
    co_return inTime;
}
