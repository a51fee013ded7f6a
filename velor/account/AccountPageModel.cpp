/*
 * Turns the auth manager, the statistics and personas stores and the remote configuration into the
 * values the account page binds to, and runs the page's actions on them. Most getters compute from
 * those sources when read, so the model forwards the sources' change signals as accountChanged and
 * soulsChanged to make the page read again. Replacing a store swaps its connections and asks for a
 * reload. Account deletion and the Google bind are coroutines that can resume after the page is
 * destroyed, so both hold a QPointer to the model and check it before touching members again.
 */
#include "account/AccountPageModel.h"

#include "account/AccountDisplayName.h"
#include "account/AccountPageRules.h"
#include "account/AccountPageServices.h"
#include "account/AuthManager.h"
#include "backend/AccountDeletionRefusal.h"
#include "backend/BackendClient.h"
#include "app/L10n.h"
#include "core/Async.h"
#include "core/VelorError.h"
#include "personas/SoulsStoring.h"
#include "remoteconfig/RemoteConfig.h"
#include "settings/SettingsSyncSwitch.h"
#include "sync/ClipboardCloud.h"
#include "window/StatsStoring.h"

#include "platform/time/Scheduler.h"

namespace {

const AccountPageServices &services() { return AccountPageServices::current(); }

// Collects the rule inputs from whichever sources exist; a missing manager or quota leaves its
// fields unset. The Google switch and the binding flag belong to the model, so methodRows fills
// them in afterwards.
SignInMethodRules::Inputs methodInputs(const AuthManager *auth, const StatsStoring *stats)
{
    SignInMethodRules::Inputs inputs;
    if (auth) {
        inputs.storedMethod = auth->loginMethod();
        inputs.sessionEmail = auth->email();
        inputs.sessionPhone = auth->phone();
    }
    if (stats) {
        if (const std::optional<QuotaSnapshot> quota = stats->quota()) {
            inputs.channels = quota->loginChannels;
            inputs.oauthEmail = quota->oauthEmail;
        }
    }
    return inputs;
}

} // namespace

AccountPageModel::AccountPageModel(QObject *parent) : SignInPageModel(parent)
{
    // The migration hook, when set, runs before the page reads its settings-sync switch from the
    // preferences.
    if (const auto &touch = services().touchLegacyDefaultsMigration)
        touch();
    // The observer below reports later updates only, so the configuration already cached is read
    // here.
    readGoogleEnabled();
    NotificationCenter &center = NotificationCenter::defaultCenter();
    m_configUpdates = NotificationObservation(
        center, center.addObserver(RemoteConfig::updatedNotification, this, [this](const Notification &) {
            readGoogleEnabled();
        }));
    // googleBind posts this same notification after a successful bind, which is how the account
    // record gets refreshed then. Signed out or without a store, the notification is ignored.
    m_usageChanges = NotificationObservation(
        center, center.addObserver(kVelorMacUsageDidChange, this, [this](const Notification &) {
            if (signedIn() && m_stats)
                Async::spawn(m_stats->refresh(), "refreshAccountRecord");
        }));
    connect(this, &SignInPageModel::authManagerChanged, this, [this] {
        if (AuthManager *auth = manager()) {
            // UniqueConnection keeps a manager that is set a second time from being connected
            // twice, which would emit accountChanged twice for one change.
            for (auto signal : {&AuthManager::emailChanged, &AuthManager::phoneChanged,
                     &AuthManager::loginMethodChanged})
                connect(auth, signal, this, &AccountPageModel::accountChanged, Qt::UniqueConnection);
        }
        Q_EMIT accountChanged();
        Q_EMIT soulsChanged();
    });
    // deletionShown, soulsSubtitle and soulsCount all depend on signedIn, so both signals have to
    // go out when it changes.
    connect(this, &SignInPageModel::signedInChanged, this, [this] {
        Q_EMIT accountChanged();
        Q_EMIT soulsChanged();
    });
}

AccountPageModel::~AccountPageModel() = default;

// Null when no auth object is set or when it is of another type, so callers check the result
// before using it.
AuthManager *AccountPageModel::manager() const { return qobject_cast<AuthManager *>(auth()); }

QObject *AccountPageModel::statsStore() const { return m_stats.data(); }

