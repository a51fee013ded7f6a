/*
 * Brings the local personas into line with the signed-in account: it fetches the system and custom
 * lists, uploads local personas the server lacks, saves the merged list, then fetches the preset
 * order and settles the active persona. align() runs this through one shared flight and retries if
 * it met another account's run. Requests suspend the coroutine, so the account is checked again
 * between a request and any local write after it. Failed uploads are recorded in the preferences
 * for a later run, and a failed order fetch is ignored; other failed fetches end the run.
 */
#include "personas/SoulsAlignment.h"

#include "backend/BackendClient.h"
#include "core/Async.h"
#include "core/Json.h"
#include "core/Log.h"
#include "core/VelorError.h"
#include "network/SessionKeychain.h"
#include "personas/SoulsLocalStoring.h"
#include "personas/SoulStore.h"
#include "settings/ShortSHA256Hex.h"

#include "platform/preferences/Preferences.h"

#include <QPointer>
#include <QSet>

namespace {

using Outcome = SoulsAlignment::Outcome;

// An unreadable session counts as no account, which never equals a run's account, so the run
// stops. align() reads the key itself because it also needs the error text.
std::optional<QString> accountOf(const BackendClient &backend)
{
    try {
        return SessionKeychain::accountKey(backend.sessionToken());
    } catch (...) {
        return std::nullopt;
    }
}

// The personas still to send to the account of `fingerprint`; empty for another account's record.
QStringList pendingUploads(const Preferences &defaults, const QString &fingerprint)
{
    const std::optional<QString> text = defaults.stringValue(SoulsAlignment::kPendingUploadKey);
    const std::optional<Json::Value> json = text ? Json::parse(text->toUtf8()) : std::nullopt;
    if (!json || !json->is_object())
        return {};
    try {
        // The record belongs to one account. Without this test, ids left by one account would send
        // personas to the next one signed in.
        if (Json::require<QString>(*json, "account") != fingerprint)
            return {};
        return Json::require<QStringList>(*json, "ids");
    } catch (const std::exception &) {
        return {};
    }
}

void savePendingUploads(Preferences &defaults, const QString &fingerprint, const QStringList &ids)
{
    // No ids left means no key at all, which pendingUploads() reads as an empty list. The flush
    // lets the record outlast an interrupted run.
    if (ids.isEmpty()) {
        defaults.remove(SoulsAlignment::kPendingUploadKey);
    } else {
        Json::Value list = Json::Value::array();
        for (const QString &id : ids)
            list.push_back(Json::utf8(id));
        defaults.setValue(SoulsAlignment::kPendingUploadKey,
                          QString::fromStdString(Json::Value{{"account", Json::utf8(fingerprint)}, {"ids", list}}.dump()));
    }
    defaults.flush();
}

QSet<QString> idsOf(const QList<Soul> &souls)
{
    QSet<QString> ids;
    for (const Soul &soul : souls)
        ids.insert(soul.id);
    return ids;
}

// State of one alignment, kept across its suspensions. The account is a copy fixed at the start,
// against which later checks compare.
class Run {
public:
    Run(BackendClient &backend, Preferences &defaults, SoulsLocalStoring &local, QString account)
        : m_backend(&backend), m_defaults(defaults), m_local(local), m_account(std::move(account))
    {
    }

    QCoro::Task<Outcome> operator()();

private:
    // The client is still there and the account is still signed in.
    [[nodiscard]] bool stillHere() const { return m_backend && accountOf(*m_backend) == m_account; }
    [[nodiscard]] Outcome ended(Outcome::Result result, QString message = {}) const { return {result, m_account, std::move(message)}; }
    // A failed fetch: its text, unless the account changed meanwhile.
    [[nodiscard]] Outcome fetchFailed(std::exception_ptr error) const
    {
        // Checked first, so that a request failing around a sign-out or account switch is reported
        // as that and not as a fetch error.
        if (!stillHere())
            return ended(Outcome::Result::accountChanged);
        const QString message = describeError(error);
        qCInfo(lcUserDataSync).noquote() << "USER-DATA-SYNC: souls request failed:" << message;
        return ended(Outcome::Result::failed, message);
    }

