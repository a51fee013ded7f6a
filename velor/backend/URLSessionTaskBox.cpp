/*
 * Brings together a task and a cancellation that may arrive in either order. Each side stores its
 * own half and reads the other's under one lock, so whichever comes second sees both and cancels
 * the task.
 */
#include "backend/URLSessionTaskBox.h"

#include "network/StreamingURLSession.h"

void URLSessionTaskBox::attach(std::shared_ptr<StreamingDataTask> task)
{
    bool cancelled = false;
    {
        std::lock_guard locker(m_lock);
        m_task = task;
        cancelled = m_cancelled;
    }
    if (cancelled && task)
        task->cancel();
}

void URLSessionTaskBox::cancel()
{
    std::shared_ptr<StreamingDataTask> task;
    {
        std::lock_guard locker(m_lock);
        m_cancelled = true;
        task = m_task;
    }
    if (task)
        task->cancel();
}

bool URLSessionTaskBox::isCancelled() const
{
    std::lock_guard locker(m_lock);
    return m_cancelled;
}

CancelRegistration URLSessionTaskBox::cancelOnCancel(const std::shared_ptr<URLSessionTaskBox> &box,
                                                     const CancelToken &token)
{
    // The callback holds only a weak pointer, so a long-lived token does not keep the box and its
    // task alive.
    std::weak_ptr<URLSessionTaskBox> weak = box;
    return token.onCancel([weak] {
        if (auto alive = weak.lock())
            alive->cancel();
    });
}
