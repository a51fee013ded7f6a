/*
 * Launches the application in two stages and ties its services together. The constructor builds
 * the services in dependency order, gives the router plain pointers to them and schedules
 * deferredStart. That second stage starts the shortcuts, the status menu and the updater, restores
 * the session, connects the callbacks, and creates the main window last, once the root state has
 * its services. From then on a change of sign-in state and each activation of the application lead
 * to syncForAuthState. Callbacks handed to longer-lived or shared services mostly hold weak
 * pointers, so that they neither own their target nor reach it after its end.
 */
#include "app/VelorApp.h"

#include "account/AuthManaging.h"
#include "account/SessionTokenStoring.h"
#include "app/AppConfiguration.h"
#include "app/AppEnvironment.h"
#include "app/HistorySetAsideNotice.h"
#include "app/AppLifecycleNotifier.h"
#include "app/L10n.h"
#include "app/ActionRouter.h"
#include "app/RootState.h"
#include "app/StatusMenuController.h"
#include "app/UpdateCapsuleHooks.h"
#include "core/Async.h"
#include "core/BundleInfo.h"
#include "core/Log.h"
#include "sync/CloudSyncing.h"
#include "dialog/VoiceAudioArbiter.h"
#include "answer/CardFontRefreshing.h"
#include "hud/HUDControlling.h"
#include "delivery/ClipboardObserving.h"
#include "delivery/HostAccessibilityEnabling.h"
#include "shortcuts/ShortcutFeatureSource.h"
#include "shortcuts/ShortcutManaging.h"
#include "network/CommonHeaders.h"
#include "session/VoiceSessionControlling.h"
#include "settings/SettingsApplying.h"
#include "settings/SettingsSyncCoordinating.h"
#include "updates/Updating.h"
#include "window/NavigationRouter.h"
#include "window/StatsStoring.h"

#include "platform/accessibility/AccessibilityTrust.h"
#include "platform/preferences/Preferences.h"
#include "platform/time/Scheduler.h"

namespace {

// In seconds. Accessibility calls go to other applications, so this bounds the wait for one that
// does not answer.
constexpr double kAccessibilityMessagingTimeout = 0.3;

// The shortcut manager follows the usage-statistics store's account record.
class StatsFeatureSource final : public ShortcutFeatureSource {
public:
    // Passes the store's signal on as its own, signal to signal. It carries no copy of the record:
    // entitlements() asks the store on each call, so a listener reads the current one.
    explicit StatsFeatureSource(StatsStoring &stats) : m_stats(stats)
    {
        connect(&stats, &StatsStoring::quotaChanged, this, &ShortcutFeatureSource::quotaChanged);
    }
    [[nodiscard]] std::optional<Entitlements> entitlements() const override { return m_stats.entitlements(); }

private:
    // Not owned: the store has to outlive this object.
    StatsStoring &m_stats;
};

} // namespace

