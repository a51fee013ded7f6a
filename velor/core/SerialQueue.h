#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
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
    // The same, waiting at most `bound` (a step of the quit); false when `job` had not finished by
    // then. It still runs later, so it must own what it uses.
    bool syncWithin(std::chrono::milliseconds bound, std::function<void()> job);
    // Waits until every job queued before this call has run.
    void barrier();

    // Called from a job: holds the queue for `delay` of the shared Scheduler's time (the fake one
    // in tests), so jobs queued meanwhile wait their turn. While the GUI thread blocks in sync()
    // the scheduler cannot run, so the rest of the pause is then plain time.
    void pause(std::chrono::milliseconds delay);
    // No job running or waiting, or the running one paused on the scheduler (tests step fake
    // time only while the queues they drive are quiet).
    [[nodiscard]] bool isQuiet() const;

    [[nodiscard]] bool isCurrent() const { return std::this_thread::get_id() == m_thread.get_id(); }
    [[nodiscard]] const QString &name() const { return m_name; }

private:
    void runLoop();
    bool runAndWait(std::function<void()> job, std::optional<std::chrono::milliseconds> bound);

    struct Pause;

    const QString m_name;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    bool m_running = false;
    int m_blockingCallers = 0;
    std::shared_ptr<Pause> m_pause;
    std::thread m_thread;
};