// An object that is not a StatsStoring counts as no store, and setting the same store again does
// nothing. The old store is disconnected before the new one is wired, so a replaced store no
// longer triggers page updates.
void AccountPageModel::setStatsStore(QObject *store)
{
    auto *stats = qobject_cast<StatsStoring *>(store);
    if (stats == m_stats)
        return;
    if (m_stats)
        disconnect(m_stats, nullptr, this, nullptr);
    m_stats = stats;
    if (m_stats)
        connect(m_stats, &StatsStoring::quotaChanged, this, &AccountPageModel::accountChanged);
    Q_EMIT accountChanged();
    reloadIfAppeared();
}

QObject *AccountPageModel::soulsStore() const { return m_souls.data(); }

// Follows the same steps as setStatsStore, with the store's changed signal forwarded as
// soulsChanged.
void AccountPageModel::setSoulsStore(QObject *store)
{
    auto *souls = qobject_cast<SoulsStoring *>(store);
    if (souls == m_souls)
        return;
    if (m_souls)
        disconnect(m_souls, nullptr, this, nullptr);
    m_souls = souls;
    if (m_souls)
        connect(m_souls, &SoulsStoring::changed, this, &AccountPageModel::soulsChanged);
    Q_EMIT soulsChanged();
    reloadIfAppeared();
}

// The account record's display name comes first; the session's e-mail and phone stand in while
// there is no quota or its name is blank.
QString AccountPageModel::displayName() const
{
    const AuthManager *auth = manager();
    std::optional<QString> name;
    if (m_stats) {
        if (const std::optional<QuotaSnapshot> quota = m_stats->quota())
            name = quota->displayName;
    }
    return accountDisplayName(name, auth ? auth->email() : std::nullopt, auth ? auth->phone() : std::nullopt);
}

QString AccountPageModel::soulsSubtitle() const
{
    if (!signedIn())
        return L10n::format(QStringLiteral("登录后同步语气、风格和表达偏好"));
    if (!m_souls)
        return {};
    // Read by property name through the meta-object: a store without that property yields an empty
    // string, which counts as no error. An error takes the place of the active persona's name.
    const QString error = m_souls->property("errorMessage").toString();
    if (!error.isEmpty())
        return error;
    const ::Soul active = m_souls->activeSoul();
    // Only a preset's name goes through L10n; any other name is shown as stored.
    const QString name = active.isPreset ? L10n::format(active.displayName) : active.displayName;
    return L10n::format(QStringLiteral("当前：{0}"), {name});
}

QString AccountPageModel::soulsCount() const
{
    if (!signedIn() || !m_souls || m_souls->isLoading())
        return {};
    return QString::number(m_souls->systemSouls().size() + m_souls->customSouls().size());
}

QVariantList AccountPageModel::methodRows() const
{
    SignInMethodRules::Inputs inputs = methodInputs(manager(), m_stats);
    inputs.googleEnabled = m_googleEnabled;
    inputs.isBindingGoogle = m_isBindingGoogle;
    QVariantList rows;
    for (const SignInMethodRules::Row &row : SignInMethodRules::rows(inputs)) {
        rows << QVariantMap{{QStringLiteral("id"), row.id}, {QStringLiteral("icon"), row.icon},
            {QStringLiteral("googleMark"), row.googleMark}, {QStringLiteral("title"), row.title},
            {QStringLiteral("subtitle"), row.subtitle}, {QStringLiteral("trailingText"), row.trailingText},
            {QStringLiteral("trailing"), row.trailing}, {QStringLiteral("action"), row.action},
            {QStringLiteral("enabled"), row.enabled}};
    }
    return rows;
}

// Looks at the account record's channels, not at the session's own e-mail, so it stays false until
// a quota with a bound e-mail is there.
bool AccountPageModel::emailPresent() const
{
    const SignInMethodRules::Inputs inputs = methodInputs(manager(), m_stats);
    return inputs.channels && inputs.channels->email;
}

bool AccountPageModel::phonePresent() const
{
    const SignInMethodRules::Inputs inputs = methodInputs(manager(), m_stats);
    return inputs.channels && inputs.channels->phone;
}

QString AccountPageModel::googleMergeMessage() const
{
    if (!m_googleMerge)
        return {};
    return L10n::format(
        QStringLiteral("该 Google 账号已有一个 Velor 账号（{0} 条记忆、{1} 个常用语），合并到当前账号？此操作不可撤销。"),
        {L10n::formatNumber(m_googleMerge->memories), L10n::formatNumber(m_googleMerge->phrases)});
}

