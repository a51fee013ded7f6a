#pragma once

// Recording doubles of every service the application object builds, and an environment that
// hands them out. Each double writes what it is asked into one shared log, so a test reads the
// order of the whole launch, or of one routed action, as a list of lines.

#include "account/AuthManaging.h"
#include "account/SessionTokenStoring.h"
#include "app/AppEnvironment.h"
#include "app/RootState.h"
#include "app/StatusMenuController.h"
#include "backend/BackendClienting.h"
#include "network/QuotaSnapshot.h"
#include "sync/CloudSyncing.h"
#include "dialog/VoiceDialogPresenting.h"
#include "answer/CardFontRefreshing.h"
#include "hud/HUDControlling.h"
#include "delivery/ClipboardObserving.h"
#include "delivery/HostAccessibilityEnabling.h"
#include "audio/MicrophoneListing.h"
#include "shortcuts/ShortcutFeatureSource.h"
#include "shortcuts/ShortcutManaging.h"
#include "session/VoiceSessionControlling.h"
#include "settings/SettingsApplying.h"
#include "settings/SettingsSyncCoordinating.h"
#include "updates/Updating.h"
#include "announcements/AnnouncementsProviding.h"
#include "window/NavigationRouting.h"
#include "personas/SoulsStoring.h"
#include "personas/SoulStore.h"
#include "window/InsightsSharePresenting.h"
#include "window/StatsStoring.h"
#include "onboarding/TutorialPresenting.h"

#include "fakes/RecordingHUDController.h"

#include "platform/accessibility/AccessibilityTrust.h"
#include "platform/preferences/Preferences.h"

#include <QStringList>

#include <memory>
#include <stdexcept>

