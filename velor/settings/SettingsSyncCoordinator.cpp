/*
 * Decides when a settings sync run is worth starting and carries it through the engine. A write to
 * a synchronised preference passes a debounce timer and reaches syncIfChanged(), while outside
 * callers use needsSync() and sync(); both ways meet in run(). The engine consults confirmAdopt()
 * about an incoming value and reports adopted ones to applyAdopted(). configure() has to come
 * first, since no run starts without an engine and a backend. m_settledSignature and
 * m_lastRunFailed carry the result of one run to the next decision.
 */
#include "settings/SettingsSyncCoordinator.h"

#include "app/L10n.h"
#include "app/RootState.h"
#include "app/VelorLanguageModel.h"
#include "core/Async.h"
#include "core/Log.h"
#include "history/HistoryRetentionPeriod.h"
#include "history/LocalHistoryStoring.h"
#include "network/SessionKeychain.h"
#include "settings/HistoryRetentionConfirmation.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsAdapters.h"
#include "settings/SettingsSyncBackend.h"
#include "settings/SettingsChangedBroadcast.h"
#include "settings/SettingsSyncSwitch.h"

#include "platform/notifications/NotificationCenter.h"
#include "platform/preferences/Preferences.h"
#include "platform/time/Clock.h"

#include <QGuiApplication>
#include <QJSEngine>
#include <QMetaMethod>
#include <QPointer>

namespace {

const QString kLocalChangeReason = QStringLiteral("本机改了设置"); // l10n-ignore

bool applicationIsActive()
{
    const auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    return application && QGuiApplication::applicationState() == Qt::ApplicationActive;
}

} // namespace

SettingsSyncCoordinator &SettingsSyncCoordinator::shared()
{
    static SettingsSyncCoordinator *coordinator = [] {
        auto *created = new SettingsSyncCoordinator(Preferences::standard()); // lives for the process
        installSettingsChangedBroadcast();
        return created;
    }();
    return *coordinator;
}

SettingsSyncCoordinator *SettingsSyncCoordinator::create(QQmlEngine *, QJSEngine *)
{
    SettingsSyncCoordinator *coordinator = &shared();
    // Without this the QML engine could delete the object that C++ callers still reach through
    // shared().
    QJSEngine::setObjectOwnership(coordinator, QJSEngine::CppOwnership);
    return coordinator;
}