// Without a statistics store there is nothing to ask, and the feature counts as on.
bool AccountPageModel::settingsSyncShown() const
{
    return !m_stats || m_stats->isFeatureOn(ServerFeature::settingsSync);
}

bool AccountPageModel::deletionShown() const
{
    return signedIn() && (!m_stats || m_stats->isFeatureOn(ServerFeature::accountDeletion));
}

bool AccountPageModel::syncSettingsEnabled() const { return isSettingsSyncEnabled(services().defaults); }

// No cached configuration and an unset switch both count as off. The early return keeps an update
// that leaves the switch alone from making the page rebuild its rows.
void AccountPageModel::readGoogleEnabled()
{
    const std::shared_ptr<const RemoteConfig> config = RemoteConfig::cached();
    const bool enabled = config && config->googleSignIn.value_or(false);
    if (enabled == m_googleEnabled)
        return;
    m_googleEnabled = enabled;
    Q_EMIT accountChanged();
}

void AccountPageModel::load() { Async::spawn(loadAccountData(), "loadAccountData"); }

// The store pointers are copied to locals and signedIn is read before the first await, so nothing
// after it reads the model, which may be gone by then.
QCoro::Task<> AccountPageModel::loadAccountData()
{
    QPointer<SoulsStoring> souls = m_souls;
    QPointer<StatsStoring> stats = m_stats;
    if (!signedIn()) {
        if (souls)
            souls->resetSignedOut();
        if (stats)
            stats->reset();
        co_return;
    }
    // Both start before either is awaited: they run side by side.
    std::optional<QCoro::Task<>> soulsRefresh;
    // A QCoro task starts running when its function is called, not when it is awaited; keeping the
    // tasks here lets the second start while the first is still waiting.
    std::optional<QCoro::Task<>> statsRefresh;
    if (souls)
        soulsRefresh.emplace(souls->refresh());
    if (stats)
        statsRefresh.emplace(stats->refresh());
    // Awaiting them in turn still ends only when both are done: refreshes of 2 s and 3 s take
    // about 3 s together, not 5 s.
    if (soulsRefresh)
        co_await std::move(*soulsRefresh);
    if (statsRefresh)
        co_await std::move(*statsRefresh);
}

void AccountPageModel::setNotice(std::optional<QString> text)
{
    if (m_notice == text)
        return;
    m_notice = std::move(text);
    Q_EMIT noticeMessageChanged();
}

void AccountPageModel::showNotice(const QString &text)
{
    setNotice(text);
    // The timer clears the notice only if it still shows the text the timer was started for. With
    // A shown at 0 ms and B at 1000 ms, A's timer at 1800 ms leaves B in place, and B goes at 2800
    // ms.
    Scheduler::shared().after(kNoticeFor, this, [this, text] {
        if (m_notice == text)
            setNotice(std::nullopt);
    });
}

void AccountPageModel::setSyncSettings(bool enabled)
{
    const AccountPageServices &s = services();
    if (s.touchLegacyDefaultsMigration)
        s.touchLegacyDefaultsMigration();
    // Stored before the clipboard reset and sync request below, so a step that reads the switch
    // from these preferences finds the new value.
    setSettingsSyncEnabled(enabled, s.defaults);
    if (s.resetClipboardCloud)
        s.resetClipboardCloud();
    if (s.requestClipboardSync)
        s.requestClipboardSync();
    NotificationCenter::defaultCenter().post(ClipboardCloud::kChangedNotification);
    Q_EMIT syncSettingsEnabledChanged();
    // The immediate settings sync runs only when the switch is turned on; turning it off just
    // stores the value and restarts the clipboard side.
    if (enabled && s.syncSettingsNow)
        Async::spawn(s.syncSettingsNow(QStringLiteral("settings-toggle")), "settingsToggleSync");
}

void AccountPageModel::signOut()
{
    if (AuthManager *auth = manager())
        auth->logout();
}

void AccountPageModel::setDeleting(bool deleting)
{
    if (m_deleting == deleting)
        return;
    m_deleting = deleting;
    Q_EMIT deletionChanged();
}

