#pragma once

#include "core/CancelToken.h"
#include "core/SharedTask.h"
#include "sync/UserDataKind.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>

// Decides, per kind of context data, whether a server refresh runs: one flight per kind that every
// caller shares, a kind refreshed at the revision now known is fresh for good, and without a known
// revision a success is fresh for `fallbackSeconds`. Everything belongs to one account and is
// dropped when the account changes. GUI thread only; every wait is followed by an epoch check.
class ContextRefresh {
public:
    // Runs the kind's server refresh; true on success. The token fires when a reset drops the flight.
    using Operation = std::function<QCoro::Task<bool>(CancelToken)>;
    using RunningChange = std::function<void(UserDataKind, bool)>;

    ContextRefresh(double fallbackSeconds, std::function<qint64()> nowMs, RunningChange onRunningChange);
    // The clock is Clock::shared().
    ContextRefresh(double fallbackSeconds, RunningChange onRunningChange);
    ContextRefresh(const ContextRefresh &) = delete;
    ContextRefresh &operator=(const ContextRefresh &) = delete;
    ~ContextRefresh() { *m_alive = false; }

    // True when the kind is up to date at the end: refreshed now, by a flight this call joined, or
    // found fresh. Without an account: false at once, nothing changes.
    QCoro::Task<bool> refresh(UserDataKind kind, std::optional<QString> account, std::optional<qint64> revision,
                              bool force, std::function<bool()> hasLocalChanges, Operation operation);
    // A new epoch: running flights are cancelled (cooperatively) and each is ended once with
    // onRunningChange(kind, false); the account, revisions and successes are forgotten.
    void reset();

    [[nodiscard]] std::optional<qint64> knownRevision(UserDataKind kind) const;
    [[nodiscard]] bool isRunning(UserDataKind kind) const { return m_flights.contains(kind); }
    [[nodiscard]] const std::optional<QString> &account() const { return m_account; }

private:
    struct Flight {
        QUuid id;
        std::optional<qint64> revision;
        SharedTask<bool> task;
        SharedTask<bool>::Promise done; // completed by the operation, or with false by a reset
        std::shared_ptr<CancelSource> cancel;
    };
    struct Success {
        std::optional<qint64> revision;
        qint64 atMs = 0;
    };

    void finish(const Flight &flight, UserDataKind kind, bool succeeded);
    static QCoro::Task<> runGuarded(Operation operation, CancelToken token, SharedTask<bool>::Promise done);

    double m_fallbackSeconds;
    std::function<qint64()> m_nowMs;
    RunningChange m_onRunningChange;
    std::optional<QString> m_account;
    QUuid m_generation = QUuid::createUuid();
    std::map<UserDataKind, qint64> m_revisions;
    std::map<UserDataKind, Flight> m_flights;
    std::map<UserDataKind, Success> m_successes;
    // Outlives this object in the coroutines that still wait (they check it after every wait).
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
