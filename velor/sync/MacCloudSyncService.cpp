/*
 * Runs the user-data sync through a UserDataSyncEngine and carries out the personas alignment
 * itself, step by step. Revision notifications, sign-in changes, consent and the start of use feed
 * the engine, whose handlers call the supplied owners. The souls handler leads through alignSouls
 * to alignOnce, which fetches the server's lists, merges or replaces the local ones and settles
 * the active persona. Two preference keys carry the progress of an upload from one run to the
 * next. Since the account can change during any wait, alignOnce compares it with the one it
 * started with before it stores results.
 */
#include "sync/MacCloudSyncService.h"

#include "backend/MacBackendClient.h"
#include "core/Log.h"
#include "network/SessionKeychain.h"
#include "personas/MacSoulsLocalStoring.h"
#include "sync/UserDataUseCheck.h"

#include "platform/preferences/Preferences.h"

#include <QSet>

namespace {

void logLine(const QString &line)
{
    qCInfo(lcUserDataSync).noquote() << line;
}

const QString kSettingsReason = QStringLiteral("统一入口"); // l10n-ignore

} // namespace

UserDataSyncEngine::Routine MacCloudSyncService::routine()
{
    // These kinds run on foreground and login; memories and skills wait for the consent pass,
    // which takes every listed kind.
    const std::set<UserDataKind> everyDay{UserDataKind::settings, UserDataKind::dictionary, UserDataKind::phrases,
                                          UserDataKind::knowledge, UserDataKind::souls,     UserDataKind::history};
    const auto &all = UserDataKinds::allCases();
    return {{UserDataSyncTrigger::foreground, everyDay},
            {UserDataSyncTrigger::login, everyDay},
            {UserDataSyncTrigger::consent, std::set<UserDataKind>(all.begin(), all.end())}};
}

MacCloudSyncService::MacCloudSyncService(MacCloudSyncServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
    if (m_services.runLegacyDefaultsMigration)
        m_services.runLegacyDefaultsMigration();
    m_engine = std::make_unique<UserDataSyncEngine>(
        routine(), UserDataRevs::Store{m_services.defaults}, [this] { return currentAccount(); }, &logLine);
    // Migrates first, so the consent read sees whatever the migration wrote. With no stored value
    // the answer is false.
    m_engine->isAllowed = [this] {
        if (m_services.runLegacyDefaultsMigration)
            m_services.runLegacyDefaultsMigration();
        return m_services.defaults->boolValue(kConsentKey).value_or(false);
    };
    // The handler table lives in the engine, so this must follow its creation; it precedes the
    // observer, whose notifications can start engine work.
    registerHandlers();
    const QPointer<MacCloudSyncService> self(this);
    m_revsObserver = NotificationObservation(
        NotificationCenter::defaultCenter(),
        NotificationCenter::defaultCenter().addObserver(UserDataRevs::seenNotification, this, [self](const Notification &note) {
            const std::optional<UserDataRevs> revs = UserDataRevs::fromSeenNotification(note);
            if (!revs || !self)
                return;
            Async::spawn(self->m_engine->noteSeen(*revs), "user-data revisions seen");
        }));
}

MacCloudSyncService::~MacCloudSyncService() = default;

// A token that cannot be read or turned into a key counts as signed out instead of raising an
// error in the caller.
std::optional<QString> MacCloudSyncService::currentAccount() const
{
    try {
        return SessionKeychain::accountKey(m_services.backend->sessionToken());
    } catch (...) {
        return std::nullopt;
    }
}

// An empty optional never equals a string, so signing out counts as a change of account too.
bool MacCloudSyncService::stillSignedInAs(const QString &account) const
{
    return currentAccount() == account;
}

std::optional<qint64> MacCloudSyncService::revisionOfSignedInAccount(UserDataKind kind) const
{
    const auto &latest = m_engine->latest();
    const std::optional<QString> account = currentAccount();
    // Revisions count per account: without this test a refresh could be given the number of the
    // previous account's data. The stored account is in scoped form, hence scopeOf.
    if (!latest || !account || latest->account != UserDataSyncEngine::scopeOf(*account))
        return std::nullopt;
    const auto it = latest->revs.values.find(kind);
    return it == latest->revs.values.end() ? std::nullopt : std::optional(it->second);
}

