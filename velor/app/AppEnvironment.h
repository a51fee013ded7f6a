#pragma once

#include "backend/MacBackendClienting.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AccessibilityTrust;
class MacAnnouncementsProviding;
class MacAuthManaging;
class MacCardFontRefreshing;
class MacClipboardObserving;
class MacCloudSyncing;
class MacHostAccessibilityEnabling;
class MacHUDControlling;
class MacInsightsSharePresenting;
class MacMicrophoneListing;
class MacNavigationRouting;
class MacRootState;
class MacSessionTokenStoring;
class MacSettingsApplying;
class MacSettingsSyncCoordinating;
class MacShortcutManaging;
class MacSoulsStoring;
class MacStatsStoring;
class MacStatusMenuController;
class MacTutorialPresenting;
class MacUpdating;
class MacVoiceDialogPresenting;
class MacVoiceSessionControlling;
class Preferences;

// Everything the application object builds its run from: the long-lived services (each behind
// the interface the shell uses), the preferences and the few desktop operations of the launch.
// VelorMacApp only wires; the environment decides what is real. The application's environment is
// LinuxAppEnvironment; tests hand in recording fakes to check the launch order.
class AppEnvironment {
public:
    virtual ~AppEnvironment() = default;

    // --- the synchronous launch, in the order VelorMacApp calls them
    virtual MacUpdating &updater() = 0;
    virtual void touchLegacyDefaultsMigration() = 0;
    virtual Preferences &standardPreferences() = 0;
    virtual void applyInterfaceLanguage() = 0;
    // Velor keeps no main-window geometry: this clears whatever an earlier run left.
    virtual void removeSavedWindowFrames() = 0;
    virtual void installHistorySyncSwitch(std::function<bool()> isOn) = 0;
    virtual void registerURLScheme(const QString &scheme) = 0;
    virtual std::shared_ptr<MacHUDControlling> makeHUDController() = 0;
    virtual std::shared_ptr<MacSessionTokenStoring> makeSessionTokenStore(const QString &service, const QString &account) = 0;
    virtual std::shared_ptr<MacBackendClienting> makeBackendClient(MacBackendClienting::BaseURLProvider baseURL,
                                                                   MacBackendClienting::SessionTokenGetter token) = 0;
    virtual std::shared_ptr<MacVoiceSessionControlling> makeVoiceSessionController(MacHUDControlling &hud) = 0;
    virtual std::shared_ptr<MacAuthManaging> makeAuthManager(MacSessionTokenStoring &tokenStore) = 0;
    virtual std::shared_ptr<MacCloudSyncing> makeCloudSyncService(MacBackendClienting &backendClient) = 0;
    virtual MacSettingsSyncCoordinating &settingsSyncCoordinator() = 0;
    virtual std::shared_ptr<MacAnnouncementsProviding> makeAnnouncementsCenter(MacSessionTokenStoring &tokenStore) = 0;
    virtual std::shared_ptr<MacNavigationRouting> makeNavigationRouter() = 0;
    virtual std::shared_ptr<MacShortcutManaging> makeGlobalShortcutManager() = 0;
    virtual AccessibilityTrust &accessibility() = 0;
    // The stored session's valid token for the backend client; throws when there is none.
    virtual QString storedSessionToken() = 0;

    // --- the deferred start and later
    // Created on first use.
    virtual MacStatsStoring &statsStore() = 0;
    virtual MacHostAccessibilityEnabling &hostAccessibilityEnabler() = 0;
    virtual MacClipboardObserving &clipboardObserver() = 0;
    // Puts the status menu into the desktop's tray.
    virtual void installStatusMenu(MacStatusMenuController &menu) = 0;
    // Regular: Velor shows in the task switcher; accessory: it lives in the tray only.
    virtual void setActivationPolicyRegular(bool regular) = 0;
    virtual MacSettingsApplying &settings() = 0;
    virtual MacCardFontRefreshing &cardFontStore() = 0;
    virtual MacVoiceDialogPresenting &voiceDialogWindow() = 0;
    virtual MacMicrophoneListing &microphones() = 0;
    virtual MacSoulsStoring &soulsStore() = 0;
    // The sheets the dashboard opens: the usage insights to share and the quick-start tutorial.
    virtual MacInsightsSharePresenting &insightsShareSheet() = 0;
    virtual MacTutorialPresenting &tutorialSheet() = 0;

    // --- the main window
    // Builds the one main window over the root state (the application's QML scene).
    virtual void createMainWindow(MacRootState &root) = 0;
    // Brings the main window to the front, ignoring other applications.
    virtual void activateApplication() = 0;
    virtual void quit() = 0;
};
