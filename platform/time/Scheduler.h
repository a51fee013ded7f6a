#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

// A scheduled call that can be cancelled, from any thread. Copies share the same call. Destroying
// the handle does not cancel it; give the call a context object when its owner may go away first.
class ScheduledCall {
public:
    ScheduledCall() = default;

    void cancel();
    // True until the call has run (one-shot) or was cancelled.
    [[nodiscard]] bool isActive() const;

    struct State {
        std::atomic<bool> cancelled = false;
        std::atomic<bool> finished = false;
        std::mutex lock;                // guards onCancel
        std::function<void()> onCancel; // set by the scheduler that owns the timer
    };
    explicit ScheduledCall(std::shared_ptr<State> state) : m_state(std::move(state)) {}

private:
    std::shared_ptr<State> m_state;
};

// Runs calls later on the GUI thread. Logic code never starts QTimers or sleeps itself: it asks
// the scheduler, so tests can run it on a fake clock. A call whose `context` has been destroyed
// never runs.
class Scheduler {
public:
    virtual ~Scheduler() = default;

    // Once, after `delay` (0: on the next turn of the event loop, never synchronously).
    virtual ScheduledCall after(std::chrono::milliseconds delay, QObject *context, std::function<void()> call) = 0;
    // Every `interval` until cancelled; the first call after one interval.
    virtual ScheduledCall every(std::chrono::milliseconds interval, QObject *context, std::function<void()> call) = 0;

    // The process-wide scheduler: QTimer-based unless a test installed another.
    [[nodiscard]] static Scheduler &shared();
    static void setShared(Scheduler *scheduler);
};

// QTimer on the GUI thread.
class TimerScheduler final : public Scheduler {
public:
    ScheduledCall after(std::chrono::milliseconds delay, QObject *context, std::function<void()> call) override;
    ScheduledCall every(std::chrono::milliseconds interval, QObject *context, std::function<void()> call) override;
};