namespace AppShellFixture {

using Log = QStringList;

using RecordingHUD = RecordingHUDController;

// Logs the actions but never moves its own state: state() returns whatever the test last put in
// currentState, so a press followed by a release needs the test to set the state in between.
class RecordingVoiceSession final : public VoiceSessionControlling {
public:
    explicit RecordingVoiceSession(Log &log) : m_log(log) {}
    VoiceSessionState state() const override { return currentState; }
    void handle(ShortcutAction action) override { m_log << QStringLiteral("session.handle ") + action.rawValue(); }
    void finish(ShortcutAction action) override { m_log << QStringLiteral("session.finish ") + action.rawValue(); }
    void cancelByUser() override { m_log << QStringLiteral("session.cancelByUser"); }
    void cancel() override { m_log << QStringLiteral("session.cancel"); }
    void prewarm() override { m_log << QStringLiteral("session.prewarm"); }
    // The time stamp goes into the line, so a call with 5 is logged as "session.shortcutKeysDown
    // 5" and a test can check that it was passed on unchanged.
    void shortcutKeysDown(quint64 sinceNs) override { m_log << QStringLiteral("session.shortcutKeysDown %1").arg(sinceNs); }
    void shortcutKeysUp() override { m_log << QStringLiteral("session.shortcutKeysUp"); }
    VoiceSessionState currentState;

private:
    Log &m_log;
};

// show and close keep hasPanel in step with the calls. A test may also set open directly, to start
// with a panel and no line in the log.
class RecordingVoiceDialog final : public VoiceDialogPresenting {
public:
    explicit RecordingVoiceDialog(Log &log) : m_log(log) {}
    bool hasPanel() const override { return open; }
    void show() override
    {
        m_log << QStringLiteral("dialog.show");
        open = true;
    }
    void close() override
    {
        m_log << QStringLiteral("dialog.close");
        open = false;
    }
    bool open = false;

private:
    Log &m_log;
};

class RecordingAuth final : public AuthManaging {
public:
    explicit RecordingAuth(Log &log) : m_log(log) {}
    AuthState state() const override { return current; }
    // The line is written before the outcome is decided, so a failed attempt is in the log too.
    // With restores false it throws and leaves the state as it was; otherwise listeners hear of
    // the new state before it returns.
    void restoreSession() override
    {
        m_log << QStringLiteral("auth.restoreSession");
        if (!restores)
            throw std::runtime_error("no session");
        setState(AuthState::loggedIn(QStringLiteral("test-session")));
    }
    void applySignedOut() override
    {
        m_log << QStringLiteral("auth.applySignedOut");
        setState(AuthState::loggedOut());
    }
    void logout() override
    {
        m_log << QStringLiteral("auth.logout");
        setState(AuthState::loggedOut());
    }
    // A failure only throws. The state stays as it is, so any sign-out that follows is the
    // caller's doing and shows as its own line.
    void reloadSession() override
    {
        m_log << QStringLiteral("auth.reloadSession");
        if (reloadFails)
            throw std::runtime_error("expired");
    }
    // Emits only on a real change, and after current is written, so a listener that reads state()
    // sees the new value. Signing out twice logs two lines but gives one signal.
    void setState(AuthState state)
    {
        if (state == current)
            return;
        current = state;
        Q_EMIT stateChanged();
    }
    // Writing this field directly skips the signal; makeAuthManager does so to choose the state at
    // launch.
    AuthState current = AuthState::loggedOut();
    bool restores = false;
    bool reloadFails = false;

private:
    Log &m_log;
};

// Only remembers the names it was made with and has no log of its own; the environment logs them
// when it makes the store.
class RecordingTokenStore final : public SessionTokenStoring {
public:
    RecordingTokenStore(QString service, QString account) : m_service(std::move(service)), m_account(std::move(account)) {}
    QString service() const override { return m_service; }
    QString account() const override { return m_account; }

private:
    QString m_service, m_account;
};

// Keeps the two functions it is given so that a test can call them. Nothing here sends a request.
class RecordingBackend final : public BackendClienting {
public:
    RecordingBackend(BaseURLProvider base, SessionTokenGetter token) : baseProvider(std::move(base)), tokenGetter(std::move(token)) {}
    // Asks the provider on every call, so a base address that changes later is seen here.
    QUrl baseURL() const override { return baseProvider(); }
    BaseURLProvider baseProvider;
    SessionTokenGetter tokenGetter;
};

class RecordingCloudSync final : public CloudSyncing {
public:
    explicit RecordingCloudSync(Log &log) : m_log(log) {}
    // A QCoro task starts running at once, so the line is written during the call even if the
    // caller does not await the result. The session token is left out of the line; only signed in
    // or out is recorded.
    QCoro::Task<> syncForAuthState(AuthState state) override
    {
        m_log << (state.isLoggedIn() ? QStringLiteral("sync.syncForAuthState loggedIn") : QStringLiteral("sync.syncForAuthState loggedOut"));
        co_return;
    }
    // The given time is not recorded, so a test can check that the call was made but not with
    // which time.
    QCoro::Task<> checkOnUse(QDateTime) override
    {
        m_log << QStringLiteral("sync.checkOnUse");
        co_return;
    }
    QCoro::Task<> runConsentPass() override
    {
        m_log << QStringLiteral("sync.runConsentPass");
        co_return;
    }

private:
    Log &m_log;
};

class RecordingUpdater final : public Updating {
public:
    explicit RecordingUpdater(Log &log) : m_log(log) {}
    // An absent part is shown as "-": no build with version 1.2 gives "updater.noteQuietRelaunch -
    // 1.2". Both texts go into one arg call, so a percent marker inside the first is not replaced
    // by the second.
    void noteQuietRelaunch(std::optional<QString> build, std::optional<QString> version) override
    {
        m_log << QStringLiteral("updater.noteQuietRelaunch %1 %2").arg(build.value_or(QStringLiteral("-")), version.value_or(QStringLiteral("-")));
    }
    std::optional<QString> quietRelaunchVersion() const override { return relaunchVersion; }
    // Reads the flag and clears it in one step: after a test sets pending, the first call returns
    // true and the next one false. Both calls are logged.
    bool takeQuietRelaunchPending() override
    {
        m_log << QStringLiteral("updater.takeQuietRelaunchPending");
        return std::exchange(pending, false);
    }
    void settleQuietRelaunch() override { m_log << QStringLiteral("updater.settleQuietRelaunch"); }
    // Shares ownership of the hooks, so a test can call them through capsule for as long as the
    // double lives.
    void setCapsule(std::shared_ptr<UpdateCapsuleHooks> hooks) override
    {
        m_log << QStringLiteral("updater.setCapsule");
        capsule = std::move(hooks);
    }
    void probeForUpdate() override { m_log << QStringLiteral("updater.probeForUpdate"); }
    void checkForUpdates() override { m_log << QStringLiteral("updater.checkForUpdates"); }
    bool hasDialog() const override { return dialog; }
    // Leaves the dialog field alone, so hasDialog() goes on returning what the test set.
    void dismissDialog() override { m_log << QStringLiteral("updater.dismissDialog"); }
    bool isConfigured() const override { return configured; }
    bool updateAvailable() const override { return available; }
    // Both values are stored before the single signal, so a listener never sees the new one next
    // to the old one. The signal is sent even when nothing changed.
    void setAvailability(bool isConfigured, bool isAvailable)
    {
        configured = isConfigured;
        available = isAvailable;
        Q_EMIT updateAvailabilityChanged();
    }