SettingsSyncCoordinator::SettingsSyncCoordinator(Preferences &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_isApplicationActive(applicationIsActive)
    , m_accountKey([](const QString &token) { return SessionKeychain::accountKey(token); })
    , m_availableLanguages([] { return L10n::availableLanguages(); })
{
}

SettingsSyncCoordinator::~SettingsSyncCoordinator()
{
    m_debounce.cancel();
    disconnect(m_observation);
}

void SettingsSyncCoordinator::setEntitlementsProvider(std::function<std::optional<Entitlements>()> provider)
{
    m_entitlements = std::move(provider);
}

// Null is allowed: confirmAdopt() then counts no entries and agrees without asking, and
// applyAdopted() sets no retention.
void SettingsSyncCoordinator::setHistoryStore(LocalHistoryStoring *store)
{
    m_history = store;
}

void SettingsSyncCoordinator::setApplicationActiveProvider(std::function<bool()> provider)
{
    m_isApplicationActive = std::move(provider);
}

void SettingsSyncCoordinator::setAccountKeyFunction(std::function<QString(const QString &)> accountKey)
{
    m_accountKey = std::move(accountKey);
}

void SettingsSyncCoordinator::setAvailableLanguagesProvider(std::function<QList<AppLanguage>()> provider)
{
    m_availableLanguages = std::move(provider);
}

void SettingsSyncCoordinator::configure(std::shared_ptr<SettingsSyncBackend> backend)
{
    m_backend = backend;
    Preferences *defaults = &m_defaults;
    // A suspended run() keeps the engine, and with it these hooks, alive beyond the coordinator,
    // so they must not capture a bare `this`.
    QPointer<SettingsSyncCoordinator> weak(this);

    SettingsSyncEngine::Transport transport;
    // The transport holds its own share of the backend, which therefore lives as long as the
    // engine, even after unconfigure() has dropped m_backend.
    transport.fetch = [backend] { return backend->fetchSettings(); };
    transport.push = [backend](SettingsMutation mutation) { return backend->pushSettings(std::move(mutation)); };

    SettingsSyncEngine::Hooks hooks;
    hooks.confirmAdopt = [weak](QString key, SettingValue, SettingValue incoming) -> QCoro::Task<std::optional<bool>> {
        // The hook is no coroutine itself, so the empty answer is wrapped in one. That lambda
        // captures nothing, as its closure is gone after this statement.
        if (!weak)
            return []() -> QCoro::Task<std::optional<bool>> { co_return std::nullopt; }();
        return weak->confirmAdopt(std::move(key), std::move(incoming));
    };
    hooks.didAdopt = [weak](const QString &key, const std::optional<QString> &apply, const SettingValue &,
                            const SettingValue &value) {
        if (weak)
            weak->applyAdopted(key, apply, value);
    };
    hooks.didFinishMerging = [](const QStringList &) {};
    hooks.log = [](const QString &line) { qCInfo(lcSettingsSync).noquote() << line; };

    auto languages = [weak]() -> QList<AppLanguage> {
        return weak && weak->m_availableLanguages ? weak->m_availableLanguages() : QList<AppLanguage>{};
    };
    m_engine = std::make_shared<SettingsSyncEngine>(
        QStringLiteral("mac"), makeMacSettingsAdapters(m_defaults, languages), SettingDefinition::byId(),
        SettingsSyncLedgerStore(defaults), std::move(transport), [defaults] { return settingsSyncRevision(defaults); },
        std::move(hooks));

    // Only writes of synchronised settings can make a run worthwhile; the fingerprint check after
    // the quiet time filters out writes that changed nothing (the engine's own included).
    disconnect(m_observation);
    // The old connection had to go first, or a second configure() would make each write schedule
    // twice.
    m_observation = connect(&m_defaults, &Preferences::valueChanged, this, [this](const QString &key) {
        if (macSettingsAdapterKeys().contains(key))
            scheduleLocalChangeSync();
    });
}

// Consent, the sync switch and the entitlement are read anew on each call, so a change to one of
// them takes effect at the next check, not inside a run already handed to the engine.
bool SettingsSyncCoordinator::canSync() const
{
    if (m_defaults.boolValue(RootState::kDataConsentKey) != true || !isSettingsSyncEnabled(&m_defaults))
        return false;
    const std::optional<Entitlements> record = m_entitlements ? m_entitlements() : std::nullopt;
    return Entitlements::featureState(ServerFeature::settingsSync, record) == ServerFeatureState::on;
}

// m_engine and the observation stay. A later write still starts the timer, but syncIfChanged()
// stops at the missing backend, and a run in flight gets no account from currentAccountKey() when
// it asks again.
void SettingsSyncCoordinator::unconfigure()
{
    m_backend.reset();
}

std::optional<QString> SettingsSyncCoordinator::currentAccountKey() const
{
    if (!m_backend || !m_accountKey)
        return std::nullopt;
    try {
        return m_accountKey(m_backend->sessionToken());
    } catch (...) {
        return std::nullopt; // signed out or expired
    }
}

// Each write restarts the quiet time, but the burst as a whole may not wait longer than
// kMaxDebounce from its first write. If kDebounce were 2 s and kMaxDebounce 10 s, a write 3 s into
// the burst would wait the full 2 s, one at 9 s only 1 s, and one past 10 s would fire at once.
void SettingsSyncCoordinator::scheduleLocalChangeSync()
{
    m_debounce.cancel();
    const auto now = Clock::shared().uptime();
    if (!m_burstStartedAt)
        m_burstStartedAt = now;
    const auto untilLimit = std::chrono::duration_cast<std::chrono::milliseconds>(*m_burstStartedAt + kMaxDebounce - now);
    const auto delay = std::clamp(untilLimit, std::chrono::milliseconds(0), kDebounce);
    m_debounce = Scheduler::shared().after(delay, this, [this] { debounceFired(); });
}

void SettingsSyncCoordinator::debounceFired()
{
    // Cleared before the sync starts, so that writes made during it open a new burst with its own
    // limit.
    m_burstStartedAt.reset();
    Async::spawn(syncIfChanged(kLocalChangeReason), "settings sync after a local change");
}

QCoro::Task<> SettingsSyncCoordinator::syncIfChanged(QString reason)
{
    if (!m_engine || !m_backend || !canSync())
        co_return;
    const auto account = currentAccountKey();
    if (!account)
        co_return;
    // run() records the fingerprint as it stands after a run, which is how the engine's own
    // writes, though they set off the timer too, compare equal here.
    const auto fingerprint = m_engine->fingerprint(*account);
    if (!fingerprint || m_settledSignature == fingerprint)
        co_return; // nothing local to do, or nothing changed since the last run
    Q_EMIT localChangeSyncStarted();
    co_await run(std::move(reason));
}

// Returns the outcome of the caller's own run, or nothing if none took place. If B and then C call
// while A is running, both get nothing at once and m_rerunReason ends up as C's; A then loops once
// more with that reason and still returns its first outcome.
QCoro::Task<std::optional<SettingsSyncEngine::Outcome>> SettingsSyncCoordinator::run(QString reason)
{
    QPointer<SettingsSyncCoordinator> self(this);
    std::optional<SettingsSyncEngine::Outcome> first;
    bool isFirst = true;
    // Requests made during a run collapse into one follow-up run with the latest reason.
    while (true) {
        // Tested on each pass, because consent, backend or session may have changed while the
        // previous run was suspended.
        if (!m_engine || !m_backend || !canSync())
            break;
        if (m_engine->isRunning()) {
            m_rerunReason = reason;
            break;
        }
        const auto account = currentAccountKey();
        if (!account)
            break;
        // configure() can replace m_engine during the await; the fingerprint below must come from
        // the engine that did the run.
        const std::shared_ptr<SettingsSyncEngine> engine = m_engine; // alive until the run ends
        QPointer<SettingsSyncCoordinator> weak(this);
        const SettingsSyncEngine::Outcome outcome = co_await engine->run(*account, [weak]() -> std::optional<QString> {
            return weak ? weak->currentAccountKey() : std::nullopt;
        });
        // The coordinator is gone, so no member may be touched from here on.
        if (!self)
            co_return outcome;

        // Recorded after a failed run too, so syncIfChanged() does not repeat it while the
        // fingerprint stays the same. needsSync() still asks for a retry, through m_lastRunFailed.
        m_settledSignature = engine->fingerprint(*account);
        using Kind = SettingsSyncEngine::Outcome::Kind;
        m_lastRunFailed = outcome.kind != Kind::synced && outcome.kind != Kind::notPermitted;
        if (outcome.kind == Kind::synced && (!outcome.adopted.isEmpty() || !outcome.pushed.isEmpty())) {
            qCInfo(lcSettingsSync).noquote().nospace()
                << "settings sync reason=" << reason << " adopted=" << outcome.adopted.join(QLatin1Char(','))
                << " pushed=" << outcome.pushed.size();
        } else if (outcome.kind == Kind::failed) {
            qCInfo(lcSettingsSync).noquote().nospace() << "settings sync failed reason=" << reason << ' ' << outcome.failure;
        }
        if (isFirst)
            first = outcome;
        isFirst = false;
        if (!m_rerunReason)
            break;
        // The exchange empties the slot; a reason left in it would keep the loop going for ever.
        reason = *std::exchange(m_rerunReason, std::nullopt);
    }
    co_return first;
}

QCoro::Task<UserDataSyncKindResult> SettingsSyncCoordinator::sync(QString reason)
{
    // Checked before run() so that a sync that is not allowed reads as skipped rather than failed.
    if (!m_engine || !canSync())
        co_return UserDataSyncKindResult::skipped;
    const auto outcome = co_await run(std::move(reason));
    if (!outcome)
        co_return UserDataSyncKindResult::failed;
    switch (outcome->kind) {
    case SettingsSyncEngine::Outcome::Kind::synced:
        co_return UserDataSyncKindResult::synced;
    case SettingsSyncEngine::Outcome::Kind::notPermitted:
        co_return UserDataSyncKindResult::skipped;
    default:
        co_return UserDataSyncKindResult::failed;
    }
}

bool SettingsSyncCoordinator::needsSync() const
{
    if (!m_engine || !m_backend || !canSync() || m_engine->isRunning())
        return false;
    const auto account = currentAccountKey();
    if (!account)
        return false;
    const auto fingerprint = m_engine->fingerprint(*account);
    if (!fingerprint)
        return false;
    if (m_settledSignature != fingerprint)
        return true;
    return m_lastRunFailed;
}

// The answer is true to adopt, false when the user declines, and empty when the question cannot be
// settled now. The parameters are taken by value because the coroutine may outlive the caller's
// arguments.
QCoro::Task<std::optional<bool>> SettingsSyncCoordinator::confirmAdopt(QString key, SettingValue value)
{
    // Only a shorter history retention that would delete entries on this device needs the user.
    const auto name = value.toString();
    if (key != QLatin1String("history.retention") || !name)
        co_return true;
    const auto period = HistoryRetention::fromName(*name);
    if (!period)
        co_return true;
    const auto keptSeconds = HistoryRetention::keptSeconds(*period);
    if (!keptSeconds)
        co_return true;
    // With 604800 s kept (7 days) the cutoff lies 604800000 ms before now. An entry created
    // exactly at the cutoff is not counted as older.
    const qint64 cutoffMs = Clock::shared().nowMs() - *keptSeconds * 1000;
    int older = 0;
    if (m_history) {
        QPointer<SettingsSyncCoordinator> alive(this);
        const QList<qint64> created = co_await m_history->entryCreationTimesMs();
        if (!alive)
            co_return std::nullopt;
        for (const qint64 createdMs : created) {
            if (createdMs < cutoffMs)
                ++older;
        }
    }
    if (older == 0)
        co_return true;

    // Never in the background, never twice, and never without a dialog to answer: the change then
    // waits for a later run.
    const bool someoneShows = isSignalConnected(
        QMetaMethod::fromSignal(&SettingsSyncCoordinator::historyRetentionConfirmationRequested));
    // Tested after the await above and not before it: nothing suspends between this test and
    // setting m_isAsking, so two overlapping calls cannot both open a dialog.
    if (m_isAsking || !m_isApplicationActive || !m_isApplicationActive() || !someoneShows)
        co_return std::nullopt;

    // Any limited period other than days30 is labelled as 7 days, so a new one needs its own label
    // here.
    const QString label = *period == HistoryRetentionPeriod::days30 ? QStringLiteral("30 天") : QStringLiteral("7 天");
    QPointer<SettingsSyncCoordinator> self(this);
    m_isAsking = true;
    QPointer<HistoryRetentionConfirmation> request = new HistoryRetentionConfirmation(label, older, this);
    Q_EMIT historyRetentionConfirmationRequested(request);
    HistoryRetentionConfirmation::Awaiter answer = request->waitForAnswer();
    const bool confirmed = co_await answer;
    if (!self)
        co_return std::nullopt;
    m_isAsking = false;
    // Deletion is deferred because this coroutine may have been resumed from within a call on the
    // request itself.
    if (request)
        request->deleteLater();
    co_return confirmed;
}

// Carries out what storing the value alone does not. The `apply` step is matched first and ends
// the method; the key counts only when neither step matches.
void SettingsSyncCoordinator::applyAdopted(const QString &key, const std::optional<QString> &apply,
                                              const SettingValue &value)
{
    if (apply == QStringLiteral("relocalize")) {
        // The adapter has just stored (or removed) the choice.
        VelorLanguageModel::shared().setChoice(L10n::storedChoice());
        return;
    }
    if (apply == QStringLiteral("confirmBeforeShrink")) {
        const auto name = value.toString();
        const auto period = name ? HistoryRetention::fromName(*name) : std::nullopt;
        // A name that is no known period leaves the store's retention as it was.
        if (period && m_history)
            m_history->setRetention(*period);
        return;
    }
    if (key == QLatin1String("translate.desktopTarget"))
        NotificationCenter::defaultCenter().post(SettingsKeys::kTranslationTargetLanguageDidChange);
}
