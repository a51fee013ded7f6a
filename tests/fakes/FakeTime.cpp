/*
 * Drives scheduled calls from a clock the test moves. Calls wait in a map ordered by due time and
 * then by sequence number; advance() takes them from the front, steps the clock to each due time
 * and runs them on its own thread. FakeTimeScope puts clock and scheduler in place as the shared
 * ones and pumps Qt events between calls.
 */
#include "fakes/FakeTime.h"

#include <QCoreApplication>

ScheduledCall FakeScheduler::add(std::chrono::milliseconds delay, QObject *context, std::function<void()> call,
                                 bool repeating)
{
    auto state = std::make_shared<ScheduledCall::State>();
    std::lock_guard locker(m_lock);
    const auto due = m_clock.uptime() + std::max(delay, std::chrono::milliseconds(0));
    // hasContext tells a call made without a context from one whose context has died, since the
    // QPointer is null in both cases.
    m_entries.emplace(std::make_pair(due, m_sequence++),
                      Entry{state, context, context != nullptr, delay, repeating, std::move(call)});
    return ScheduledCall(state);
}

ScheduledCall FakeScheduler::after(std::chrono::milliseconds delay, QObject *context, std::function<void()> call)
{
    return add(delay, context, std::move(call), false);
}

ScheduledCall FakeScheduler::every(std::chrono::milliseconds interval, QObject *context, std::function<void()> call)
{
    // A zero interval would fall due again at the same instant for ever, and advance() would not
    // return.
    return add(std::max(interval, std::chrono::milliseconds(1)), context, std::move(call), true);
}

void FakeScheduler::advance(std::chrono::milliseconds by, const std::function<void()> &between)
{
    const auto target = m_clock.uptime() + by;
    if (between)
        between();
    for (;;) {
        std::unique_lock locker(m_lock);
        auto it = m_entries.begin();
        while (it != m_entries.end() && (it->second.state->cancelled || (it->second.hasContext && !it->second.context))) {
            it->second.state->finished = true;
            it = m_entries.erase(it);
        }
        if (it == m_entries.end() || it->first.first > target)
            break;
        const auto due = it->first.first;
        Entry entry = std::move(it->second);
        m_entries.erase(it);
        if (due > m_clock.uptime())
            m_clock.advance(due - m_clock.uptime());
        if (entry.repeating) {
            // Counting from the due time avoids drift: an interval of 100 ms advanced by 250 runs
            // at 100 and 200 and stays queued for 300. Queued before it runs, the call can still
            // be cancelled from within.
            m_entries.emplace(std::make_pair(due + entry.interval, m_sequence++), entry);
        } else {
            entry.state->finished = true;
        }
        // The call may schedule or query, which takes the same non-recursive lock.
        locker.unlock();
        entry.call();
        if (between)
            between();
    }
    if (target > m_clock.uptime())
        m_clock.advance(target - m_clock.uptime());
}

int FakeScheduler::pendingCount() const
{
    std::lock_guard locker(m_lock);
    int count = 0;
    for (const auto &[key, entry] : m_entries) {
        if (!entry.state->cancelled && (!entry.hasContext || entry.context))
            ++count;
    }
    return count;
}

std::optional<std::chrono::milliseconds> FakeScheduler::nextDelay() const
{
    std::lock_guard locker(m_lock);
    for (const auto &[key, entry] : m_entries) {
        if (entry.state->cancelled || (entry.hasContext && !entry.context))
            continue;
        const auto delta = key.first - m_clock.uptime();
        // An overdue call counts as 0, not as a negative delay.
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::max(delta, std::chrono::nanoseconds(0)));
    }
    return std::nullopt;
}

FakeTimeScope::FakeTimeScope()
{
    Clock::setShared(&clock);
    Scheduler::setShared(&scheduler);
}

FakeTimeScope::~FakeTimeScope()
{
    Clock::setShared(nullptr);
    Scheduler::setShared(nullptr);
}

void FakeTimeScope::advance(std::chrono::milliseconds by)
{
    scheduler.advance(by, [] {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    });
}
