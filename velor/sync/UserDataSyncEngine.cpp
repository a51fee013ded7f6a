/*
 * Turns sync requests into passes over the registered handlers. run() merges each request into the
 * pending sets and, unless a loop is active, loops over runPass() until no trigger is left;
 * noteSeen() stores reported revisions and calls run() when they differ from the ledger. A pass
 * picks its kinds, starts their handlers together, waits for them all, then writes the revisions
 * of the successful ones to the ledger. Other calls can come in at each wait, so state is taken
 * out or copied before it and checked again afterwards.
 */
#include "sync/UserDataSyncEngine.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/SharedTask.h"
#include "settings/ShortSHA256Hex.h"

#include <QPointer>
#include <QStringList>

#include <vector>

namespace {

QString joinedKinds(const std::vector<UserDataKind> &kinds)
{
    QStringList names;
    for (UserDataKind kind : kinds)
        names.append(UserDataKinds::rawValue(kind));
    return names.join(QLatin1Char(','));
}

// One handler as its own task: a handler that throws counts as failed; the lease, when there is
// one, is released whatever the outcome.
QCoro::Task<UserDataSyncKindResult> runHandler(UserDataSyncEngine::Handler handler, UserDataSyncContext context,
                                               std::optional<UserDataSyncLease> lease, UserDataKind kind)
{
    UserDataSyncKindResult result = UserDataSyncKindResult::failed;
    try {
        result = co_await handler(std::move(context));
    } catch (...) {
        Async::detail::logFailure("user-data handler", std::current_exception());
    }
    // Pairs with the acquire() in runPass(), which happens before this task is launched; without
    // it the kind would stay held after the handler ended.
    if (lease)
        lease->release(kind);
    co_return result;
}

} // namespace

// `prepare` and `isAllowed` get working defaults (no extra kinds, always allowed) because the
// passes call them without testing whether they are set.
UserDataSyncEngine::UserDataSyncEngine(Routine routine, UserDataRevs::Store store, CurrentAccount currentAccount, Log log,
                                       QObject *parent)
    : QObject(parent), prepare([](const std::set<UserDataSyncTrigger> &) { return std::set<UserDataKind>{}; }),
      isAllowed([] { return true; }), log(std::move(log)), m_routine(std::move(routine)), m_store(store),
      m_currentAccount(std::move(currentAccount))
{
}

QString UserDataSyncEngine::scopeOf(const QString &accountKey)
{
    return shortSHA256Hex(accountKey);
}

QCoro::Task<> UserDataSyncEngine::run(UserDataSyncTrigger trigger, std::set<UserDataKind> kinds)
{
    // Stored before the running check, so a request that finds a loop active is still seen when
    // that loop next tests the pending triggers.
    m_pendingTriggers.insert(trigger);
    m_pendingKinds.insert(kinds.begin(), kinds.end());
    if (m_isRunning)
        co_return;
    m_isRunning = true;
    const QPointer<UserDataSyncEngine> self(this);
    while (!m_pendingTriggers.empty()) {
        // Asked again before each pass, so a permission withdrawn during one pass stops the next.
        // The waiting requests are dropped, not kept for later.
        if (!isAllowed()) {
            log(QStringLiteral("USER-DATA-SYNC: 还没同意数据说明,不同步(") // l10n-ignore
                + UserDataSyncTriggers::joined(m_pendingTriggers) + QLatin1Char(')'));
            m_pendingTriggers.clear();
            m_pendingKinds.clear();
            break;
        }
        // Emptied before the pass starts, so whatever arrives during it forms the next pass. Two
        // dataRevs requests made while a login pass waits become one further pass.
        std::set<UserDataSyncTrigger> triggers = std::exchange(m_pendingTriggers, {});
        std::set<UserDataKind> taken = std::exchange(m_pendingKinds, {});
        for (UserDataSyncTrigger t : triggers) {
            if (const auto routine = m_routine.find(t); routine != m_routine.end())
                taken.insert(routine->second.begin(), routine->second.end());
        }
        co_await runPass(std::move(triggers), std::move(taken));
        // The owner may destroy the engine during the wait; after that even m_isRunning must not
        // be touched.
        if (!self)
            co_return;
    }
    m_isRunning = false;
}

QCoro::Task<> UserDataSyncEngine::noteSeen(UserDataRevs revs)
{
    const std::optional<QString> account = m_currentAccount();
    if (!account)
        co_return;
    m_latest = Latest{scopeOf(*account), revs};
    const UserDataRevs::Ledger ledger = m_store.load();
    // A ledger of another account, or of none, says nothing about this one, so every reported
    // revision then counts as changed.
    const bool sameScope = ledger.account == m_latest->account;
    bool worthAPass = false;
    for (const auto &[kind, revision] : revs.values) {
        const auto handled = ledger.handled.find(UserDataKinds::rawValue(kind));
        const bool changed = !sameScope || handled == ledger.handled.end() || handled->second != revision;
        // A moved history revision alone starts no pass; it stays in m_latest, where a later
        // foreground, login or consent pass finds it.
        if (changed && kind != UserDataKind::history)
            worthAPass = true;
    }
    if (worthAPass)
        co_await run(UserDataSyncTrigger::dataRevs);
}

