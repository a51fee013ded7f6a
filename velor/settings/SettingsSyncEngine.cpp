/*
 * Brings local settings and the server's list into agreement, one run at a time: send an
 * unanswered batch again, fetch the list, let reconcile() decide per setting, then push what
 * changed locally. The ledger carries one account's state between runs: the value last agreed for
 * a setting (base) and the batch still without an answer (pending). One Run object passes from
 * run() through merge() and push(). Account and permission can change during a co_await, so
 * isStillCurrent() is asked before an answer is recorded. fingerprint() works out from the
 * adapters and the ledger alone what is waiting to be synchronised.
 */
#include "settings/SettingsSyncEngine.h"

#include "core/VelorError.h"
#include "settings/SettingsSyncTransportError.h"
#include "settings/ShortSHA256Hex.h"

#include <map>

// The state of one run, shared by its steps.
struct SettingsSyncEngine::Run {
    qint64 version = 0;    // the permission number taken at the start
    QString accountHash;   // shortSHA256Hex of the run's account key
    // Called again after each wait, because the session may by then belong to another account.
    CurrentAccount currentAccount;
    SettingsSyncLedger ledger; // loaded once; saved only at the documented points
    // Adapter id to the value read before the fetch; reconcile() takes a difference from it as a
    // local change.
    std::map<QString, SettingValue> snapshot;
};

namespace {

// Clears the engine's running flag however the run ends.
class RunningFlag {
public:
    // Construct it only after the busy check: the destructor clears the flag whoever set it. As a
    // local of the run() coroutine it lives across the co_awaits and is destroyed at any
    // co_return.
    explicit RunningFlag(bool &flag) : m_flag(flag) { m_flag = true; }
    ~RunningFlag() { m_flag = false; }
    RunningFlag(const RunningFlag &) = delete;
    RunningFlag &operator=(const RunningFlag &) = delete;

private:
    bool &m_flag;
};

// Rethrows to get the typed error back; any other exception gives none. The pointer must not be
// null, as rethrowing a null one is undefined, so callers use it only after an await that threw.
std::optional<SettingsSyncTransportError> transportError(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SettingsSyncTransportError &transport) {
        return transport;
    } catch (...) {
        return std::nullopt;
    }
}

bool isKind(const std::optional<SettingsSyncTransportError> &error, SettingsSyncTransportError::Kind kind)
{
    return error && error->kind() == kind;
}

// The server refused the batch itself: computing it again is the only way forward.
bool isRefusal(const std::optional<SettingsSyncTransportError> &error)
{
    return isKind(error, SettingsSyncTransportError::Kind::badRequest)
        || isKind(error, SettingsSyncTransportError::Kind::mutationConflict);
}

} // namespace

SettingsSyncEngine::SettingsSyncEngine(QString platform, QList<SettingsLocalAdapter> adapters,
                                       QHash<QString, SettingDefinition> definitions, SettingsSyncLedgerStore store,
                                       Transport transport, PermissionVersion permissionVersion, Hooks hooks)
    : m_platform(std::move(platform))
    , m_adapters(std::move(adapters))
    , m_definitions(std::move(definitions))
    , m_store(store)
    , m_transport(std::move(transport))
    , m_permissionVersion(std::move(permissionVersion))
    , m_hooks(std::move(hooks))
{
}

std::optional<qint64> SettingsSyncEngine::currentPermission() const
{
    // Without a permission function there is no permission, so run() ends before touching the
    // ledger.
    return m_permissionVersion ? m_permissionVersion() : std::nullopt;
}

bool SettingsSyncEngine::isStillCurrent(const Run &state) const
{
    // The session must still be the run's account, and sync still permitted with the same number.
    const auto permission = currentPermission();
    // The number has to match, not merely exist: permission given anew under another number ends
    // the old run too.
    if (!permission || *permission != state.version)
        return false;
    std::optional<QString> key;
    try {
        key = state.currentAccount ? state.currentAccount() : std::nullopt;
    } catch (...) {
        key.reset(); // a session that cannot be read is no account
    }
    return key && shortSHA256Hex(*key) == state.accountHash;
}

void SettingsSyncEngine::log(const QString &line) const
{
    if (m_hooks.log)
        m_hooks.log(line);
}