VelorApp::VelorApp(AppEnvironment &environment, QObject *parent)
    : QObject(parent), m_env(environment)
{
    Updating &updater = m_env.updater();                                      // 1
    m_env.touchLegacyDefaultsMigration();                                        // 2
    Preferences &preferences = m_env.standardPreferences();                      // 3
    // The root state gets only the preferences here; its services follow in deferredStart through
    // attach, before the window is created.
    m_root = std::make_unique<RootState>(preferences);
    m_env.applyInterfaceLanguage();                                              // 4
    m_env.removeSavedWindowFrames();                                             // 5
    m_env.installHistorySyncSwitch([&preferences] { return storedHistorySyncSwitch(preferences); }); // 6
    m_env.registerURLScheme(authCallbackScheme());                               // 7
    updater.noteQuietRelaunch(BundleInfo::buildVersion(), BundleInfo::shortVersion()); // 8
    m_hud = m_env.makeHUDController();                                           // 9
    m_tokenStore = m_env.makeSessionTokenStore(sessionKeychainService(), QStringLiteral("current")); // 10
    // The lambdas below copy this pointer to the environment and so do not depend on this object.
    // URL and token are given to the client as functions because no session has been restored at
    // this point: a token read now and stored could be out of date after the sign-in.
    AppEnvironment *env = &m_env;
    m_backendClient = m_env.makeBackendClient([] { return backendBaseURL(); },   // 11
                                              [env] { return env->storedSessionToken(); });
    m_voiceSession = m_env.makeVoiceSessionController(*m_hud);                   // 12
    m_historyNotice = std::make_unique<HistorySetAsideNotice>(m_hud, m_voiceSession);
    // The arbiter is shared by the process and can outlast this object. The weak pointer keeps it
    // from owning the session, and the destructor takes the hook out again.
    VoiceAudioArbiter::shared().stopDictation = [weak = std::weak_ptr<VoiceSessionControlling>(m_voiceSession)] {
        if (const auto session = weak.lock())
            session->cancel();
    };
    m_auth = m_env.makeAuthManager(*m_tokenStore);                               // 13
    m_cloudSync = m_env.makeCloudSyncService(*m_backendClient);                  // 14
    m_env.settingsSyncCoordinator().configure(*m_backendClient);                 // 15
    m_announcements = m_env.makeAnnouncementsCenter(*m_tokenStore);              // 16
    m_navigation = m_env.makeNavigationRouter();                                 // 17
    m_shortcuts = m_env.makeGlobalShortcutManager();                             // 18
    // Set here and not where the HUD is made, as it needs the shortcut manager, which is built
    // later. The HUD holds the manager weakly and shows no shortcut once it is gone.
    m_hud->setBasicTipShortcut([weak = std::weak_ptr<ShortcutManaging>(m_shortcuts)](ShortcutHUDView::Mode mode)
                                   -> std::optional<HUDControlling::TipShortcut> { // 19
        const auto shortcuts = weak.lock();
        if (!shortcuts)
            return std::nullopt;
        for (const auto action : ShortcutAction::configurable) {
            // The voice dialog is passed over even when its mode matches, so its binding is not
            // offered as the tip.
            if (ShortcutAction(action).hudMode() != mode || action == ShortcutAction::voiceDialog)
                continue;
            // The first action that matches the mode decides: if it has no binding there is no
            // tip, and later actions are not tried. With bindings A and B, the tip names B while B
            // is the one pressed, and A when no pressed binding is reported.
            const QStringList texts = shortcuts->bindingTexts(action);
            if (texts.isEmpty())
                return std::nullopt;
            // The binding the user pressed, the one that ends the round as it began.
            const QString text = shortcuts->pressedBindingText(action).value_or(texts.constFirst());
            // The flag is true only while this very action is held, not when another one is.
            return HUDControlling::TipShortcut(text, shortcuts->heldAction() == ShortcutAction(action));
        }
        return std::nullopt;
    });
    m_env.accessibility().setMessagingTimeout(kAccessibilityMessagingTimeout);   // 20

    // These are plain pointers to services this object owns. m_router is declared after those
    // services in the class and is therefore destroyed before them; keep that order when adding
    // members.
    ActionRouter::Services routing;
    routing.auth = m_auth.get();
    routing.hud = m_hud.get();
    routing.navigation = m_navigation.get();
    routing.voiceSession = m_voiceSession.get();
    routing.voiceDialog = nullptr; // the window comes with the deferred start
    routing.shortcuts = m_shortcuts.get();
    routing.accessibility = &m_env.accessibility();
    routing.cloudSync = m_cloudSync;
    routing.activateApplication = [env] { env->activateApplication(); };
    m_router = std::make_unique<ActionRouter>(std::move(routing));

    // Even with no delay this waits for the event loop, so the constructor has returned, and its
    // caller can finish its own set-up, before the second stage runs.
    Scheduler::shared().after(std::chrono::milliseconds(0), this, [this] { deferredStart(); }); // 21
    qCInfo(lcApp).noquote() << "MAC-START init=done";
}

VelorApp::~VelorApp()
{
    // The backend client goes with this object; a settings run the quit resumes later ends
    // without it.
    m_env.settingsSyncCoordinator().unconfigure();
    // Without this the shared arbiter would keep a callback whose session has gone.
    VoiceAudioArbiter::shared().stopDictation = nullptr;
}

void VelorApp::route(ShortcutAction action)
{
    m_router->route(action);
}

