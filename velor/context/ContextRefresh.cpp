/*
 * Keeps at most one server refresh per kind running and lets further callers wait for its result.
 * refresh() first settles the account and the highest known revision, then joins a running flight,
 * returns on a fresh success, or starts a flight through runGuarded(). Callers that resume in the
 * same epoch call finish(), which turns the flight into a recorded success or drops it. reset()
 * begins a new epoch, and a caller that resumes after it returns false without touching the new
 * state.
 */
#include "context/ContextRefresh.h"

#include "core/Async.h"
#include "platform/time/Clock.h"

#include <exception>

ContextRefresh::ContextRefresh(double fallbackSeconds, std::function<qint64()> nowMs, RunningChange onRunningChange)
    : m_fallbackSeconds(fallbackSeconds), m_nowMs(std::move(nowMs)), m_onRunningChange(std::move(onRunningChange))
{
}

ContextRefresh::ContextRefresh(double fallbackSeconds, RunningChange onRunningChange)
    : ContextRefresh(fallbackSeconds, [] { return Clock::shared().nowMs(); }, std::move(onRunningChange))
{
}

std::optional<qint64> ContextRefresh::knownRevision(UserDataKind kind) const
{
    const auto it = m_revisions.find(kind);
    return it == m_revisions.end() ? std::nullopt : std::optional<qint64>(it->second);
}

// Static and with its arguments by value, so the coroutine owns all it needs and can go on after
// the ContextRefresh is gone.
QCoro::Task<> ContextRefresh::runGuarded(Operation operation, CancelToken token, SharedTask<bool>::Promise done)
{
    // A failing or cancelled operation is a failed refresh, never an error for the waiters.
    bool result = false;
    try {
        result = co_await operation(token);
    } catch (...) {
        result = false;
    }
    done.setValue(result);
}

QCoro::Task<bool> ContextRefresh::refresh(UserDataKind kind, std::optional<QString> account,
                                             std::optional<qint64> revision, bool force,
                                             std::function<bool()> hasLocalChanges, Operation operation)
{
    if (!account)
        co_return false;
    if (m_account != account) {
        reset();
        m_account = account;
    }
    if (revision) {
        const auto known = knownRevision(kind);
        // The known revision only grows within an epoch: with 7 known, a caller that brings 5
        // leaves it at 7.
        m_revisions[kind] = known ? std::max(*known, *revision) : *revision;
    }
    const QUuid epoch = m_generation;
    const std::shared_ptr<bool> alive = m_alive;
    const auto stale = [&] { return !*alive || m_generation != epoch; };

    while (true) {
        if (stale())
            co_return false;

        if (const auto running = m_flights.find(kind); running != m_flights.end()) {
            const Flight flight = running->second;
            const bool result = co_await flight.task.value();
            if (stale())
                co_return false;
            finish(flight, kind, result);
            if (!result)
                co_return false;
            // A flight answers for the revision known when it started. If it began at 5 and a
            // caller has since brought 7, or local changes are waiting, its success isn't enough
            // and the loop goes round again.
            if (flight.revision == knownRevision(kind) && !hasLocalChanges())
                co_return true;
            continue;
        }

        if (!force && !hasLocalChanges()) {
            const auto success = m_successes.find(kind);
            if (success != m_successes.end() && success->second.revision == knownRevision(kind)) {
                if (knownRevision(kind))
                    co_return true;
                // With a fallback of 30 seconds, a success 25 seconds old is fresh and one exactly
                // 30 seconds old isn't. A negative age means the clock went back, and counts as
                // expired.
                const double age = double(m_nowMs() - success->second.atMs) / 1000.0;
                if (age >= 0 && age < m_fallbackSeconds)
                    co_return true;
            }
        }

        Flight flight;
        flight.id = QUuid::createUuid();
        flight.revision = knownRevision(kind);
        flight.cancel = std::make_shared<CancelSource>();
        const CancelToken token = flight.cancel->token();
        // The task starts running at once; the flight is stored first so the callback and any
        // caller arriving meanwhile see it.
        auto created = SharedTask<bool>::create();
        flight.task = created.first;
        flight.done = created.second;
        m_flights[kind] = flight;
        m_onRunningChange(kind, true);
        Async::spawn(runGuarded(operation, token, created.second), "context refresh");
        const bool result = co_await flight.task.value();
        if (stale())
            co_return false;
        finish(flight, kind, result);
        co_return result;
    }
}

void ContextRefresh::finish(const Flight &flight, UserDataKind kind, bool succeeded)
{
    // Several waiters of one flight may call this, but only the first finds its id still stored;
    // the others return, so the success and the end are reported once.
    const auto running = m_flights.find(kind);
    if (running == m_flights.end() || running->second.id != flight.id)
        return;
    m_flights.erase(running);
    if (succeeded)
        m_successes[kind] = Success{flight.revision, m_nowMs()};
    m_onRunningChange(kind, false);
}

void ContextRefresh::reset()
{
    // The epoch changes before any flight is ended, so waiters that resume find themselves stale.
    m_generation = QUuid::createUuid();
    auto dropped = std::move(m_flights);
    m_flights.clear();
    m_account.reset();
    m_revisions.clear();
    m_successes.clear();
    for (auto &[kind, flight] : dropped)
        flight.cancel->cancel();
    // A dropped flight is over for whoever shows it as running, and its waiters learn at once
    // that their epoch ended (the operation itself stops at its next cancellation check).
    for (auto &[kind, flight] : dropped)
        m_onRunningChange(kind, false);
    for (auto &[kind, flight] : dropped)
        flight.done.setValue(false);
}