QString SettingsSyncEngine::formatKeys(const QStringList &keys)
{
    // The keys a and b become ["a", "b"]; an empty list becomes [].
    QStringList quoted;
    quoted.reserve(keys.size());
    for (const QString &key : keys)
        quoted.append(QLatin1Char('"') + key + QLatin1Char('"'));
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString SettingsSyncEngine::describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SettingsSyncTransportError &transport) {
        return transport.description();
    } catch (...) {
        return describeError(error);
    }
}

// Decides from values alone, without side effects. With base 1: local 2 and server 3 push 2; local
// 2 and server 2 only record the agreement; local 1 and server 3 adopt 3. Without a base, a local
// value unchanged since the snapshot does not count as changed, so on first contact an existing
// server value wins.
SettingsSyncEngine::Decision SettingsSyncEngine::reconcile(const Sides &sides)
{
    // Changed while the server was asked, or changed since the last agreement.
    const bool localChanged = sides.local != sides.snapshot || (sides.base && sides.local != *sides.base);
    if (localChanged) {
        // An unusable server value leaves incoming empty, which equals no local value, so a local
        // change is then pushed.
        if (sides.hasServerItem && sides.incoming == sides.local)
            return Decision::recordServer;
        return Decision::push;
    }
    // Only a setting that was never agreed and was explicitly moved off its default is worth
    // sending; otherwise the local value becomes the base.
    if (!sides.hasServerItem)
        return !sides.base && sides.differsFromDefault ? Decision::push : Decision::recordLocal;
    // The server has an item this client cannot use; value and base both stay untouched.
    if (!sides.incoming)
        return Decision::nothing;
    if (*sides.incoming == sides.local)
        return Decision::recordServer;
    return Decision::adopt;
}

QCoro::Task<SettingsSyncEngine::Outcome> SettingsSyncEngine::run(QString account, CurrentAccount currentAccount)
{
    const std::optional<qint64> version = currentPermission();
    if (!version)
        co_return Outcome::notPermitted();
    // Nothing suspends between this check and setting the flag below, so a second call on the same
    // thread cannot slip in between.
    if (m_isRunning)
        co_return Outcome::busy();
    const RunningFlag running(m_isRunning);

    // Shared ownership, because merge() and push() are coroutines of their own and hold the state
    // in their frames.
    auto state = std::make_shared<Run>();
    state->version = *version;
    state->accountHash = shortSHA256Hex(account);
    state->currentAccount = std::move(currentAccount);

    // The ledger belongs to one account; another account's agreement (and its unsent batch) is
    // worth nothing here.
    state->ledger = m_store.load();
    if (state->ledger.account && *state->ledger.account != state->accountHash)
        log(QStringLiteral("SETTINGS-SYNC: 换了账号,清空对齐记录")); // l10n-ignore
    // Also true for a ledger without an account, which is claimed here without the log line above.
    if (state->ledger.account != state->accountHash) {
        state->ledger = SettingsSyncLedger{};
        state->ledger.account = state->accountHash;
        m_store.save(state->ledger);
    }

    // A batch whose answer never arrived goes out again before anything else.
    if (state->ledger.pending) {
        // A copy, so that the id, changes and keys stay usable below whatever recordPush() does to
        // the ledger. It goes out under its original mutationId.
        const SettingsMutation pending = *state->ledger.pending;
        std::optional<SettingsPushResult> result;
        std::exception_ptr error;
        try {
            result = co_await m_transport.push(pending);
        } catch (...) {
            error = std::current_exception();
        }
        if (result) {
            // Leaving here saves nothing, so the stored ledger still holds the batch.
            if (!isStillCurrent(*state))
                co_return Outcome::interrupted();
            state->ledger.recordPush(pending.mutationId, pending.changes, *result);
            m_store.save(state->ledger);
            log(QStringLiteral("SETTINGS-SYNC: 补推成功 ") + formatKeys(pending.keys())); // l10n-ignore
        } else {
            const auto transport = transportError(error);
            if (isRefusal(transport)) {
                log(QStringLiteral("SETTINGS-SYNC: 补推被拒(") + transport->description() // l10n-ignore
                    + QStringLiteral("),丢掉这一包重算")); // l10n-ignore
                // The run goes on after this: the fetch and merge below compute the changes afresh
                // from the current values.
                state->ledger.pending.reset();
                m_store.save(state->ledger);
            } else if (isKind(transport, SettingsSyncTransportError::Kind::featureOff)) {
                co_return Outcome::notPermitted();
            } else {
                // The batch stays stored and the run stops before fetching, so nothing newer
                // overtakes it.
                co_return Outcome::failed(QStringLiteral("pending: ") + describe(error));
            }
        }
    }

    // What the settings are before the server is asked: a value that differs after the fetch was
    // changed meanwhile.
    for (const SettingsLocalAdapter &adapter : m_adapters)
        state->snapshot.insert_or_assign(adapter.id, adapter.read().value);

    // Sending the pending batch may have suspended, so permission is compared again. An absent
    // permission is unequal to any number and ends the run as well.
    if (currentPermission() != state->version)
        co_return Outcome::notPermitted();

    std::optional<SettingsServerList> list;
    std::exception_ptr fetchError;
    try {
        list = co_await m_transport.fetch();
    } catch (...) {
        fetchError = std::current_exception();
    }
    // No list means that the await threw, so fetchError is set.
    if (!list) {
        if (isKind(transportError(fetchError), SettingsSyncTransportError::Kind::featureOff))
            co_return Outcome::notPermitted();
        co_return Outcome::failed(QStringLiteral("fetch: ") + describe(fetchError));
    }
    if (!isStillCurrent(*state))
        co_return Outcome::interrupted();

    MergeResult merged = co_await merge(state, std::move(*list));
    if (merged.interrupted)
        co_return Outcome::interrupted();
    // Everything agrees or was adopted; push() is skipped, so no empty batch is stored or sent.
    if (merged.changes.isEmpty())
        co_return Outcome::synced(merged.adopted, {});
    co_return co_await push(state, std::move(merged.changes), std::move(merged.adopted));
}