    std::optional<QString> relaunchVersion;
    bool pending = false;
    bool dialog = false;
    bool configured = false;
    bool available = false;
    std::shared_ptr<UpdateCapsuleHooks> capsule;

private:
    Log &m_log;
};

class RecordingSettingsSync final : public SettingsSyncCoordinating {
public:
    explicit RecordingSettingsSync(Log &log) : m_log(log) {}
    // The client is not recorded; the line shows only that, and when, the coordinator was
    // configured. unconfigure leaves no line at all.
    void configure(BackendClienting &) override { m_log << QStringLiteral("settingsSync.configure"); }
    void unconfigure() override { }

private:
    Log &m_log;
};

// Keeps no current page or request flags. Routing is checked by the log alone, including the order
// of a navigation and the request that goes with it.
class RecordingNavigation final : public NavigationRouting {
public:
    explicit RecordingNavigation(Log &log) : m_log(log) {}
    void navigate(SidebarItem item) override { m_log << QStringLiteral("nav.navigate ") + rawValue(item); }
    void setDictionaryAddRequested(bool requested) override
    {
        m_log << QStringLiteral("nav.dictionaryAddRequested ") + (requested ? QStringLiteral("true") : QStringLiteral("false"));
    }
    void setKnowledgeRequested(bool requested) override
    {
        m_log << QStringLiteral("nav.knowledgeRequested ") + (requested ? QStringLiteral("true") : QStringLiteral("false"));
    }

private:
    Log &m_log;
};

class RecordingShortcuts final : public ShortcutManaging {
public:
    explicit RecordingShortcuts(Log &log) : m_log(log) {}
    // Keeps the handler so that a test can play a key press by calling onAction. The parameter
    // hides the field of the same name, hence this->.
    void start(std::function<void(ShortcutAction)> onAction) override
    {
        m_log << QStringLiteral("shortcuts.start");
        this->onAction = std::move(onAction);
    }
    // Stores only the address, so the source must still exist when a test uses featureSource.
    void bindFeatureOffActions(ShortcutFeatureSource &source) override
    {
        m_log << QStringLiteral("shortcuts.bindFeatureOffActions");
        featureSource = &source;
    }
    void setCallbacks(ShortcutCallbacks callbacks) override
    {
        m_log << QStringLiteral("shortcuts.setCallbacks");
        this->callbacks = std::move(callbacks);
    }
    void refreshAuthorizationStatus() override { m_log << QStringLiteral("shortcuts.refreshAuthorizationStatus"); }
    // Looked up by the action's raw value; an action without an entry gives an empty list.
    QStringList bindingTexts(ShortcutAction action) const override { return bindings.value(action.rawValue()); }
    ShortcutMap shortcuts() const override { return map; }
    std::optional<ShortcutAction> heldAction() const override { return held; }
    // Answers only for the action held in pressed. If that pair is an action and "F5", asking
    // about the same action gives "F5" and asking about another gives nullopt.
    std::optional<QString> pressedBindingText(ShortcutAction action) const override
    {
        return pressed && pressed->first == action ? std::optional(pressed->second) : std::nullopt;
    }
    // The map is replaced before the signal, so listeners that call shortcuts() read the new
    // bindings. Assigning map directly changes it without telling them.
    void setShortcuts(ShortcutMap shortcuts)
    {
        map = std::move(shortcuts);
        Q_EMIT shortcutsChanged();
    }