QCoro::Task<> UserDataSyncEngine::runPass(std::set<UserDataSyncTrigger> triggers, std::set<UserDataKind> kinds)
{
    const std::optional<QString> account = m_currentAccount();
    if (!account)
        co_return;
    const QString scope = scopeOf(*account);
    UserDataRevs::Ledger ledger = m_store.load();
    if (ledger.account != scope) {
        ledger = UserDataRevs::Ledger{scope, {}};
        m_store.save(ledger);
        log(QStringLiteral("USER-DATA-SYNC: 换了账号(或第一次),清空已处理的版本号")); // l10n-ignore
    }
    std::optional<UserDataRevs> revs;
    if (m_latest && m_latest->account == scope)
        revs = m_latest->revs;

    const bool historyAllowed = triggers.contains(UserDataSyncTrigger::foreground) || triggers.contains(UserDataSyncTrigger::login)
        || triggers.contains(UserDataSyncTrigger::consent);
    std::set<UserDataKind> changed;
    if (revs) {
        for (const auto &[kind, revision] : revs->values) {
            const auto handled = ledger.handled.find(UserDataKinds::rawValue(kind));
            // Any difference counts, not just a higher number: handled 7 against a reported 5
            // marks the kind as changed.
            if (handled == ledger.handled.end() || handled->second != revision)
                changed.insert(kind);
        }
        // Removes history only as a changed kind; it still runs when requested by name or returned
        // by prepare().
        if (!historyAllowed)
            changed.erase(UserDataKind::history);
    }
    const std::set<UserDataKind> prepared = prepare(triggers);

    std::vector<UserDataKind> toRun;
    // Walks the fixed list instead of the sets, which gives the processing order and takes a kind
    // wanted for several reasons once.
    for (UserDataKind kind : UserDataKinds::allCases()) {
        const bool wanted = kinds.contains(kind) || changed.contains(kind) || prepared.contains(kind);
        if (wanted && handlers.contains(kind))
            toRun.push_back(kind);
    }
    if (toRun.empty())
        co_return;

    // Counts only passes with something to run; an empty one has returned above and leaves the
    // last results as they were.
    ++m_roundCount;
    log(QStringLiteral("USER-DATA-SYNC: ") + UserDataSyncTriggers::joined(triggers) + QStringLiteral(" 跑 ") // l10n-ignore
        + joinedKinds(toRun));

    std::map<UserDataKind, UserDataSyncKindResult> results;
    std::vector<UserDataKind> yielded;
    std::vector<std::pair<UserDataKind, SharedTask<UserDataSyncKindResult>>> started;
    std::map<UserDataKind, qint64> revisionAtStart;
    for (UserDataKind kind : toRun) {
        // A kind whose lease is refused gets no handler and no release. It is marked failed so its
        // revision is not recorded, and listed in `yielded` to keep it out of the failure log
        // line.
        if (lease && !lease->acquire(kind)) {
            results[kind] = UserDataSyncKindResult::failed;
            yielded.push_back(kind);
            continue;
        }
        UserDataSyncContext context;
        context.triggers = triggers;
        context.requested = kinds.contains(kind) || prepared.contains(kind);
        context.revChanged = changed.contains(kind);
        context.pushFirst = prepared.contains(kind);
        // Remembers the revision as of the start. If 5 is reported while a handler works from 4,
        // the ledger gets 4 and the next pass still sees a change.
        if (revs) {
            if (const auto it = revs->values.find(kind); it != revs->values.end())
                revisionAtStart[kind] = it->second;
        }
        // Every handler starts before the first is awaited: they run interleaved.
        started.emplace_back(kind, SharedTask<UserDataSyncKindResult>::launch(runHandler(handlers.at(kind), context, lease, kind)));
    }
    if (!yielded.empty())
        log(QStringLiteral("USER-DATA-SYNC: ") + joinedKinds(yielded) + QStringLiteral(" 另一个进程正在跑,这一轮让给它")); // l10n-ignore

    const QPointer<UserDataSyncEngine> self(this);
    for (const auto &[kind, task] : started) {
        // This loop uses only locals, so it can finish even if the engine is destroyed meanwhile;
        // members are touched again only after the check below.
        co_await task.completion();
        results[kind] = task.result() ? *task.result() : UserDataSyncKindResult::failed;
    }
    if (!self)
        co_return;
    m_lastResults = results;

    std::vector<UserDataKind> failed;
    for (UserDataKind kind : toRun) {
        if (results[kind] == UserDataSyncKindResult::failed && std::find(yielded.begin(), yielded.end(), kind) == yielded.end())
            failed.push_back(kind);
    }
    if (!failed.empty())
        log(QStringLiteral("USER-DATA-SYNC: 没成 ") + joinedKinds(failed) + QStringLiteral(",下次再试")); // l10n-ignore

    // Revisions only for the account the pass began with, at the values read when it began.
    const std::optional<QString> accountAtEnd = m_currentAccount();
    if (!accountAtEnd || scopeOf(*accountAtEnd) != scope)
        co_return;
    // Loaded again because the ledger may have been saved during the waits; writing back the copy
    // from the start would undo that.
    ledger = m_store.load();
    if (ledger.account != scope)
        co_return;
    bool recorded = false;
    for (const auto &[kind, revision] : revisionAtStart) {
        // Failed kinds keep their old ledger entry, so their revision still differs and a later
        // pass picks them up again.
        if (results[kind] == UserDataSyncKindResult::synced) {
            ledger.handled[UserDataKinds::rawValue(kind)] = revision;
            recorded = true;
        }
    }
    if (recorded)
        m_store.save(ledger);
}