// Goes through the adapters in order, applies server values at once and collects local ones for
// push(). The ledger is saved only at the end. If a run is interrupted after adopting 3 over base
// 1, the next one finds local 3, base 1 and, if unchanged, server 3, and simply records the
// agreement.
QCoro::Task<SettingsSyncEngine::MergeResult> SettingsSyncEngine::merge(std::shared_ptr<Run> state, SettingsServerList list)
{
    MergeResult result;
    std::map<QString, SettingsServerItem> serverItems;
    for (const SettingsServerItem &item : list.items)
        serverItems.emplace(item.key, item); // the first item of a key wins

    for (const SettingsLocalAdapter &adapter : m_adapters) {
        // A setting without a definition has no default and no validity check, so it is neither
        // pushed nor adopted.
        const auto definitionIt = m_definitions.constFind(adapter.id);
        if (definitionIt == m_definitions.constEnd())
            continue;
        const SettingDefinition &definition = *definitionIt;
        const QString &id = adapter.id;

        // Server side: null stands for the default; a value this client cannot read has none.
        const auto itemIt = serverItems.find(id);
        const bool hasServerItem = itemIt != serverItems.end();
        // The server's value before projection. It is what the base stores; projection happens
        // whenever the base is compared.
        std::optional<SettingValue> effective;
        if (hasServerItem) {
            const auto &wire = itemIt->second.value;
            if (wire.kind == SettingsServerItem::WireValue::Kind::value)
                effective = wire.value;
            else if (wire.kind == SettingsServerItem::WireValue::Kind::null)
                effective = definition.defaultValue();
        }
        // Set only from effective, so wherever incoming holds a value, effective does too; the
        // dereferences of effective below rely on this.
        std::optional<SettingValue> incoming;
        if (effective && definition.accepts(*effective) && adapter.acceptsHere(*effective))
            incoming = adapter.project(*effective);

        const auto baseIt = state->ledger.base.find(id);
        const std::optional<SettingValue> baseEntry =
            baseIt == state->ledger.base.end() ? std::nullopt : std::optional<SettingValue>(baseIt->second);

        // Lives in the coroutine frame, so local still means the value from before the question
        // once the user has answered.
        const SettingsLocalAdapter::Reading reading = adapter.read();
        const SettingValue &local = reading.value;
        const bool differsFromDefault = reading.isExplicit && local != adapter.project(definition.defaultValue());
        const bool treatedUnset = adapter.implicitWhenUnset && !reading.isExplicit;

        // Starts with base and snapshot equal to local, which makes the setting look unchanged.
        // For one treated as unset this stays so: its implicit value is not pushed by reconcile(),
        // and a differing usable server value is adopted.
        Sides sides{local, local, local, hasServerItem, incoming, differsFromDefault};
        if (!treatedUnset) {
            sides.base = baseEntry ? std::optional<SettingValue>(adapter.project(*baseEntry)) : std::nullopt;
            const auto snapshotIt = state->snapshot.find(id);
            if (snapshotIt != state->snapshot.end())
                sides.snapshot = snapshotIt->second;
        }

        // Only collects; nothing is sent before push(). The server's value goes along so that the
        // adapter can combine both.
        const auto pushValue = [&](const SettingValue &value) {
            result.changes.append({id, adapter.mergeForPush(value, effective)});
        };
        // Writes first, so that didAdopt runs with the new value already in place; the hook
        // receives the old and the new one.
        const auto adopt = [&] {
            adapter.write(*incoming);
            state->ledger.base.insert_or_assign(id, *effective);
            result.adopted.append(id);
            if (m_hooks.didAdopt)
                m_hooks.didAdopt(id, definition.apply, local, *incoming);
        };

        switch (reconcile(sides)) {
        case Decision::push:
            // The base is left alone, since the server has not yet answered for this value.
            pushValue(local);
            break;
        case Decision::recordServer:
            state->ledger.base.insert_or_assign(id, *effective);
            break;
        case Decision::recordLocal:
            state->ledger.base.insert_or_assign(id, local);
            break;
        case Decision::nothing:
            break;
        case Decision::adopt:
            if (!adapter.needsConfirm(local, *incoming)) {
                adopt();
                break;
            }
            {
                // Three outcomes: yes adopts, no pushes the local value so that the server follows
                // the user, and none (also when no hook is set) changes nothing, so the question
                // comes up again in a later run.
                std::optional<bool> answer;
                if (m_hooks.confirmAdopt)
                    answer = co_await m_hooks.confirmAdopt(id, local, *incoming);
                if (!isStillCurrent(*state)) {
                    result.interrupted = true;
                    co_return result;
                }
                // The user may have changed the setting while being asked; that change wins.
                const SettingValue now = adapter.read().value;
                // With local 30 and incoming 7: still 30 follows the answer; 7 by now only records
                // the agreement; 90 by now is pushed, whatever the answer was.
                if (now == local) {
                    if (!answer)
                        log(QStringLiteral("SETTINGS-SYNC: ") + id + QStringLiteral(" 要先问,现在问不了,下次再说")); // l10n-ignore
                    else if (*answer)
                        adopt();
                    else
                        pushValue(local);
                } else if (now == *incoming) {
                    state->ledger.base.insert_or_assign(id, *effective);
                } else {
                    pushValue(now);
                }
            }
            break;
        }
    }

    // The revision does not go backwards: a stored 12 and a list at 9 keep 12; a ledger without
    // one starts from 0.
    state->ledger.rev = std::max(state->ledger.rev.value_or(0), list.rev);
    m_store.save(state->ledger);
    if (!result.adopted.isEmpty())
        log(QStringLiteral("SETTINGS-SYNC: 采用了 ") + formatKeys(result.adopted)); // l10n-ignore
    // Called after the ledger is saved, and also when nothing was adopted; an interrupted merge
    // does not get here.
    if (m_hooks.didFinishMerging)
        m_hooks.didFinishMerging(result.adopted);
    co_return result;
}