    // Empty until start has run; calling an empty std::function throws std::bad_function_call.
    std::function<void(ShortcutAction)> onAction;
    ShortcutCallbacks callbacks;
    ShortcutFeatureSource *featureSource = nullptr;
    QHash<QString, QStringList> bindings;
    std::optional<ShortcutAction> held;
    // The action whose latest press came from the binding of this text.
    std::optional<std::pair<ShortcutAction, QString>> pressed;
    ShortcutMap map;

private:
    Log &m_log;
};

class RecordingAccessibility final : public AccessibilityTrust {
public:
    explicit RecordingAccessibility(Log &log) : m_log(log) {}
    bool isTrusted() const override { return trusted; }
    // Notes the request but does not grant trust: isTrusted() changes only when the test sets
    // trusted.
    void requestTrust() override
    {
        m_log << QStringLiteral("ax.requestTrust");
        requested = true;
    }
    bool hasRequestedTrust() const override { return requested; }
    // The number is written in its short form, so 0.25 is logged as "ax.setMessagingTimeout 0.25"
    // and 1.0 as "ax.setMessagingTimeout 1".
    void setMessagingTimeout(double seconds) override
    {
        m_log << QStringLiteral("ax.setMessagingTimeout %1").arg(seconds);
        timeout = seconds;
    }
    double messagingTimeout() const override { return timeout; }
    // Trusted from the start, so a test of the missing permission has to switch this off first.
    bool trusted = true;
    bool requested = false;
    double timeout = 0;

private:
    Log &m_log;
};

class RecordingStats final : public StatsStoring {
public:
    explicit RecordingStats(Log &log) : m_log(log) {}
    std::optional<Entitlements> entitlements() const override { return current; }
    // Only logs: no new limits arrive by themselves. A test that needs them calls publish.
    QCoro::Task<> refresh() override
    {
        m_log << QStringLiteral("stats.refresh");
        co_return;
    }
    // Stores the record and then signals, with no comparison, so publishing the same limits again
    // notifies listeners again. nullopt stands for limits that are not known.
    void publish(std::optional<Entitlements> record)
    {
        current = std::move(record);
        Q_EMIT quotaChanged();
    }
    std::optional<Entitlements> current;

private:
    Log &m_log;
};

// Account limits whose feature map holds `features` (feature key → "on" / "off").
inline Entitlements withFeatures(std::map<QString, QString> features)
{
    Entitlements entitlements;
    entitlements.features = std::move(features);
    return entitlements;
}

// An account record of "Ada" with these windows, and the feature switches when any are given.
inline QuotaSnapshot accountRecord(QuotaWindow daily, QuotaWindow weekly, bool unlimited = false,
                                   std::map<QString, QString> features = {})
{
    QuotaSnapshot record;
    record.daily = daily;
    record.weekly = weekly;
    record.unlimited = unlimited;
    record.displayName = QStringLiteral("Ada");
    // With an empty map the entitlements keep their default value, so a record without switches
    // differs from one that carries a set of them.
    if (!features.empty())
        record.entitlements = withFeatures(std::move(features));
    return record;
}

// One start() overrides the method of both interfaces, so a single class serves as either service.
// The name given at construction tells them apart in the log, as in "clipboard.start".
class RecordingStarter final : public HostAccessibilityEnabling, public ClipboardObserving {
public:
    RecordingStarter(Log &log, QString name) : m_log(log), m_name(std::move(name)) {}
    void start() override { m_log << m_name + QStringLiteral(".start"); }

private:
    Log &m_log;
    QString m_name;
};

class RecordingSettings final : public SettingsApplying {
public:
    explicit RecordingSettings(Log &log) : m_log(log) {}
    // The method is const but can still append, because the log is held by reference. The answer
    // is true whatever the preferences say.
    bool showDockIcon(const Preferences &) const override
    {
        m_log << QStringLiteral("settings.showDockIcon");
        return true;
    }
    void applyAppearance(const Preferences &) override { m_log << QStringLiteral("settings.applyAppearance"); }

private:
    Log &m_log;
};

class RecordingCardFont final : public CardFontRefreshing {
public:
    explicit RecordingCardFont(Log &log) : m_log(log) {}
    // The address of the font is ignored and no font is loaded; only the fact and the moment of
    // the refresh are logged.
    QCoro::Task<> refresh(QUrl) override
    {
        m_log << QStringLiteral("cardFont.refresh");
        co_return;
    }

private:
    Log &m_log;
};

// Two fixed devices with the automatic choice first, so a menu built from them has known entries
// in a known order. Asking for them leaves no log line.
class FixedMicrophones final : public MicrophoneListing {
public:
    QList<Device> availableDevices() const override
    {
        return {{QStringLiteral("automatic"), QStringLiteral("Automatic")}, {QStringLiteral("usb-1"), QStringLiteral("USB Mic")}};
    }
};

// The souls store: lists and ids the test sets; refresh, reset and setActive are logged (setActive
// also marks the soul active and saving, as the store does before it asks the server).
class RecordingSouls final : public SoulsStoring {
public:
    explicit RecordingSouls(Log &log) : m_log(log) {}
    void loadCached() override { m_log << QStringLiteral("souls.loadCached"); }
    // A fixed list with one entry, independent of systemList and customList; filling those does
    // not change it.
    QList<Soul> allSouls() const override { return {{QStringLiteral("system.natural"), QStringLiteral("自然"), true}}; }
    void activate(const QString &id) override { m_log << QStringLiteral("souls.activate ") + id; }