void VelorApp::deferredStart()
{
    StatsStoring &stats = m_env.statsStore();
    // The router receives the services it still lacks before the shortcuts start, because a press
    // leads straight to route() and may need them.
    m_router->setDeferredServices(&stats, &m_env.voiceDialogWindow());
    m_shortcuts->start([this](ShortcutAction action) { route(action); });        // 1
    // Kept as a member because the manager takes it by reference and follows its signal after this
    // function returns.
    m_featureSource = std::make_unique<StatsFeatureSource>(stats);
    m_shortcuts->bindFeatureOffActions(*m_featureSource);                            // 2
    m_env.hostAccessibilityEnabler().start();                                        // 3
    m_env.clipboardObserver().start();

    // As with the router, the menu gets plain pointers to services owned here or by the
    // environment.
    StatusMenuController::Services menu;                                          // 4
    menu.auth = m_auth.get();
    menu.navigation = m_navigation.get();
    menu.stats = &stats;
    menu.shortcuts = m_shortcuts.get();
    menu.updater = &m_env.updater();
    menu.voiceDialog = &m_env.voiceDialogWindow();
    menu.microphones = &m_env.microphones();
    menu.souls = &m_env.soulsStore();
    menu.preferences = &m_env.standardPreferences();
    AppEnvironment *env = &m_env;
    menu.activateApplication = [env] { env->activateApplication(); };
    menu.quit = [env] { env->quit(); };
    m_statusMenu = std::make_unique<StatusMenuController>(std::move(menu));
    m_env.installStatusMenu(*m_statusMenu);

    // 5a
    Preferences &preferences = m_env.standardPreferences();
    // On macOS the regular activation policy is the one with a Dock icon. Policy and appearance
    // are both set before the main window is created, so it opens with them in place.
    m_env.setActivationPolicyRegular(m_env.settings().showDockIcon(preferences));
    m_env.settings().applyAppearance(preferences);
    startUpdater();                                                                  // 5b
    // stateChanged is connected only further down, so a change made by this restore starts no sync
    // of its own; the direct syncForAuthState call below covers it. A failure must not end the
    // launch, as the window is still to come.
    try {                                                                            // 5c
        m_auth->restoreSession();
    } catch (...) {
        // The stored session cannot be read: signed out; the next sign-in overwrites it.
        qCInfo(lcApp).noquote() << "MAC-START session=unreadable";
        m_auth->applySignedOut();
    }
    wireCallbacks();                                                                 // 5d
    m_voiceSession->prewarm();                                                       // 5e
    // Statistics are fetched only with an account. The sync and the card font are started either
    // way, the sync being told the signed-out state too.
    if (m_auth->isSignedIn())                                                        // 5f
        Async::spawn(stats.refresh(), "refreshStats");
    syncForAuthState();
    Async::spawn(m_env.cardFontStore().refresh(backendBaseURL()), "refreshCardFont");

    // The root window and the hooks that follow the sign-in state and activation.
    RootState::Services root;
    root.preferences = &preferences;
    root.auth = m_auth.get();
    root.updater = &m_env.updater();
    root.accessibility = &m_env.accessibility();
    root.cloudSync = m_cloudSync;
    // Null if the environment supplied another implementation of the navigation interface.
    root.router = dynamic_cast<NavigationRouter *>(m_navigation.get());
    root.stats = &stats;
    root.souls = &m_env.soulsStore();
    root.announcements = m_announcements.get();
    root.setActivationPolicyRegular = [this](bool regular) { m_env.setActivationPolicyRegular(regular); };
    root.dashboard = {.shortcuts = m_shortcuts.get(),
                      .voiceSession = m_voiceSession.get(),
                      .hud = m_hud.get(),
                      .voiceDialog = &m_env.voiceDialogWindow(),
                      .insightsSheet = &m_env.insightsShareSheet(),
                      .tutorialSheet = &m_env.tutorialSheet()};
    // m_root is declared before m_router and so outlives it during destruction; the QPointer turns
    // null in between and the call does nothing.
    root.promptForAccessibility = [router = QPointer<ActionRouter>(m_router.get())] {
        if (router)
            router->promptForAccessibility();
    };
    // Must come before createMainWindow, which is given the root state and builds the views on it.
    m_root->attach(std::move(root));
    connect(m_auth.get(), &AuthManaging::stateChanged, this, &VelorApp::syncForAuthState);
    // The callback uses the sign-in, sync and shortcut services. The observation is declared after
    // them in the class, so it is destroyed before they are.
    m_activeObservation = NotificationObservation(
        NotificationCenter::defaultCenter(),
        NotificationCenter::defaultCenter().addObserver(AppLifecycleNotifier::kDidBecomeActive, this,
                                                        [this](const Notification &) { applicationDidBecomeActive(); }));
    m_env.createMainWindow(*m_root);
    // Set last, so that deferredStartDone() is true only when every step above has completed.
    m_deferredStartDone = true;
    qCInfo(lcApp).noquote() << "MAC-START deferred=done";
}

