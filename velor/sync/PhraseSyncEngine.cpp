/*
 * Brings the local phrase list and the server's together in passes that run one after another. A
 * pass scopes the stored outbox to the current account, merges both lists if that has not been
 * done yet, pushes the pending edits, and writes the server's list locally with the remaining
 * edits replayed on top. New edits or another account can arrive during any co_await, so the
 * outbox is loaded again after a wait and saved before the next; a copy held across one would
 * overwrite them.
 */
#include "sync/PhraseSyncEngine.h"

#include "core/VelorError.h"
#include "sync/PhrasePushError.h"
#include "sync/PhraseReconcile.h"

namespace {

const QString kFetchFailed = QStringLiteral("PHRASES-SYNC: 拉取没成,下次再试"); // l10n-ignore: a log line

} // namespace

PhraseSyncEngine::PhraseSyncEngine(PhraseOutboxStore outbox, PhraseSyncAdapters adapters)
    : m_outbox(outbox), m_adapters(std::move(adapters))
{
}

PhraseSyncEngineFactory PhraseSyncEngine::factory(Preferences *defaults)
{
    // The raw pointer is captured, so the preferences must outlive the factory and the engines
    // made by it.
    return [defaults](PhraseSyncAdapters adapters) {
        return std::make_shared<PhraseSyncEngine>(PhraseOutboxStore(defaults), std::move(adapters));
    };
}

void PhraseSyncEngine::log(const QString &line) const
{
    if (m_adapters.log)
        m_adapters.log(line);
}

QCoro::Task<bool> PhraseSyncEngine::sync()
{
    // Holds the engine alive while this coroutine is suspended, even if the caller lets go of it.
    const std::shared_ptr<PhraseSyncEngine> self = shared_from_this();
    // A waiting pass has read nothing yet, so it will cover this caller's edits as well. With
    // calls A, B and C in quick succession, A runs, B waits for A, and C shares B's result.
    if (m_waiting.isValid()) {
        const SharedTask<bool> queued = m_waiting;
        co_return co_await queued.value();
    }
    const SharedTask<bool> previous = m_tail;
    auto [task, promise] = SharedTask<bool>::create();
    // Recorded before the pass's body can run: a caller arriving while it waits joins it, and the
    // body starts at once when nothing runs before it.
    if (previous.isValid())
        m_waiting = task;
    m_tail = task;
    SharedTask<bool>::fulfil(promise, queuedPass(previous));
    co_return co_await task.value();
}

QCoro::Task<bool> PhraseSyncEngine::queuedPass(SharedTask<bool> previous)
{
    const std::shared_ptr<PhraseSyncEngine> self = shared_from_this();
    if (previous.isValid())
        co_await previous.completion();
    // Cleared before the pass reads anything: a caller arriving from here on needs a pass of its
    // own.
    m_waiting = {};
    bool result = false;
    try {
        result = co_await runPass();
    } catch (...) {
        // The transport's failures are handled inside the pass; anything else ends it unfinished.
        result = false;
    }
    co_return result;
}

// Checks both the account in use and the one the stored outbox is scoped to. The tag is taken by
// value because a reference could dangle across the wait.
QCoro::Task<bool> PhraseSyncEngine::isStillCurrent(QString account)
{
    const std::optional<QString> tag = co_await m_adapters.currentAccountTag();
    if (!tag || *tag != account)
        co_return false;
    co_return m_outbox.load().account == account;
}