    // The leading :: picks the global type, whatever the plain name means inside this class
    // through its base.
    QList<::Soul> systemSouls() const override { return systemList; }
    QList<::Soul> customSouls() const override { return customList; }
    std::optional<QString> activeId() const override { return active; }
    std::optional<QString> savingId() const override { return saving; }
    bool isLoading() const override { return loading; }
    ::Soul activeSoul() const override
    {
        // With no active id, the default one is looked up. The built-in lists are searched before
        // the custom ones and the first match wins; an id found in neither gives the default soul,
        // so the result is never empty.
        const QString id = active.value_or(SoulPresets::kDefaultSoulId);
        for (const auto &list : {systemList, customList})
            for (const ::Soul &soul : list)
                if (soul.id == id)
                    return soul;
        return SoulPresets::defaultSoul();
    }
    QCoro::Task<> refresh() override
    {
        m_log << QStringLiteral("souls.refresh");
        co_return;
    }
    // Only logged: the lists and the active id stay as they are, so a test that needs them gone
    // clears them itself.
    void resetSignedOut() override { m_log << QStringLiteral("souls.resetSignedOut"); }
    // Both ids are set before the signal, so listeners see the soul as active and still saving.
    // Nothing here ends the saving; a test plays the server's answer by clearing saving and
    // calling publish.
    QCoro::Task<> setActive(::Soul soul) override
    {
        m_log << QStringLiteral("souls.setActive ") + soul.id;
        active = soul.id;
        saving = soul.id;
        Q_EMIT changed();
        co_return;
    }
    // For tests that have changed the fields directly and now want listeners to read them.
    void publish() { Q_EMIT changed(); }

    QList<::Soul> systemList;
    QList<::Soul> customList;
    std::optional<QString> active;
    std::optional<QString> saving;
    bool loading = false;

private:
    Log &m_log;
};

// The announcements centre: the flags the test sets; the popup and refresh calls are logged, and a
// popup is presented when `popupToPresent` is set and the re-check still holds.
class RecordingAnnouncements final : public AnnouncementsProviding {
public:
    explicit RecordingAnnouncements(Log &log) : m_log(log) {}
    bool isEnabled() const override { return enabled; }
    bool isPresenting() const override { return presenting; }
    bool sessionPopped() const override { return popped; }
    // Logs every call, even one that leaves the value as it was, so a test sees each reset and not
    // only the changes.
    void setSessionPopped(bool value) override
    {
        m_log << QStringLiteral("announcements.sessionPopped ") + (value ? QStringLiteral("true") : QStringLiteral("false"));
        popped = value;
    }
    // The offer is logged before anything is decided, so offers and presented popups can be
    // counted apart. The enabled and presenting flags are not looked at here: keeping an offer
    // back on their account is left to the caller.
    QCoro::Task<> presentAppPopupIfNeeded(std::function<bool()> recheck) override
    {
        m_log << QStringLiteral("announcements.presentAppPopupIfNeeded");
        // The re-check is called last, and only when a popup is waiting and none has popped in
        // this session. popupToPresent stays set, so clearing sessionPopped lets the next offer
        // present again.
        if (popupToPresent && !popped && recheck()) {
            m_log << QStringLiteral("announcements.presented");
            popped = true;
            presenting = true;
            // Sent after both flags are set, so a listener finds isPresenting() and
            // sessionPopped() already true.
            Q_EMIT changed();
        }
        co_return;
    }
    int unreadCount() const override { return unread; }
    QCoro::Task<> refresh(bool force) override
    {
        m_log << QStringLiteral("announcements.refresh ") + (force ? QStringLiteral("force") : QStringLiteral("normal"));
        co_return;
    }
    QCoro::Task<> prefetchHomeImages() override
    {
        m_log << QStringLiteral("announcements.prefetchHomeImages");
        co_return;
    }
    void publish() { Q_EMIT changed(); }