// The check is enough to stop a second run: deleteAccount runs synchronously up to its first await
// and sets m_deleting on the way.
void AccountPageModel::startDeleteAccount()
{
    if (!m_deleting)
        Async::spawn(deleteAccount(), "deleteAccount");
}

QCoro::Task<> AccountPageModel::deleteAccount()
{
    const QPointer<AccountPageModel> self(this);
    // The clean-up after a deletion belongs to the application, not to the page: it runs even
    // when the page went away meanwhile.
    const AccountPageServices s = services();
    // Fetched before the await, because manager() must not be called once the page is gone. The
    // QPointer turns null if the manager itself is destroyed meanwhile.
    const QPointer<AuthManager> auth = manager();
    setDeleting(true);
    std::optional<QString> failure;
    bool cancelled = false;
    try {
        std::shared_ptr<BackendClient> client = s.makeClient ? s.makeClient() : std::make_shared<BackendClient>();
        co_await client->deleteAccount();
    } catch (const CancelledError &) {
        // Caught ahead of the catch-all, which would otherwise report a cancellation as a network
        // failure. A cancelled deletion ends without clean-up and without an error.
        cancelled = true;
    } catch (const AccountDeletionRefusal &refusal) {
        failure = refusal.message();
    } catch (...) {
        failure = L10n::format(QStringLiteral("注销失败,请检查网络后重试。"));
    }
    // Reached with neither flag set only when the backend call returned normally; a refusal or
    // failure leaves the local history and the session as they were.
    if (!cancelled && !failure) {
        if (s.resetHistory)
            s.resetHistory();
        if (s.clearLocalHistory)
            s.clearLocalHistory();
        if (auth)
            auth->logout();
    }
    // From here on members are touched, so a destroyed page ends the coroutine.
    if (!self)
        co_return;
    // The error is set while m_deleting is still true, so the page has no moment in which the
    // deletion is over but its failure not yet visible.
    if (failure) {
        m_deleteError = failure;
        Q_EMIT deletionChanged();
    }
    setDeleting(false);
}

void AccountPageModel::dismissDeleteError()
{
    if (!m_deleteError)
        return;
    m_deleteError.reset();
    Q_EMIT deletionChanged();
}

void AccountPageModel::setBindingGoogle(bool binding)
{
    if (m_isBindingGoogle == binding)
        return;
    m_isBindingGoogle = binding;
    Q_EMIT accountChanged();
}

void AccountPageModel::startGoogleBind(bool confirmMerge) { Async::spawn(googleBind(confirmMerge), "bindGoogle"); }

// m_isBindingGoogle both turns away a second run and gives the Google row its busy look, so each
// path past this check that still has its page must reach setBindingGoogle(false).
QCoro::Task<> AccountPageModel::googleBind(bool confirmMerge)
{
    AuthManager *auth = manager();
    if (m_isBindingGoogle || !auth)
        co_return;
    const QPointer<AccountPageModel> self(this);
    setBindingGoogle(true);
    const std::optional<BindOutcome> outcome = co_await auth->bindGoogle(confirmMerge);
    // Posted before the page is checked, so other observers learn of the new binding even when
    // this page has gone.
    if (outcome && outcome->isBound())
        NotificationCenter::defaultCenter().post(kVelorMacUsageDidChange);
    if (!self)
        co_return;
    if (outcome) {
        if (outcome->isBound()) {
            showNotice(L10n::format(QStringLiteral("已绑定 Google 账号")));
        } else {
            // An outcome that is not bound carries a merge preview; storing it makes the page ask
            // the merge question. No outcome at all only ends the busy state.
            m_googleMerge = outcome->mergePreview();
            Q_EMIT googleMergeChanged();
        }
    }
    setBindingGoogle(false);
}

// Unlike cancelGoogleMerge, this leaves the manager's pending bind alone and runs the bind again
// with the merge confirmed.
void AccountPageModel::confirmGoogleMerge()
{
    dismissGoogleMerge();
    startGoogleBind(true);
}

void AccountPageModel::cancelGoogleMerge()
{
    dismissGoogleMerge();
    if (AuthManager *auth = manager())
        auth->setPendingGoogleBind(std::nullopt);
}

void AccountPageModel::dismissGoogleMerge()
{
    if (!m_googleMerge)
        return;
    m_googleMerge.reset();
    Q_EMIT googleMergeChanged();
}
