#pragma once

#include "shortcuts/MacShortcutAction.h"

#include "platform/notifications/NotificationCenter.h"

#include <QObject>

#include <memory>

class AppEnvironment;
class HistorySetAsideNotice;
class MacActionRouter;
class MacAnnouncementsProviding;
class MacAuthManaging;
class MacBackendClienting;
class MacCloudSyncing;
class MacHUDControlling;
class MacNavigationRouting;
class MacRootState;
class MacSessionTokenStoring;
class MacShortcutFeatureSource;
class MacShortcutManaging;
class MacStatusMenuController;
class MacVoiceSessionControlling;

// The application object: builds the long-lived services in their launch order, owns them for the
// run, schedules the deferred start on the first turn of the event loop and wires the action
// router, the callbacks, the status menu and the main window. GUI thread.
//
// The constructor runs the synchronous launch:
//   1 the updater  2 the legacy-key migration  3 the consent and onboarding flags  4 the interface
//   language  5 no saved window frames  6 the history-sync switch  7 the sign-in callback scheme
//   8 the updater notes the running build  9 HUD  10 session-token store  11 backend client
//   12 voice session (and the arbiter's stopDictation)  13 sign-in manager  14 user-data sync
//   15 settings-sync coordinator  16 announcements  17 navigation  18 global shortcuts
//   19 the HUD's shortcut texts  20 accessibility time-out 0.3 s  21 the deferred start.
class VelorMacApp : public QObject {
    Q_OBJECT

public:
    explicit VelorMacApp(AppEnvironment &environment, QObject *parent = nullptr);
    ~VelorMacApp() override;

    // The action router (the shortcut manager's onAction).
    void route(MacShortcutAction action);

    [[nodiscard]] bool deferredStartDone() const { return m_deferredStartDone; }
    [[nodiscard]] MacRootState &root() { return *m_root; }
    [[nodiscard]] MacActionRouter &router() { return *m_router; }
    [[nodiscard]] MacStatusMenuController *statusMenu() { return m_statusMenu.get(); }

private:
    void deferredStart();
    void wireCallbacks();
    void startUpdater();
    void syncForAuthState();
    void applicationDidBecomeActive();

    AppEnvironment &m_env;
    std::unique_ptr<MacRootState> m_root;
    std::shared_ptr<MacHUDControlling> m_hud;
    std::shared_ptr<MacSessionTokenStoring> m_tokenStore;
    std::shared_ptr<MacBackendClienting> m_backendClient;
    std::shared_ptr<MacVoiceSessionControlling> m_voiceSession;
    std::shared_ptr<MacAuthManaging> m_auth;
    std::shared_ptr<MacCloudSyncing> m_cloudSync;
    std::shared_ptr<MacAnnouncementsProviding> m_announcements;
    std::shared_ptr<MacNavigationRouting> m_navigation;
    std::shared_ptr<MacShortcutManaging> m_shortcuts;
    std::unique_ptr<MacActionRouter> m_router;
    std::unique_ptr<MacShortcutFeatureSource> m_featureSource;
    std::unique_ptr<MacStatusMenuController> m_statusMenu;
    std::unique_ptr<HistorySetAsideNotice> m_historyNotice;
    NotificationObservation m_activeObservation;
    bool m_deferredStartDone = false;
};
