#pragma once

#include "platform/time/Clock.h"
#include "platform/time/Scheduler.h"

#include <QPointer>

#include <atomic>
#include <chrono>
#include <mutex>
#include <functional>
#include <map>
#include <memory>

// A clock that only moves when a test says so.
class FakeClock final : public Clock {
public:
    explicit FakeClock(qint64 wallMs = 1'767'225'600'000 /* 2026-01-01 */) : m_wallMs(wallMs) {}

    [[nodiscard]] qint64 nowMs() const override { return m_wallMs + std::chrono::duration_cast<std::chrono::milliseconds>(uptime()).count(); }
    // Worker threads read the clock while the test moves it.
    [[nodiscard]] std::chrono::nanoseconds uptime() const override { return m_uptime.load(); }

    void advance(std::chrono::nanoseconds by) { m_uptime.store(m_uptime.load() + by); }
    // Moves the wall clock alone (the user changed the system time); uptime stays.
    void setWallMs(qint64 wallMs) { m_wallMs = wallMs - std::chrono::duration_cast<std::chrono::milliseconds>(uptime()).count(); }

private:
    std::atomic<qint64> m_wallMs;
    std::atomic<std::chrono::nanoseconds> m_uptime{std::chrono::seconds(1000)};
};

// Runs scheduled calls when the test advances time: in due-time order, calls due at the same time
// in the order they were scheduled, with the clock set to each call's due time while it runs.
class FakeScheduler final : public Scheduler {
public:
    explicit FakeScheduler(FakeClock &clock) : m_clock(clock) {}

    ScheduledCall after(std::chrono::milliseconds delay, QObject *context, std::function<void()> call) override;
    ScheduledCall every(std::chrono::milliseconds interval, QObject *context, std::function<void()> call) override;

    // Moves time forward by `by`, running every call that falls due on the way (also calls
    // scheduled by those calls). `between` runs after each call (the harness processes events).
    void advance(std::chrono::milliseconds by, const std::function<void()> &between = {});
    // Runs calls already due (delay 0) without moving time.
    void runDue(const std::function<void()> &between = {}) { advance(std::chrono::milliseconds(0), between); }

    [[nodiscard]] int pendingCount() const;
    // Time until the next pending call; none when nothing is pending.
    [[nodiscard]] std::optional<std::chrono::milliseconds> nextDelay() const;

private:
    struct Entry {
        std::shared_ptr<ScheduledCall::State> state;
        QPointer<QObject> context;
        bool hasContext = false;
        std::chrono::milliseconds interval{0};
        bool repeating = false;
        std::function<void()> call;
    };
    ScheduledCall add(std::chrono::milliseconds delay, QObject *context, std::function<void()> call, bool repeating);

    FakeClock &m_clock;
    // Worker threads (serial queues pausing on the scheduler) add calls while the test advances.
    mutable std::mutex m_lock;
    // (due uptime, sequence) → entry
    std::multimap<std::pair<std::chrono::nanoseconds, quint64>, Entry> m_entries;
    quint64 m_sequence = 0;
};

// Installs a FakeClock and FakeScheduler as the shared ones for its lifetime.
class FakeTimeScope {
public:
    FakeTimeScope();
    ~FakeTimeScope();
    FakeTimeScope(const FakeTimeScope &) = delete;
    FakeTimeScope &operator=(const FakeTimeScope &) = delete;

    FakeClock clock;
    FakeScheduler scheduler{clock};

    // Advances time while letting the event loop run between calls, so queued work and resumed
    // coroutines settle at every step.
    void advance(std::chrono::milliseconds by);
};