void MacCloudSyncService::registerHandlers()
{
    auto &handlers = m_engine->handlers;
    const QPointer<MacCloudSyncService> self(this);
    if (m_services.syncSettings) {
        handlers[UserDataKind::settings] = [sync = m_services.syncSettings](UserDataSyncContext) { return sync(kSettingsReason); };
    }
    if (m_services.refreshContext) {
        for (UserDataKind kind : {UserDataKind::dictionary, UserDataKind::phrases, UserDataKind::knowledge}) {
            handlers[kind] = [self, kind, refresh = m_services.refreshContext](UserDataSyncContext) -> QCoro::Task<UserDataSyncKindResult> {
                // A missing service or unknown revision gives nullopt, and the refresh still runs.
                const std::optional<qint64> revision = self ? self->revisionOfSignedInAccount(kind) : std::nullopt;
                const bool ok = co_await refresh(kind, revision);
                co_return ok ? UserDataSyncKindResult::synced : UserDataSyncKindResult::failed;
            };
        }
    }
    if (m_services.reloadMemories) {
        handlers[UserDataKind::memories] = [reload = m_services.reloadMemories](UserDataSyncContext) -> QCoro::Task<UserDataSyncKindResult> {
            co_return (co_await reload()) ? UserDataSyncKindResult::synced : UserDataSyncKindResult::failed;
        };
    }
    if (m_services.souls) {
        handlers[UserDataKind::souls] = [self](UserDataSyncContext) -> QCoro::Task<UserDataSyncKindResult> {
            if (!self)
                co_return UserDataSyncKindResult::failed;
            const bool aligned = co_await self->alignSouls();
            if (!aligned || !self)
                co_return UserDataSyncKindResult::failed;
            if (self->m_services.soulsAligned)
                self->m_services.soulsAligned();
            UserDataRevs::postDidRefresh(UserDataKind::souls);
            co_return UserDataSyncKindResult::synced;
        };
    }
    if (m_services.loadSkills) {
        handlers[UserDataKind::skills] = [load = m_services.loadSkills](UserDataSyncContext) -> QCoro::Task<UserDataSyncKindResult> {
            co_return (co_await load()) ? UserDataSyncKindResult::synced : UserDataSyncKindResult::failed;
        };
    }
    if (m_services.syncHistory) {
        handlers[UserDataKind::history] = [services = m_services](UserDataSyncContext) -> QCoro::Task<UserDataSyncKindResult> {
            // History sync being switched off is reported as skipped, so it is not mistaken for a
            // failure.
            if (!services.historyCloudSyncActive || !services.historyCloudSyncActive())
                co_return UserDataSyncKindResult::skipped;
            // The counter is the only sign of success, since syncHistory returns nothing: going
            // from 2 to 3 means synced, staying at 2 means failed.
            const int before = services.historyCompletedSyncs();
            co_await services.syncHistory();
            co_return services.historyCompletedSyncs() > before ? UserDataSyncKindResult::synced : UserDataSyncKindResult::failed;
        };
    }
}

QCoro::Task<> MacCloudSyncService::syncForAuthState(MacAuthState state)
{
    if (!state.isLoggedIn()) {
        // Signing out clears the revisions in memory and in the preferences, so the next account
        // starts without them.
        m_engine->setLatest(std::nullopt);
        if (m_services.defaults)
            m_services.defaults->remove(UserDataRevs::Store::key);
        co_return;
    }
    if (m_services.requestClipboardSync)
        m_services.requestClipboardSync();
    co_await m_engine->run(UserDataSyncTrigger::foreground);
}

QCoro::Task<> MacCloudSyncService::runConsentPass()
{
    co_await m_engine->run(UserDataSyncTrigger::consent);
}