QCoro::Task<bool> PhraseSyncEngine::runPass()
{
    ++m_runCount;
    const std::optional<QString> tag = co_await m_adapters.currentAccountTag();
    if (!tag)
        co_return false;
    const QString account = *tag;

    PhraseOutbox outbox = m_outbox.load();
    const bool hadAccount = outbox.account.has_value();
    if (outbox.bind(account)) {
        m_outbox.save(outbox);
        if (hadAccount)
            log(QStringLiteral("PHRASES-SYNC: 换了账号,清空待发")); // l10n-ignore: a log line
    }

    Outcome outcome;
    bool serverListAtHand = false;
    QList<PhraseItem> serverItems;
    if (outbox.adopted) {
        outcome = co_await pushPending(account);
    } else {
        const std::optional<PhraseServerList> list = co_await fetchServerList(account);
        if (!list)
            co_return false;
        const QList<PhraseItem> localItems = m_adapters.read();
        serverItems = phraseItems(list->items, localItems);
        serverListAtHand = true;

        // Loaded again, as edits may have been recorded during the fetch.
        outbox = m_outbox.load();
        QList<PhraseMutation> sealed;
        for (const PhraseMutation &mutation : outbox.sealed) {
            const QList<PhraseOp> ops = remapPhraseOps(mutation.ops, localItems, serverItems);
            if (ops.isEmpty())
                continue;
            // An unchanged mutation keeps its id, since an earlier push may have reached the
            // server. Changed operations are a different mutation and need a new one.
            if (ops == mutation.ops)
                sealed.append(mutation);
            else
                sealed.append({PhraseOutbox::newMutationId(), ops});
        }
        outbox.sealed = sealed;
        outbox.open = remapPhraseOps(outbox.open, localItems, serverItems);

        // A list without "rev" leaves `adopted` false, so this branch runs on each pass. The
        // top-up must still happen just once, or a phrase deleted on another device would be
        // uploaded again every time.
        const bool legacy = !list->rev.has_value();
        const bool legacyDone = legacy && outbox.legacyToppedUp;
        qsizetype toppedUp = 0;
        if (!outbox.localIsForeign && !legacyDone) {
            const QList<PhraseOp> ups = topUpPhraseOps(localItems, serverItems, outbox.pendingOps());
            // In front, so that edits already pending are replayed after the phrases they may
            // refer to.
            outbox.prepend(ups, kMutationLimit);
            toppedUp = ups.size();
        }
        if (!legacyDone) {
            if (legacy)
                outbox.legacyToppedUp = true;
            else
                outbox.adopted = true;
        }
        outbox.localIsForeign = false;
        // Saved before the local list is replaced, so the topped-up phrases are already recorded
        // as pending.
        m_outbox.save(outbox);
        const QList<PhraseOp> pending = outbox.pendingOps();
        m_adapters.write(applyPhraseOps(pending, serverItems));

        if (legacy) {
            outcome = co_await pushWholeList(account);
        } else {
            log(QStringLiteral("PHRASES-SYNC: 首次按条同步,服务器 %1 条,本机补上去 %2 条,待发 %3 步") // l10n-ignore: a log line
                    .arg(serverItems.size())
                    .arg(toppedUp)
                    .arg(pending.size()));
            outcome = co_await pushPending(account);
        }
    }

    if (outcome.stale)
        co_return false;
    // A list fetched earlier in this pass is reused unless a push has changed the server since.
    if (!serverListAtHand || outcome.pushed) {
        const std::optional<PhraseServerList> list = co_await fetchServerList(account);
        if (!list)
            co_return false;
        serverItems = phraseItems(list->items, m_adapters.read());
    }
    outbox = m_outbox.load();
    if (outbox.account != account)
        co_return false;
    m_adapters.write(applyPhraseOps(outbox.pendingOps(), serverItems));
    co_return outcome.drained;
}

QCoro::Task<std::optional<PhraseServerList>> PhraseSyncEngine::fetchServerList(QString account)
{
    std::optional<PhraseServerList> list;
    try {
        list = co_await m_adapters.fetch();
    } catch (...) {
    }
    if (!list) {
        log(kFetchFailed);
        co_return std::nullopt;
    }
    // An answer that arrives after an account change must not be merged into the other account's
    // list.
    if (!co_await isStillCurrent(account))
        co_return std::nullopt;
    co_return list;
}