    // Announcements are off and no popup waits by default, so a test has to turn on both this and
    // popupToPresent to see one.
    bool enabled = false;
    bool presenting = false;
    bool popped = false;
    bool popupToPresent = false;
    int unread = 0;

private:
    Log &m_log;
};

// The dashboard's sheets: each opening is logged ("insights.present stats=…", "tutorial.present")
// and stays open until the test closes it.
class RecordingSheets final : public InsightsSharePresenting, public TutorialPresenting {
public:
    explicit RecordingSheets(Log &log) : m_log(log) {}
    // The all-time character count stands for the whole record in the line: a count of 1200 gives
    // "insights.present stats=1200", no record gives "stats=none".
    void presentInsightsShareSheet(std::optional<UserStats> stats, std::function<void()> onDismissed) override
    {
        m_log << QStringLiteral("insights.present stats=") + (stats ? QString::number(stats->totalCharsAllTime) : QStringLiteral("none"));
        // The sheet counts as open until the test calls this function. A second opening replaces
        // it, and the earlier callback is then never called.
        closeInsights = std::move(onDismissed);
    }
    void presentTutorial(std::function<void()> onFinish) override
    {
        m_log << QStringLiteral("tutorial.present");
        finishTutorial = std::move(onFinish);
    }
    // Both functions are empty until their sheet has been opened, and calling an empty one throws,
    // so a test should present first.
    std::function<void()> closeInsights;
    std::function<void()> finishTutorial;

private:
    Log &m_log;
};

// The main window's root state as its views see it: data consent and onboarding done (in
// `preferences`; neither when not `sheetsDone`), no announcement popup (the application is never
// active), a recording cloud sync and no accessibility prompt beside the given services.
inline std::unique_ptr<RootState> attachedRootState(Preferences &preferences, Log &log, RootState::Services services, bool sheetsDone = true)
{
    // Written before the root state is constructed, so that values read during construction are
    // already the intended ones. With sheetsDone false both keys are stored as false, not left
    // out.
    preferences.setValue(RootState::kDataConsentKey, sheetsDone);
    preferences.setValue(RootState::kOnboardingCompletedKey, sheetsDone);
    auto root = std::make_unique<RootState>(preferences);
    // The next four fields overwrite whatever the caller put there; the other services pass
    // through untouched. Only the address of the preferences is kept, so they must outlive the
    // returned root state.
    services.preferences = &preferences;
    services.cloudSync = std::make_shared<RecordingCloudSync>(log);
    // An empty body, not an empty function, so the prompt can be called without throwing.
    services.promptForAccessibility = [] {};
    services.applicationActive = [] { return false; };
    root->attach(std::move(services));
    return root;
}

// The environment: every service is a recording double; the log holds the launch's calls.
class RecordingEnvironment final : public AppEnvironment {
public:
    // The doubles receive a reference to log here, which works because log is declared before
    // them. The two starters share one class and differ only by name.
    RecordingEnvironment()
        : preferences(Preferences::inMemory()), updaterDouble(log), settingsSync(log), accessibilityDouble(log),
          host(log, QStringLiteral("hostAccessibility")), clipboard(log, QStringLiteral("clipboard")), settingsDouble(log),
          cardFont(log), voiceDialog(log), souls(log), sheets(log)
    {
    }