QCoro::Task<> MacCloudSyncService::checkOnUse(QDateTime now)
{
    if (m_services.runLegacyDefaultsMigration)
        m_services.runLegacyDefaultsMigration();
    // Tested before the time limit, so a use without consent does not get as far as that check.
    if (!m_services.defaults->boolValue(kConsentKey).value_or(false))
        co_return;
    if (!shouldCheckUserDataOnUse(now.toMSecsSinceEpoch(), *m_services.defaults))
        co_return;
    logLine(QStringLiteral("USER-DATA-SYNC: 开始用了,看一眼服务器")); // l10n-ignore
    if (m_services.requestClipboardSync)
        m_services.requestClipboardSync();
    const QPointer<MacCloudSyncService> self(this);
    // The answer carries the revisions; their notification brings a dataRevs pass when a kind moved.
    if (m_services.refreshQuota)
        co_await m_services.refreshQuota();
    if (!self)
        co_return;
    // Asked after the quota refresh, so edits made during the wait are sent as well. With nothing
    // pending no localChange pass runs.
    std::set<UserDataKind> pending;
    if (m_services.contextKindsWithPendingChanges)
        pending = m_services.contextKindsWithPendingChanges();
    if (m_services.settingsNeedSync && m_services.settingsNeedSync())
        pending.insert(UserDataKind::settings);
    if (!pending.empty())
        co_await m_engine->run(UserDataSyncTrigger::localChange, pending);
}

QCoro::Task<bool> MacCloudSyncService::alignSouls()
{
    if (!m_services.souls)
        co_return false;
    co_return co_await m_alignment.run([this] { return alignOnce(); });
}

// Always returns false, so a catch block can use it as the result of the alignment. An error that
// arrives after the account changed is not recorded, because it concerns the earlier account.
bool MacCloudSyncService::requestFailed(const QString &account, std::exception_ptr error)
{
    if (!stillSignedInAs(account))
        return false;
    m_lastErrorMessage = describeError(error);
    qCInfo(lcUserDataSync).noquote() << "USER-DATA-SYNC: souls request failed:" << *m_lastErrorMessage;
    return false;
}

