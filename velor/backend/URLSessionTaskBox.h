#pragma once

#include "core/CancelToken.h"

#include <memory>
#include <mutex>

class StreamingDataTask;

// Lets a cancellation stop a stream task whether it arrives before or after the task exists: a
// stream operation installs the box's cancel() on its caller's token before it creates the task,
// and attach()es the task once created. One box per attempt. Safe from any thread; the task is
// cancelled only after the lock is released.
class URLSessionTaskBox {
public:
    // Stores the task; cancels it at once when the box was cancelled before.
    void attach(std::shared_ptr<StreamingDataTask> task);
    // Marks the box cancelled and cancels the stored task, if there is one yet.
    void cancel();
    [[nodiscard]] bool isCancelled() const;

    // Calls box->cancel() when `token` fires (at once when it already has); keep the registration
    // for as long as the attempt runs.
    [[nodiscard]] static CancelRegistration cancelOnCancel(const std::shared_ptr<URLSessionTaskBox> &box,
                                                           const CancelToken &token);

private:
    mutable std::mutex m_lock;
    std::shared_ptr<StreamingDataTask> m_task;
    bool m_cancelled = false;
};