QCoro::Task<SettingsSyncEngine::Outcome> SettingsSyncEngine::push(std::shared_ptr<Run> state,
                                                                  QList<SettingsMutation::Change> changes,
                                                                  QStringList adopted)
{
    // The merge may have waited a long time for the user, so permission is checked once more
    // before anything is stored or sent.
    if (currentPermission() != state->version)
        co_return Outcome::notPermitted();

    // The rest wait for a later run: they have no base entry yet and come up again.
    const SettingsMutation mutation = SettingsMutation::make(changes.mid(0, kMaxChangesPerPush));
    // Stored before sending: if the process ends or the answer is lost, the next run finds the
    // same batch with the same mutationId and sends it again.
    state->ledger.pending = mutation;
    m_store.save(state->ledger);

    std::optional<SettingsPushResult> result;
    std::exception_ptr error;
    try {
        result = co_await m_transport.push(mutation);
    } catch (...) {
        error = std::current_exception();
    }
    if (result) {
        // The answer goes unrecorded, and the batch stays pending in the stored ledger.
        if (!isStillCurrent(*state))
            co_return Outcome::interrupted();
        state->ledger.recordPush(mutation.mutationId, mutation.changes, *result);
        m_store.save(state->ledger);
        if (!result->rejected.isEmpty())
            log(QStringLiteral("SETTINGS-SYNC: 服务器拒了 ") + formatKeys(result->rejectedKeys())); // l10n-ignore
        log(QStringLiteral("SETTINGS-SYNC: 推上去 ") + formatKeys(mutation.keys())); // l10n-ignore
        // The pushed keys are those of the whole batch, including any the server rejected.
        co_return Outcome::synced(std::move(adopted), mutation.keys());
    }

    const auto transport = transportError(error);
    if (isKind(transport, SettingsSyncTransportError::Kind::featureOff)) {
        // Only the batch is dropped. The local settings keep their values, so a later run can
        // compute the changes again.
        state->ledger.pending.reset();
        m_store.save(state->ledger);
        co_return Outcome::notPermitted();
    }
    if (isRefusal(transport)) {
        state->ledger.pending.reset();
        m_store.save(state->ledger);
    }
    // Any other failure keeps the batch: the next run sends it again first.
    co_return Outcome::failed(QStringLiteral("push: ") + describe(error));
}