    // Logs only the first request, so the log shows when the launch first reaches for the updater
    // and later uses do not clutter it.
    Updating &updater() override
    {
        if (!updaterObtained) {
            log << QStringLiteral("updater");
            updaterObtained = true;
        }
        return updaterDouble;
    }
    void touchLegacyDefaultsMigration() override { log << QStringLiteral("legacyDefaultsMigration"); }
    // Also logged on first use only. A test can fill the preferences field beforehand without
    // leaving a line.
    Preferences &standardPreferences() override
    {
        if (!preferencesRead) {
            log << QStringLiteral("preferences");
            preferencesRead = true;
        }
        return *preferences;
    }
    void applyInterfaceLanguage() override { log << QStringLiteral("applyInterfaceLanguage"); }
    void removeSavedWindowFrames() override { log << QStringLiteral("removeSavedWindowFrames"); }
    // Keeps the function so that a test can ask it later and see whether it follows the current
    // setting.
    void installHistorySyncSwitch(std::function<bool()> isOn) override
    {
        log << QStringLiteral("installHistorySyncSwitch");
        historySyncSwitch = std::move(isOn);
    }
    void registerURLScheme(const QString &scheme) override { log << QStringLiteral("registerURLScheme ") + scheme; }
    // The double is shared with the caller and kept in hud, which the later voice session factory
    // compares against. A second call replaces it.
    std::shared_ptr<HUDControlling> makeHUDController() override
    {
        log << QStringLiteral("make HUD");
        hud = std::make_shared<RecordingHUD>(log);
        return hud;
    }
    // Both names are part of the line, so a test can check which keychain entry the launch asks
    // for.
    std::shared_ptr<SessionTokenStoring> makeSessionTokenStore(const QString &service, const QString &account) override
    {
        log << QStringLiteral("make sessionTokenStore %1 %2").arg(service, account);
        tokenStore = std::make_shared<RecordingTokenStore>(service, account);
        return tokenStore;
    }
    std::shared_ptr<BackendClienting> makeBackendClient(BackendClienting::BaseURLProvider base,
                                                           BackendClienting::SessionTokenGetter token) override
    {
        log << QStringLiteral("make backendClient");
        backend = std::make_shared<RecordingBackend>(std::move(base), std::move(token));
        return backend;
    }
    std::shared_ptr<VoiceSessionControlling> makeVoiceSessionController(HUDControlling &h) override
    {
        // " hud" is added only if the controller handed in is the one made above. Before any was
        // made hud is null, which no object's address equals, so a wrong order of calls shows as a
        // missing suffix.
        log << QStringLiteral("make voiceSession") + (&h == hud.get() ? QStringLiteral(" hud") : QString());
        voiceSession = std::make_shared<RecordingVoiceSession>(log);
        return voiceSession;
    }
    std::shared_ptr<AuthManaging> makeAuthManager(SessionTokenStoring &store) override
    {
        // The same identity check for the token store: a different store would leave the suffix
        // out.
        log << QStringLiteral("make authManager") + (&store == tokenStore.get() ? QStringLiteral(" tokenStore") : QString());
        auth = std::make_shared<RecordingAuth>(log);
        // Set directly, so the launch finds its starting state without a signal. signedIn and
        // restoresSession are read here once; changing them later has no effect on a manager
        // already made.
        auth->current = signedIn ? AuthState::loggedIn(QStringLiteral("test-session")) : AuthState::loggedOut();
        auth->restores = restoresSession;
        return auth;
    }
    std::shared_ptr<CloudSyncing> makeCloudSyncService(BackendClienting &client) override
    {
        // The suffix shows that the sync works with the same client as the rest of the launch.
        log << QStringLiteral("make cloudSync") + (&client == backend.get() ? QStringLiteral(" backendClient") : QString());
        cloudSync = std::make_shared<RecordingCloudSync>(log);
        return cloudSync;
    }
    SettingsSyncCoordinating &settingsSyncCoordinator() override { return settingsSync; }
    std::shared_ptr<AnnouncementsProviding> makeAnnouncementsCenter(SessionTokenStoring &store) override
    {
        log << QStringLiteral("make announcements") + (&store == tokenStore.get() ? QStringLiteral(" tokenStore") : QString());
        // Not kept in a field, so only the caller can reach this double; the test sees its calls
        // through the log.
        return std::make_shared<RecordingAnnouncements>(log);
    }
    std::shared_ptr<NavigationRouting> makeNavigationRouter() override
    {
        log << QStringLiteral("make navigationRouter");
        navigation = std::make_shared<RecordingNavigation>(log);
        return navigation;
    }
    std::shared_ptr<ShortcutManaging> makeGlobalShortcutManager() override
    {
        log << QStringLiteral("make shortcutManager");
        shortcuts = std::make_shared<RecordingShortcuts>(log);
        return shortcuts;
    }
    AccessibilityTrust &accessibility() override { return accessibilityDouble; }
    // Throws whatever signedIn says, so a caller has to cope with a token that cannot be read.
    QString storedSessionToken() override { throw std::runtime_error("no session"); }