    // Becomes null if the client is destroyed during a request, which stillHere() tests. The two
    // references have no such guard: the preferences and the local store must outlive the run.
    QPointer<BackendClient> m_backend;
    Preferences &m_defaults;
    SoulsLocalStoring &m_local;
    QString m_account;
};

QCoro::Task<Outcome> Run::operator()()
{
    // The preferences records hold this short hash instead of the account key, so comparisons with
    // them use it as well.
    const QString fingerprint = shortSHA256Hex(m_account);
    const QList<Soul> localSouls = m_local.customSouls();
    // Read before the first suspension: reconcileActive() compares it with the value at the end,
    // and so notices a persona picked while the requests ran.
    const std::optional<QString> localActive = m_defaults.stringValue(SoulStore::kActiveSoulIdKey);

    QList<Soul> systemSouls;
    try {
        systemSouls = co_await m_backend->fetchSystemSouls();
    } catch (...) {
        co_return fetchFailed(std::current_exception());
    }
    if (!stillHere())
        co_return ended(Outcome::Result::accountChanged);
    // Saved at once, so the system list stays updated even if a later request fails.
    m_local.saveSystemSouls(systemSouls);

    QList<Soul> serverSouls;
    try {
        serverSouls = co_await m_backend->fetchCustomSouls();
    } catch (...) {
        co_return fetchFailed(std::current_exception());
    }
    if (!stillHere())
        co_return ended(Outcome::Result::accountChanged);

    // What goes up: every local custom persona at the account's first alignment here when the
    // server has none, else what earlier uploads left (and the server still lacks).
    const QSet<QString> onServer = idsOf(serverSouls);
    const QStringList pending = pendingUploads(m_defaults, fingerprint);
    // An empty server list is ambiguous, and the aligned-account mark decides. With local p1 and
    // p2 and no mark for this account, both are uploaded; with the mark, the server's empty list
    // stands and both are dropped locally.
    const bool firstAlignment = pending.isEmpty() && serverSouls.isEmpty() && !localSouls.isEmpty()
        && m_defaults.stringValue(SoulsAlignment::kAlignedAccountKey) != fingerprint;
    QList<Soul> toSend;
    for (const Soul &soul : localSouls) {
        // Presets are never uploaded, and ids already on the server are skipped so they are not
        // created twice.
        if (!soul.isPreset && !onServer.contains(soul.id) && (firstAlignment || pending.contains(soul.id)))
            toSend.append(soul);
    }
    QStringList unsent;
    for (const Soul &soul : toSend)
        unsent.append(soul.id);
    // Written before the first upload, so an interruption loses nothing. The second condition
    // updates an old record: if p1 was pending but is now on the server, nothing is unsent and the
    // key is removed.
    if (!unsent.isEmpty() || !pending.isEmpty())
        savePendingUploads(m_defaults, fingerprint, unsent);
    for (const Soul &soul : toSend) {
        bool sent = true;
        try {
            co_await m_backend->createSoul(soul);
        } catch (...) {
            // One failure does not stop the others; the id simply stays in the unsent list.
            sent = false;
            qCInfo(lcUserDataSync).noquote() << "USER-DATA-SYNC: souls upload failed:" << logDescription(std::current_exception());
        }
        if (!stillHere())
            co_return ended(Outcome::Result::accountChanged);
        // Recorded after each success. If p1 goes through and p2 fails, only p2 stays pending; the
        // next run finds p1 on the server, sends p2 alone and keeps both locally.
        if (sent) {
            unsent.removeOne(soul.id);
            savePendingUploads(m_defaults, fingerprint, unsent);
        }
    }

    // The first alignment keeps the local list as it was; afterwards the server's list wins, with
    // the personas just sent or still to send after it.
    QList<Soul> chosen = firstAlignment ? localSouls : serverSouls;
    if (!firstAlignment)
        chosen.append(toSend);
    m_local.saveCustomSouls(chosen);
    // The account is marked as aligned only once nothing is left to send.
    if (unsent.isEmpty()) {
        m_defaults.setValue(SoulsAlignment::kAlignedAccountKey, fingerprint);
        m_defaults.flush();
    }

    std::optional<QStringList> presetOrder;
    try {
        presetOrder = co_await m_backend->fetchPresetOrder();
    } catch (...) {
        // The order is a nicety: the alignment goes on without it.
    }
    if (!stillHere())
        co_return ended(Outcome::Result::accountChanged);
    // After a failed fetch the previously stored order stays in use.
    if (presetOrder)
        SoulStore::savePresetOrder(*presetOrder, &m_defaults);

    std::optional<QString> serverActive;
    try {
        serverActive = co_await m_backend->fetchActiveSoul();
    } catch (...) {
        co_return fetchFailed(std::current_exception());
    }
    if (!stillHere())
        co_return ended(Outcome::Result::accountChanged);

    // The system list is read back through the local store and joined with the list just saved; an
    // active id outside both counts as invalid.
    QStringList validIds;
    for (const Soul &soul : m_local.systemSouls())
        validIds.append(soul.id);
    for (const Soul &soul : chosen)
        validIds.append(soul.id);
    const SoulsLocalStoring::Reconciled reconciled = m_local.reconcileActive(serverActive, localActive, validIds);
    if (!reconciled.pushToServer)
        co_return ended(Outcome::Result::aligned);
    // The local store expresses "none" as an empty string, while the request takes an absent id.
    const std::optional<QString> active = reconciled.activeId.isEmpty() ? std::nullopt : std::optional(reconciled.activeId);
    try {
        co_await m_backend->setActiveSoul(active);
    } catch (...) {
        co_return ended(Outcome::Result::aligned); // the base stays: the next alignment decides again
    }
    if (!stillHere())
        co_return ended(Outcome::Result::accountChanged);
    // Only after the server took the id may it become the agreed base; recorded earlier, a failed
    // push would look settled.
    m_local.setActiveSyncBase(reconciled.activeId);
    co_return ended(Outcome::Result::aligned);
}

Async::SharedFlight<Outcome> &flight()
{
    // One flight for the whole process, shared by align() and isRunning().
    static Async::SharedFlight<Outcome> shared;
    return shared;
}

QCoro::Task<Outcome> runOnce(BackendClient *backend, Preferences *defaults, SoulsLocalStoring *local, QString account)
{
    // The run lives in this coroutine's frame and is awaited here. Returning its task directly
    // would destroy the object while its coroutine still used it.
    Run run(*backend, *defaults, *local, std::move(account));
    co_return co_await run();
}

} // namespace

