#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// One worker thread running jobs one after another, in the order they were queued. The queue
// drains what is left when destroyed, then joins its thread.
class SerialQueue {
public:
    explicit SerialQueue(QString name);
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    void async(std::function<void()> job);
    // Runs `job` on the queue and waits for it. Must not be called from the queue itself.
    void sync(const std::function<void()> &job);
    // Waits until every job queued before this call has run.
    void barrier();

    [[nodiscard]] bool isCurrent() const { return std::this_thread::get_id() == m_thread.get_id(); }
    [[nodiscard]] const QString &name() const { return m_name; }

private:
    void runLoop();

    const QString m_name;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};