// The order matters: system personas, custom personas with any uploads, preset order, then the
// active persona, which is checked against the lists obtained before. Returning false midway keeps
// what was already saved.
QCoro::Task<bool> MacCloudSyncService::alignOnce()
{
    const std::optional<QString> signedIn = currentAccount();
    if (!signedIn)
        co_return false;
    const QString account = *signedIn;
    m_lastErrorMessage.reset();
    const QPointer<MacCloudSyncService> self(this);
    MacBackendClient *backend = m_services.backend;
    Preferences &defaults = *m_services.defaults;
    MacSoulsLocalStoring &local = *m_services.souls;

    // Both values are taken before the first wait and before any list is saved, so the later
    // decisions rest on the state this device had at the start.
    const QList<Soul> localSouls = local.customSouls();
    const std::optional<QString> localActive = defaults.stringValue(kActiveSoulIdKey);

    QList<Soul> systemSouls;
    try {
        systemSouls = co_await backend->fetchSystemSouls();
    } catch (...) {
        // Testing self first keeps requestFailed from running on a destroyed service; the result
        // is false either way.
        co_return self && requestFailed(account, std::current_exception());
    }
    if (!self || !stillSignedInAs(account))
        co_return false;
    // Saved at once, so the system list is up to date even if a later request fails.
    local.saveSystemSouls(systemSouls);

    QList<Soul> serverSouls;
    try {
        serverSouls = co_await backend->fetchCustomSouls();
    } catch (...) {
        co_return self && requestFailed(account, std::current_exception());
    }
    if (!self || !stillSignedInAs(account))
        co_return false;

    const QString scope = UserDataSyncEngine::scopeOf(account);
    // The marker means an earlier upload for this account did not finish. The server then holds
    // only part of the personas, and taking its list as complete would drop the rest here.
    const bool uploadUnfinished = defaults.stringValue(kSoulsUploadingAccountKey) == scope;
    // An empty server list is ambiguous. If this account was never aligned here, the local
    // personas have yet to go up; if it was, the server's empty list is taken over and the local
    // one is emptied.
    const bool firstAlignmentHere = serverSouls.isEmpty() && !localSouls.isEmpty()
        && defaults.stringValue(kSoulsAlignedAccountKey) != scope;
    QList<Soul> chosen;
    if (uploadUnfinished || firstAlignmentHere) {
        // The local personas go up; none is dropped here until every one of them is on the server.
        QSet<QString> onServer;
        for (const Soul &soul : serverSouls)
            onServer.insert(soul.id);
        // Presets are not uploaded, and neither is a persona whose id the server has, so a
        // repeated run does not create it twice.
        QList<Soul> missing;
        for (const Soul &soul : localSouls) {
            if (!soul.isPreset && !onServer.contains(soul.id))
                missing.append(soul);
        }
        // Set before the first upload, so an interruption at any later point leaves the marker for
        // the next run. With A and B uploaded and C failed, that run finds only C missing.
        if (!missing.isEmpty())
            defaults.setValue(kSoulsUploadingAccountKey, scope);
        bool everyUploadSucceeded = true;
        for (const Soul &soul : missing) {
            if (!stillSignedInAs(account))
                co_return false;
            try {
                co_await backend->createSoul(soul);
            } catch (...) {
                // One failed upload does not stop the others; it only keeps the marker in place,
                // so the failed persona is tried again next time.
                everyUploadSucceeded = false;
                qCInfo(lcUserDataSync).noquote() << "USER-DATA-SYNC: souls upload failed:" << describeError(std::current_exception());
            }
            if (!self || !stillSignedInAs(account))
                co_return false;
        }
        // Local personas come first and win over a server copy with the same id; those only on the
        // server are appended. Local A, B and server B, C give A, B, C.
        chosen = localSouls;
        QSet<QString> kept;
        for (const Soul &soul : localSouls)
            kept.insert(soul.id);
        for (const Soul &soul : serverSouls) {
            if (!kept.contains(soul.id))
                chosen.append(soul);
        }
        local.saveCustomSouls(chosen);
        // Also true when nothing was missing, which clears a marker left by an earlier run. After
        // a failure neither key changes, so the next run takes this branch again.
        if (everyUploadSucceeded) {
            defaults.setValue(kSoulsAlignedAccountKey, scope);
            defaults.remove(kSoulsUploadingAccountKey);
        }
    } else {
        // With no upload open the server's list replaces the local one, so personas deleted on the
        // server disappear here too.
        chosen = serverSouls;
        local.saveCustomSouls(chosen);
        defaults.setValue(kSoulsAlignedAccountKey, scope);
    }

    std::optional<QStringList> presetOrder;
    try {
        presetOrder = co_await backend->fetchPresetOrder();
    } catch (...) {
        // The order is a nicety: the alignment goes on without it.
    }
    if (!self)
        co_return false;
    // After a failed fetch the stored order stays as it was. An order that did arrive is saved as
    // the text of a JSON array of ids.
    if (presetOrder) {
        if (!stillSignedInAs(account))
            co_return false;
        Json::Value ids = Json::Value::array();
        for (const QString &id : *presetOrder)
            ids.push_back(id.toStdString());
        defaults.setValue(kPresetOrderKey, QString::fromStdString(ids.dump()));
    }

    if (!stillSignedInAs(account))
        co_return false;
    std::optional<QString> serverActive;
    try {
        serverActive = co_await backend->fetchActiveSoul();
    } catch (...) {
        co_return self && requestFailed(account, std::current_exception());
    }
    if (!self || !stillSignedInAs(account))
        co_return false;

    // Built from the lists this run ended up with, so the active persona is judged against what is
    // now stored, including personas just merged.
    QStringList validIds;
    for (const Soul &soul : systemSouls)
        validIds.append(soul.id);
    for (const Soul &soul : chosen)
        validIds.append(soul.id);
    const MacSoulsLocalStoring::Reconciled reconciled = local.reconcileActive(serverActive, localActive, validIds);
    if (!reconciled.pushToServer)
        co_return true;
    try {
        co_await backend->setActiveSoul(reconciled.activeId);
    } catch (...) {
        // The lists are already aligned, so this counts as success. The sync base is left alone.
        co_return true; // the next alignment pushes again
    }
    if (!self || !stillSignedInAs(account))
        co_return false;
    // Recorded only after the server accepted the choice, so the base does not claim an agreement
    // that was never reached.
    local.setActiveSyncBase(reconciled.activeId);
    co_return true;
}
