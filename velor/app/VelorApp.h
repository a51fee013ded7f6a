#pragma once

#include "shortcuts/ShortcutAction.h"

#include "platform/notifications/NotificationCenter.h"

#include <QObject>

#include <memory>

class AppEnvironment;
class HistorySetAsideNotice;
class ActionRouter;
class AnnouncementsProviding;
class AuthManaging;
class BackendClienting;
class CloudSyncing;
class HUDControlling;
class NavigationRouting;
class RootState;
class SessionTokenStoring;
class ShortcutFeatureSource;
class ShortcutManaging;
class StatusMenuController;
class VoiceSessionControlling;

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
class VelorApp : public QObject {
    Q_OBJECT

public:
    explicit VelorApp(AppEnvironment &environment, QObject *parent = nullptr);
    ~VelorApp() override;

    // The action router (the shortcut manager's onAction).
    void route(ShortcutAction action);

    [[nodiscard]] bool deferredStartDone() const { return m_deferredStartDone; }
    [[nodiscard]] RootState &root() { return *m_root; }
    [[nodiscard]] ActionRouter &router() { return *m_router; }
    [[nodiscard]] StatusMenuController *statusMenu() { return m_statusMenu.get(); }

private:
    void deferredStart();
    void wireCallbacks();
    void startUpdater();
    void syncForAuthState();
    void applicationDidBecomeActive();

    AppEnvironment &m_env;
    std::unique_ptr<RootState> m_root;
    std::shared_ptr<HUDControlling> m_hud;
    std::shared_ptr<SessionTokenStoring> m_tokenStore;
    std::shared_ptr<BackendClienting> m_backendClient;
    std::shared_ptr<VoiceSessionControlling> m_voiceSession;
    std::shared_ptr<AuthManaging> m_auth;
    std::shared_ptr<CloudSyncing> m_cloudSync;
    std::shared_ptr<AnnouncementsProviding> m_announcements;
    std::shared_ptr<NavigationRouting> m_navigation;
    std::shared_ptr<ShortcutManaging> m_shortcuts;
    std::unique_ptr<ActionRouter> m_router;
    std::unique_ptr<ShortcutFeatureSource> m_featureSource;
    std::unique_ptr<StatusMenuController> m_statusMenu;
    std::unique_ptr<HistorySetAsideNotice> m_historyNotice;
    NotificationObservation m_activeObservation;
    bool m_deferredStartDone = false;
};