    // Made on first use, with one line, and the same object is returned from then on. stats is
    // null until then, so a test must not use it before the launch has asked for it.
    StatsStoring &statsStore() override
    {
        if (!stats) {
            log << QStringLiteral("statsStore");
            stats = std::make_unique<RecordingStats>(log);
        }
        return *stats;
    }
    HostAccessibilityEnabling &hostAccessibilityEnabler() override { return host; }
    ClipboardObserving &clipboardObserver() override { return clipboard; }
    // Stores the address only; the menu belongs to the caller and must still exist when a test
    // uses statusMenu.
    void installStatusMenu(StatusMenuController &menu) override
    {
        log << QStringLiteral("installStatusMenu");
        statusMenu = &menu;
    }
    // The flag is spelled out in the line: true gives "setActivationPolicy regular", false gives
    // "setActivationPolicy accessory".
    void setActivationPolicyRegular(bool regular) override
    {
        log << QStringLiteral("setActivationPolicy ") + (regular ? QStringLiteral("regular") : QStringLiteral("accessory"));
    }
    SettingsApplying &settings() override { return settingsDouble; }
    CardFontRefreshing &cardFontStore() override { return cardFont; }
    VoiceDialogPresenting &voiceDialogWindow() override { return voiceDialog; }
    MicrophoneListing &microphones() override { return microphoneList; }
    SoulsStoring &soulsStore() override { return souls; }
    // This and the next method return the same object, so the callbacks of both sheets are found
    // in sheets.
    InsightsSharePresenting &insightsShareSheet() override { return sheets; }
    TutorialPresenting &tutorialSheet() override { return sheets; }
    // Opens no window and ignores the root state, so a launch needs no main window to be tested.
    void createMainWindow(RootState &) override { log << QStringLiteral("createMainWindow"); }
    void activateApplication() override { log << QStringLiteral("activate"); }
    // Only logs, so the test process keeps running after the application asks to quit.
    void quit() override { log << QStringLiteral("quit"); }

    // Has to stay the first data member: the doubles below take a reference to it when they are
    // constructed, and members are destroyed in reverse order, so it also outlives those held
    // here.
    Log log;
    // Choose the session at launch, so both flags have to be set before makeAuthManager is called.
    bool signedIn = false;
    bool restoresSession = false;
    bool updaterObtained = false;
    bool preferencesRead = false;
    std::unique_ptr<Preferences> preferences;
    RecordingUpdater updaterDouble;
    RecordingSettingsSync settingsSync;
    RecordingAccessibility accessibilityDouble;
    RecordingStarter host;
    RecordingStarter clipboard;
    RecordingSettings settingsDouble;
    RecordingCardFont cardFont;
    RecordingVoiceDialog voiceDialog;
    FixedMicrophones microphoneList;
    RecordingSouls souls;
    RecordingSheets sheets;
    // Empty until the launch has installed the switch.
    std::function<bool()> historySyncSwitch;
    // This and the shared pointers below are null until their factory has run. They share
    // ownership with the application object, so a double can still be read after that object is
    // gone.
    std::shared_ptr<RecordingHUD> hud;
    std::shared_ptr<RecordingTokenStore> tokenStore;
    std::shared_ptr<RecordingBackend> backend;
    std::shared_ptr<RecordingVoiceSession> voiceSession;
    std::shared_ptr<RecordingAuth> auth;
    std::shared_ptr<RecordingCloudSync> cloudSync;
    std::shared_ptr<RecordingNavigation> navigation;
    std::shared_ptr<RecordingShortcuts> shortcuts;
    std::unique_ptr<RecordingStats> stats;
    StatusMenuController *statusMenu = nullptr;
};

} // namespace AppShellFixture
