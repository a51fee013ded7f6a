/*
 * Connects the owners of user data to a UserDataSyncEngine and decides when a pass starts. The
 * constructor builds the engine, registers a handler for the kinds whose owners were supplied,
 * then listens for revision notifications and hands them to the engine. Sign-in changes, consent
 * and the start of use enter through their own coroutines and lead to engine runs. During a pass
 * the handlers call the owners' functions, and come back to this service for a known revision or
 * for the personas alignment. The account is read anew from the backend's session token whenever
 * it is needed.
 */
#include "sync/CloudSyncService.h"

#include "backend/BackendClient.h"
#include "core/Log.h"
#include "network/SessionKeychain.h"
#include "personas/SoulsAlignment.h"
#include "sync/UserDataUseCheck.h"

#include "platform/preferences/Preferences.h"

namespace {

void logLine(const QString &line)
{
    // Without noquote, Qt would put the text in quotes and escape special characters.
    qCInfo(lcUserDataSync).noquote() << line;
}

const QString kSettingsReason = QStringLiteral("统一入口"); // l10n-ignore

} // namespace

UserDataSyncEngine::Routine CloudSyncService::routine()
{
    // Memories and skills are left out of the everyday set, so of these three triggers only
    // consent reaches them. A localChange pass has no entry here: checkOnUse names its kinds
    // itself.
    const std::set<UserDataKind> everyDay{UserDataKind::settings, UserDataKind::dictionary, UserDataKind::phrases,
                                          UserDataKind::knowledge, UserDataKind::souls,     UserDataKind::history};
    const auto &all = UserDataKinds::allCases();
    return {{UserDataSyncTrigger::foreground, everyDay},
            {UserDataSyncTrigger::login, everyDay},
            {UserDataSyncTrigger::consent, std::set<UserDataKind>(all.begin(), all.end())}};
}

CloudSyncService::CloudSyncService(CloudSyncServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
    // Comes before the engine is built, so the store and the consent check start from preferences
    // that are already migrated.
    if (m_services.runLegacyDefaultsMigration)
        m_services.runLegacyDefaultsMigration();
    m_engine = std::make_unique<UserDataSyncEngine>(
        routine(), UserDataRevs::Store{m_services.defaults}, [this] { return currentAccount(); }, &logLine);
    // Reads the preference at each call, so a changed consent takes effect without rebuilding the
    // engine. A missing value counts as no consent.
    m_engine->isAllowed = [this] {
        if (m_services.runLegacyDefaultsMigration)
            m_services.runLegacyDefaultsMigration();
        return m_services.defaults->boolValue(kConsentKey).value_or(false);
    };
    // Needs m_engine, and runs before the observer exists so that a revision notification finds
    // the handlers in place.
    registerHandlers();
    const QPointer<CloudSyncService> self(this);
    m_revsObserver = NotificationObservation(
        NotificationCenter::defaultCenter(),
        NotificationCenter::defaultCenter().addObserver(UserDataRevs::seenNotification, this, [self](const Notification &note) {
            const std::optional<UserDataRevs> revs = UserDataRevs::fromSeenNotification(note);
            if (!revs || !self)
                return;
            // The notification callback cannot wait for a coroutine, so the engine's work is
            // started on its own and named for Async.
            Async::spawn(self->m_engine->noteSeen(*revs), "user-data revisions seen");
        }));
}

// Members are destroyed in reverse order of declaration: the observation first, then the engine,
// then m_services, which the engine's callbacks read.
CloudSyncService::~CloudSyncService() = default;

