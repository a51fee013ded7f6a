#pragma once

#include "sync/UserDataKind.h"
#include "sync/UserDataRevs.h"
#include "sync/UserDataSyncKindResult.h"
#include "sync/UserDataSyncLease.h"
#include "sync/UserDataSyncTrigger.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <set>

// What a kind's handler is told about the pass it runs in.
struct UserDataSyncContext {
    std::set<UserDataSyncTrigger> triggers; // every trigger merged into the pass
    bool requested = false;  // asked for by name (the pass's kinds, its triggers' routine, prepare)
    bool revChanged = false; // the server's revision differs from the ledger's
    bool pushFirst = false;  // prepare() named it: local changes to send before fetching
    friend bool operator==(const UserDataSyncContext &, const UserDataSyncContext &) = default;
};

// Decides which kinds of user data to bring up to date, when and for which account, and runs the
// handlers their owners registered. One pass loop at a time: a request made while it runs only
// adds to the pending triggers and kinds, which the loop turns into one more pass. A kind's
// revision is recorded in the account's ledger only after its handler returned synced, and only
// when the account is still the same at the end of the pass. Every line it logs begins
// "USER-DATA-SYNC: ". GUI thread.
class UserDataSyncEngine : public QObject {
    Q_OBJECT

public:
    using Routine = std::map<UserDataSyncTrigger, std::set<UserDataKind>>;
    // The signed-in account's key; none when signed out.
    using CurrentAccount = std::function<std::optional<QString>()>;
    using Log = std::function<void(const QString &line)>;
    using Handler = std::function<QCoro::Task<UserDataSyncKindResult>(UserDataSyncContext)>;

    struct Latest {
        QString account; // the account scope the revisions belong to
        UserDataRevs revs;
        friend bool operator==(const Latest &, const Latest &) = default;
    };

    UserDataSyncEngine(Routine routine, UserDataRevs::Store store, CurrentAccount currentAccount, Log log,
                       QObject *parent = nullptr);

    // The owner's settings, assigned before the first run.
    std::function<std::set<UserDataKind>(const std::set<UserDataSyncTrigger> &)> prepare;
    std::function<bool()> isAllowed;
    std::optional<UserDataSyncLease> lease;
    std::map<UserDataKind, Handler> handlers;
    Log log;

    // Asks for a pass for `trigger` plus `kinds`. Returns when the loop it started has finished,
    // or at once when a loop was running already (the request rides on it).
    QCoro::Task<> run(UserDataSyncTrigger trigger, std::set<UserDataKind> kinds = {});
    // Revisions just seen from the server: kept for the signed-in account, and a dataRevs pass
    // when a kind other than history moved against the ledger.
    QCoro::Task<> noteSeen(UserDataRevs revs);

    [[nodiscard]] const std::optional<Latest> &latest() const { return m_latest; }
    void setLatest(std::optional<Latest> latest) { m_latest = std::move(latest); }
    [[nodiscard]] const UserDataRevs::Store &store() const { return m_store; }
    [[nodiscard]] const std::map<UserDataKind, UserDataSyncKindResult> &lastResults() const { return m_lastResults; }
    [[nodiscard]] int roundCount() const { return m_roundCount; }
    [[nodiscard]] bool isRunning() const { return m_isRunning; }
    // The account scope of an account key (what the ledger and latest() hold).
    [[nodiscard]] static QString scopeOf(const QString &accountKey);

private:
    QCoro::Task<> runPass(std::set<UserDataSyncTrigger> triggers, std::set<UserDataKind> kinds);

    const Routine m_routine;
    const UserDataRevs::Store m_store;
    const CurrentAccount m_currentAccount;
    std::optional<Latest> m_latest;
    std::set<UserDataSyncTrigger> m_pendingTriggers;
    std::set<UserDataKind> m_pendingKinds;
    bool m_isRunning = false;
    std::map<UserDataKind, UserDataSyncKindResult> m_lastResults;
    int m_roundCount = 0;
};