QCoro::Task<PhraseSyncEngine::Outcome> PhraseSyncEngine::pushPending(QString account)
{
    Outcome outcome;
    for (int pushes = 1;; ++pushes) {
        PhraseOutbox outbox = m_outbox.load();
        if (outbox.account != account) {
            outcome.stale = true;
            co_return outcome;
        }
        const std::optional<PhraseMutation> mutation = outbox.nextMutation(kMutationLimit);
        if (!mutation) {
            outcome.drained = true;
            co_return outcome;
        }
        // The sealed id is stored before sending: if the program ends before the answer comes, the
        // next attempt repeats the same mutation under the same id.
        m_outbox.save(outbox);

        // Errors are carried out of the handlers because co_await is not allowed inside a catch
        // block.
        std::optional<PhrasePushError> pushError;
        std::exception_ptr otherError;
        try {
            (void)co_await m_adapters.push(*mutation);
        } catch (const PhrasePushError &error) {
            pushError = error;
        } catch (...) {
            otherError = std::current_exception();
        }

        if (!pushError && !otherError) {
            // After an account change the stored outbox is no longer this pass's to edit, although
            // the push itself went through.
            if (!co_await isStillCurrent(account)) {
                outcome.stale = true;
                outcome.pushed = true;
                co_return outcome;
            }
            outbox = m_outbox.load();
            outbox.removeFirst(mutation->mutationId);
            m_outbox.save(outbox);
            outcome.pushed = true;
        } else if (pushError && pushError->kind() == PhrasePushError::Kind::rejected) {
            outbox = m_outbox.load();
            // A refused batch is split to find the operation at fault. If the second of three is
            // bad, the following rounds push the first, drop the second and push the third.
            if (mutation->ops.size() < 2) {
                log(QStringLiteral("PHRASES-SYNC: 一步被拒(%1),丢掉").arg(pushError->text())); // l10n-ignore: a log line
                outbox.drop(mutation->mutationId);
            } else {
                log(QStringLiteral("PHRASES-SYNC: 一批 %1 步被拒(%2),拆开逐条推").arg(mutation->ops.size()).arg(pushError->text())); // l10n-ignore: a log line
                outbox.split(mutation->mutationId);
            }
            m_outbox.save(outbox);
        } else if (pushError && pushError->kind() == PhrasePushError::Kind::conflict) {
            log(QStringLiteral("PHRASES-SYNC: 操作号冲突,换一个再推")); // l10n-ignore: a log line
            outbox = m_outbox.load();
            // The next round sends the same operations under the new id; the round limit below
            // also bounds repeated conflicts.
            outbox.renewMutationId(mutation->mutationId);
            m_outbox.save(outbox);
        } else if (pushError && pushError->kind() == PhrasePushError::Kind::unsupported) {
            log(QStringLiteral("PHRASES-SYNC: 服务器还没有按条同步的接口,整列推")); // l10n-ignore: a log line
            const Outcome whole = co_await pushWholeList(account);
            co_return Outcome{whole.drained, outcome.pushed || whole.pushed, whole.stale};
        } else {
            const QString description = pushError ? QString::fromUtf8(pushError->what()) : describeError(otherError);
            log(QStringLiteral("PHRASES-SYNC: 推送没成,留着下次重发(%1)").arg(description)); // l10n-ignore: a log line
            // The mutation stays first in the outbox, and `drained` stays false.
            co_return outcome;
        }

        // Refused and conflicting rounds count as well. The last one may have emptied the outbox,
        // so that is checked before returning.
        if (pushes >= kPushesPerPass) {
            outcome.drained = !m_outbox.load().hasPendingChanges();
            co_return outcome;
        }
    }
}

QCoro::Task<PhraseSyncEngine::Outcome> PhraseSyncEngine::pushWholeList(QString account)
{
    PhraseOutbox outbox = m_outbox.load();
    // The values are drained, pushed and stale, in that order.
    if (outbox.account != account)
        co_return Outcome{false, false, true};
    if (!outbox.hasPendingChanges())
        co_return Outcome{true, false, false};

    // The pending edits are applied to a fresh server list rather than to the local one, so
    // changes made elsewhere since the last pass are not overwritten by old local data.
    std::optional<PhraseServerList> list;
    try {
        list = co_await m_adapters.fetch();
    } catch (...) {
    }
    if (!list)
        co_return Outcome{};
    if (!co_await isStillCurrent(account))
        co_return Outcome{false, false, true};

    outbox = m_outbox.load();
    // Sealing marks exactly which edits the uploaded list contains. Edits recorded during the
    // upload go to `open` and are kept when these ids are removed. On failure the sealed mutations
    // stay for the next attempt.
    const QStringList ids = outbox.sealAll(kMutationLimit);
    m_outbox.save(outbox);
    const QList<PhraseItem> full = applyPhraseOps(outbox.pendingOps(), phraseItems(list->items, m_adapters.read()));

    std::exception_ptr putError;
    try {
        co_await m_adapters.putLegacy(full);
    } catch (...) {
        putError = std::current_exception();
    }
    if (putError) {
        log(QStringLiteral("PHRASES-SYNC: 整列推没成,留着下次重发(%1)").arg(logDescription(putError))); // l10n-ignore: a log line
        co_return Outcome{};
    }
    if (!co_await isStillCurrent(account))
        co_return Outcome{false, true, true};

    outbox = m_outbox.load();
    for (const QString &id : ids)
        outbox.removeFirst(id);
    m_outbox.save(outbox);
    // Edits that arrived during the upload make this report not drained.
    co_return Outcome{!outbox.hasPendingChanges(), true, false};
}