// Any exception while reading the token or deriving the key gives no account, so callers treat an
// unreadable session like a signed-out one.
std::optional<QString> CloudSyncService::currentAccount() const
{
    try {
        return SessionKeychain::accountKey(m_services.backend->sessionToken());
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<qint64> CloudSyncService::revisionOfSignedInAccount(UserDataKind kind) const
{
    // The engine keeps the account in its scoped form, so the key must go through scopeOf before
    // the comparison. Revisions left from another account give nullopt, as does a kind the server
    // did not report.
    const auto &latest = m_engine->latest();
    const std::optional<QString> account = currentAccount();
    if (!latest || !account || latest->account != UserDataSyncEngine::scopeOf(*account))
        return std::nullopt;
    const auto it = latest->revs.values.find(kind);
    return it == latest->revs.values.end() ? std::nullopt : std::optional(it->second);
}

// Each handler is added only when the function or store it needs was supplied; the other kinds
// stay without one. Most handlers turn a plain success flag into synced or failed.
void CloudSyncService::registerHandlers()
{
    auto &handlers = m_engine->handlers;
    const QPointer<CloudSyncService> self(this);
    if (m_services.syncSettings) {
        // The settings owner already answers with a UserDataSyncKindResult, so its task is passed
        // on unchanged.
        handlers[UserDataKind::settings] = [sync = m_services.syncSettings](UserDataSyncContext) { return sync(kSettingsReason); };
    }
    if (m_services.refreshContext) {
        for (UserDataKind kind : {UserDataKind::dictionary, UserDataKind::phrases, UserDataKind::knowledge}) {
            handlers[kind] = [self, kind, refresh = m_services.refreshContext](UserDataSyncContext) -> QCoro::Task<UserDataSyncKindResult> {
                // Looked up when the handler runs, not when it is registered, so the refresh gets
                // the newest revision the engine knows.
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
            // The owner reloads its lists before the refresh is announced, so listeners to the
            // announcement meet the new state.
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
            if (!services.historyCloudSyncActive || !services.historyCloudSyncActive())
                co_return UserDataSyncKindResult::skipped;
            // syncHistory returns no result, so success is read from the counter: 4 before and 5
            // after means synced, still 4 means failed.
            const int before = services.historyCompletedSyncs();
            co_await services.syncHistory();
            co_return services.historyCompletedSyncs() > before ? UserDataSyncKindResult::synced : UserDataSyncKindResult::failed;
        };
    }
}

QCoro::Task<> CloudSyncService::syncForAuthState(AuthState state)
{
    if (!state.isLoggedIn()) {
        // Both the engine's copy and the stored one are dropped, so no revision of the old account
        // remains for the next sign-in to be compared with.
        m_engine->setLatest(std::nullopt);
        if (m_services.defaults)
            m_services.defaults->remove(UserDataRevs::Store::key);
        co_return;
    }
    if (m_services.requestClipboardSync)
        m_services.requestClipboardSync();
    // A fresh sign-in also uses the foreground trigger here; routine() gives login the same kinds.
    co_await m_engine->run(UserDataSyncTrigger::foreground);
}

QCoro::Task<> CloudSyncService::runConsentPass()
{
    co_await m_engine->run(UserDataSyncTrigger::consent);
}

// The gates run in order: migration, consent, then the time limit. Without consent neither the
// clipboard request nor the server call happens.
QCoro::Task<> CloudSyncService::checkOnUse(QDateTime now)
{
    if (m_services.runLegacyDefaultsMigration)
        m_services.runLegacyDefaultsMigration();
    if (!m_services.defaults->boolValue(kConsentKey).value_or(false))
        co_return;
    if (!shouldCheckUserDataOnUse(now.toMSecsSinceEpoch(), *m_services.defaults))
        co_return;
    logLine(QStringLiteral("USER-DATA-SYNC: 开始用了,看一眼服务器")); // l10n-ignore
    if (m_services.requestClipboardSync)
        m_services.requestClipboardSync();
    const QPointer<CloudSyncService> self(this);
    // The answer carries the revisions; their notification brings a dataRevs pass when a kind moved.
    if (m_services.refreshQuota)
        co_await m_services.refreshQuota();
    // The service may be destroyed during the wait, and the members below must not be touched
    // then.
    if (!self)
        co_return;
    // Collected after the wait, so changes made meanwhile are included. Unsent phrases and
    // settings give a pass over just those two kinds; an empty set starts none. The quota result
    // is ignored, so a failed refresh does not hold local changes back.
    std::set<UserDataKind> pending;
    if (m_services.contextKindsWithPendingChanges)
        pending = m_services.contextKindsWithPendingChanges();
    if (m_services.settingsNeedSync && m_services.settingsNeedSync())
        pending.insert(UserDataKind::settings);
    if (!pending.empty())
        co_await m_engine->run(UserDataSyncTrigger::localChange, pending);
}

QCoro::Task<bool> CloudSyncService::alignSouls()
{
    if (!m_services.souls)
        co_return false;
    const QPointer<CloudSyncService> self(this);
    // Cleared before the wait so that an old error does not survive into a new attempt. Only the
    // failed outcome sets it again; another unsuccessful outcome returns false without a message.
    m_lastErrorMessage.reset();
    const SoulsAlignment::Outcome outcome = co_await SoulsAlignment::align(*m_services.backend, *m_services.defaults, *m_services.souls);
    if (!self)
        co_return false;
    if (outcome.result == SoulsAlignment::Outcome::Result::failed)
        m_lastErrorMessage = outcome.errorMessage;
    co_return outcome.result == SoulsAlignment::Outcome::Result::aligned;
}

bool CloudSyncService::isSyncing() const
{
    // Reports the shared personas alignment, including one started elsewhere, and says nothing
    // about passes over other kinds.
    return SoulsAlignment::isRunning();
}