namespace SoulsAlignment {

QCoro::Task<Outcome> align(BackendClient &backend, Preferences &defaults, SoulsLocalStoring &local)
{
    std::optional<QString> account;
    QString tokenError;
    try {
        account = SessionKeychain::accountKey(backend.sessionToken());
    } catch (...) {
        tokenError = describeError(std::current_exception());
    }
    // The message is empty when there is simply no account, and filled when reading the session
    // failed.
    if (!account)
        co_return Outcome{Outcome::Result::signedOut, std::nullopt, tokenError};
    // A flight of another account that was under way is not ours: once it ended, ours runs.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The lambda's references stay valid because this coroutine's frame lives through the
        // await.
        Outcome outcome = co_await flight().run([&] { return runOnce(&backend, &defaults, &local, *account); });
        // If B's caller joined A's flight, the outcome names A while B is still signed in, so a
        // second attempt follows. If the caller's account has gone meanwhile, the outcome is
        // returned as it is.
        if (outcome.account == account || accountOf(backend) != account)
            co_return outcome;
    }
    // Reached when both attempts ended with another account's outcome although the caller's
    // account was still signed in.
    co_return Outcome{Outcome::Result::accountChanged, account, QString()};
}

bool isRunning()
{
    return flight().isRunning();
}

} // namespace SoulsAlignment