void VelorApp::wireCallbacks()
{
    // Each callback copies this guarded pointer, which becomes null when the router is destroyed;
    // a late call is then dropped.
    QPointer<ActionRouter> router(m_router.get());
    m_voiceSession->onAuthenticationRequired = [router] {
        if (router)
            router->authenticationRequired();
    };
    m_voiceSession->onMicrophonePermissionRequired = [router] {
        if (router)
            router->microphonePermissionRequired();
    };
    m_voiceSession->onShowHistory = [router] {
        if (router)
            router->showHistory();
    };
    m_voiceSession->onSegmentStarted = [router] {
        if (router)
            router->segmentStarted();
    };
    ShortcutCallbacks callbacks;
    callbacks.onHoldFinish = [router](ShortcutAction action) {
        if (router)
            router->holdFinish(action);
    };
    callbacks.onHoldCancel = [router](ShortcutAction action) {
        if (router)
            router->holdCancel(action);
    };
    // These two must return an answer. Without a router it is false: no session was cancelled, and
    // no hold may start.
    callbacks.onSessionCancel = [router] { return router && router->sessionCancel(); };
    callbacks.canStartHold = [router] { return router && router->canStartHold(); };
    // Key-down and key-up go directly to the voice session, past the router. The shortcut manager
    // stores these callbacks, so a weak pointer keeps it from extending the session's life.
    const std::weak_ptr<VoiceSessionControlling> session = m_voiceSession;
    callbacks.onShortcutKeysDown = [session](quint64 sinceNs) {
        if (const auto voice = session.lock())
            voice->shortcutKeysDown(sinceNs);
    };
    callbacks.onShortcutKeysUp = [session] {
        if (const auto voice = session.lock())
            voice->shortcutKeysUp();
    };
    m_shortcuts->setCallbacks(std::move(callbacks));
    // A press that lasts into a hold ends its round as it is let go: the tip says so.
    connect(m_shortcuts.get(), &ShortcutManaging::heldActionChanged, this, [hud = std::weak_ptr<HUDControlling>(m_hud)] {
        if (const auto shown = hud.lock())
            shown->refreshBasicTip();
    });
}

void VelorApp::startUpdater()
{
    Updating &updater = m_env.updater();
    // Shared, because the updater receives the hooks for its later offers while this function uses
    // them at once.
    auto hooks = std::make_shared<UpdateCapsuleHooks>(m_hud, m_voiceSession);
    updater.setCapsule(hooks);
    // The constructor has already told the updater which build is running, through
    // noteQuietRelaunch; this has a value only after a quiet relaunch.
    if (const auto version = updater.quietRelaunchVersion()) {
        // For version 2.4 the text ends in "Velor 2.4". It has no button, hence the empty action,
        // and goes after 4 seconds. When the HUD is busy the notice is dropped, not queued, and
        // only the log line tells.
        const bool shown = hooks->show(L10n::format(QStringLiteral("已更新到 Velor {0}"), {*version}), std::nullopt,
                                       std::chrono::milliseconds(4000), {});
        qCInfo(lcApp).noquote() << QStringLiteral("MAC-START updated-notice=") + (shown ? QStringLiteral("shown") : QStringLiteral("busy"));
    }
    // Comes last: the capsule is set by now, and an offer may replace the notice above, which
    // counts as the updater's own.
    updater.probeForUpdate();
}

void VelorApp::syncForAuthState()
{
    // Takes the state as it is at this call, so whoever calls after a change needs to pass
    // nothing.
    Async::spawn(m_cloudSync->syncForAuthState(m_auth->state()), "syncForAuthState");
}

void VelorApp::applicationDidBecomeActive()
{
    // The user may have been away in System Settings or offline, so both the sync and the shortcut
    // manager's authorization are brought up to date on return.
    syncForAuthState();
    m_shortcuts->refreshAuthorizationStatus();
}