// Describes what waits to be synchronised, or none if nothing does. Parts follow the adapter
// order, so the same state gives the same text, for example a=1|b=2, and a further edit gives
// another.
std::optional<QString> SettingsSyncEngine::fingerprint(const std::optional<QString> &account) const
{
    const SettingsSyncLedger ledger = m_store.load();
    // Without an account, or with another account's ledger, the base and the pending batch are
    // ignored and values are measured against the defaults.
    const bool belongs = account && ledger.account == shortSHA256Hex(*account);
    QStringList parts;
    for (const SettingsLocalAdapter &adapter : m_adapters) {
        const SettingsLocalAdapter::Reading reading = adapter.read();
        // Skipped for the same reason as in merge(): an implicit value is not a local change.
        if (adapter.implicitWhenUnset && !reading.isExplicit)
            continue;
        bool counts = false;
        const auto baseIt = ledger.base.find(adapter.id);
        if (belongs && baseIt != ledger.base.end()) {
            counts = reading.value != adapter.project(baseIt->second);
        } else if (reading.isExplicit) {
            // Without an agreed value, only an explicit one that differs from the default counts,
            // matching the first-push rule in reconcile().
            const auto definition = m_definitions.constFind(adapter.id);
            if (definition != m_definitions.constEnd())
                counts = reading.value != adapter.project(definition->defaultValue());
        }
        if (counts)
            parts.append(adapter.id + QLatin1Char('=') + QString::fromUtf8(reading.value.toJsonText()));
    }
    // An unanswered batch counts even if every value matches its base, since it still has to be
    // sent again.
    if (belongs && ledger.pending)
        parts.append(QStringLiteral("pending=") + ledger.pending->mutationId);
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QLatin1Char('|'));
}

char *toString(const SettingsSyncEngine::Outcome &outcome)
{
    using Kind = SettingsSyncEngine::Outcome::Kind;
    QString text;
    switch (outcome.kind) {
    case Kind::synced:
        // Both lists go into one arg() call, so a percent sign inside a key is not taken for a
        // placeholder.
        text = QStringLiteral("synced(adopted: %1, pushed: %2)")
                   .arg(SettingsSyncEngine::formatKeys(outcome.adopted), SettingsSyncEngine::formatKeys(outcome.pushed));
        break;
    case Kind::failed:
        text = QStringLiteral("failed(%1)").arg(outcome.failure);
        break;
    case Kind::busy:
        text = QStringLiteral("busy");
        break;
    case Kind::interrupted:
        text = QStringLiteral("interrupted");
        break;
    case Kind::notPermitted:
        text = QStringLiteral("notPermitted");
        break;
    }
    // qstrdup allocates with new[], so the caller must release the text with delete[], as Qt Test
    // does with toString results.
    return qstrdup(text.toUtf8().constData());
}

char *toString(SettingsSyncEngine::Decision decision)
{
    // Indexed by the enum's value: the order must match the declaration of Decision, and a new
    // decision needs its name here, or the index runs past the array.
    static const char *const names[] = {"push", "recordServer", "recordLocal", "nothing", "adopt"};
    return qstrdup(names[int(decision)]);
}
