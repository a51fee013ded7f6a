#pragma once

#include "backend/BackendClienting.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AccessibilityTrust;
class AnnouncementsProviding;
class AuthManaging;
class CardFontRefreshing;
class ClipboardObserving;
class CloudSyncing;
class HostAccessibilityEnabling;
class HUDControlling;
class InsightsSharePresenting;
class MicrophoneListing;
class NavigationRouting;
class RootState;
class SessionTokenStoring;
class SettingsApplying;
class SettingsSyncCoordinating;
class ShortcutManaging;
class SoulsStoring;
class StatsStoring;
class StatusMenuController;
class TutorialPresenting;
class Updating;
class VoiceDialogPresenting;
class VoiceSessionControlling;
class Preferences;

// Everything the application object builds its run from: the long-lived services (each behind
// the interface the shell uses), the preferences and the few desktop operations of the launch.
// VelorApp only wires; the environment decides what is real. The application's environment is
// LinuxAppEnvironment; tests hand in recording fakes to check the launch order.
class AppEnvironment {
public:
    virtual ~AppEnvironment() = default;

    // --- the synchronous launch, in the order VelorApp calls them
    virtual Updating &updater() = 0;
    virtual void touchLegacyDefaultsMigration() = 0;
    virtual Preferences &standardPreferences() = 0;
    virtual void applyInterfaceLanguage() = 0;
    // Velor keeps no main-window geometry: this clears whatever an earlier run left.
    virtual void removeSavedWindowFrames() = 0;
    virtual void installHistorySyncSwitch(std::function<bool()> isOn) = 0;
    virtual void registerURLScheme(const QString &scheme) = 0;
    virtual std::shared_ptr<HUDControlling> makeHUDController() = 0;
    virtual std::shared_ptr<SessionTokenStoring> makeSessionTokenStore(const QString &service, const QString &account) = 0;
    virtual std::shared_ptr<BackendClienting> makeBackendClient(BackendClienting::BaseURLProvider baseURL,
                                                                   BackendClienting::SessionTokenGetter token) = 0;
    virtual std::shared_ptr<VoiceSessionControlling> makeVoiceSessionController(HUDControlling &hud) = 0;
    virtual std::shared_ptr<AuthManaging> makeAuthManager(SessionTokenStoring &tokenStore) = 0;
    virtual std::shared_ptr<CloudSyncing> makeCloudSyncService(BackendClienting &backendClient) = 0;
    virtual SettingsSyncCoordinating &settingsSyncCoordinator() = 0;
    virtual std::shared_ptr<AnnouncementsProviding> makeAnnouncementsCenter(SessionTokenStoring &tokenStore) = 0;
    virtual std::shared_ptr<NavigationRouting> makeNavigationRouter() = 0;
    virtual std::shared_ptr<ShortcutManaging> makeGlobalShortcutManager() = 0;
    virtual AccessibilityTrust &accessibility() = 0;
    // The stored session's valid token for the backend client; throws when there is none.
    virtual QString storedSessionToken() = 0;

    // --- the deferred start and later
    // Created on first use.
    virtual StatsStoring &statsStore() = 0;
    virtual HostAccessibilityEnabling &hostAccessibilityEnabler() = 0;
    virtual ClipboardObserving &clipboardObserver() = 0;
    // Puts the status menu into the desktop's tray.
    virtual void installStatusMenu(StatusMenuController &menu) = 0;
    // Regular: Velor shows in the task switcher; accessory: it lives in the tray only.
    virtual void setActivationPolicyRegular(bool regular) = 0;
    virtual SettingsApplying &settings() = 0;
    virtual CardFontRefreshing &cardFontStore() = 0;
    virtual VoiceDialogPresenting &voiceDialogWindow() = 0;
    virtual MicrophoneListing &microphones() = 0;
    virtual SoulsStoring &soulsStore() = 0;
    // The sheets the dashboard opens: the usage insights to share and the quick-start tutorial.
    virtual InsightsSharePresenting &insightsShareSheet() = 0;
    virtual TutorialPresenting &tutorialSheet() = 0;

    // --- the main window
    // Builds the one main window over the root state (the application's QML scene).
    virtual void createMainWindow(RootState &root) = 0;
    // Brings the main window to the front, ignoring other applications.
    virtual void activateApplication() = 0;
    virtual void quit() = 0;
};
