#pragma once

#include "shortcuts/ShortcutAction.h"
#include "remoteconfig/ServerFeature.h"

#include "platform/time/Scheduler.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class AccessibilityTrust;
class AuthManaging;
class CloudSyncing;
class HUDControlling;
class NavigationRouting;
class ShortcutManaging;
class StatsStoring;
class VoiceDialogPresenting;
class VoiceSessionControlling;

// Where a shortcut action goes, and the application's answers to the shortcut manager and the
// voice session. GUI thread.
//
// route(action), in this order:
//  1. voiceDialog while the dialog window is up: close it (the shortcut toggles the window).
//  2. nobody signed in: the account page, Velor in front, the HUD asks to sign in.
//  3. the action's server feature is off ("translation", "sayIt", "voiceAgent"): ignored.
//  4. no accessibility access: the settings page, then ask for access and watch for it once a
//     second (at most a minute).
//  5. start of use for the user-data sync.
//  6. voiceDialog: stop dictation, release the idle dictation engine, show the dialog window.
//  7. the other actions: close the dialog window when it is up, hand the action to the session.
class ActionRouter : public QObject {
    Q_OBJECT

public:
    struct Services {
        AuthManaging *auth = nullptr;
        HUDControlling *hud = nullptr;
        NavigationRouting *navigation = nullptr;
        VoiceSessionControlling *voiceSession = nullptr;
        VoiceDialogPresenting *voiceDialog = nullptr;
        StatsStoring *stats = nullptr;
        ShortcutManaging *shortcuts = nullptr;
        AccessibilityTrust *accessibility = nullptr;
        std::weak_ptr<CloudSyncing> cloudSync;
        std::function<void()> activateApplication;
    };

    explicit ActionRouter(Services services, QObject *parent = nullptr);
    // The services that exist only from the deferred start on.
    void setDeferredServices(StatsStoring *stats, VoiceDialogPresenting *voiceDialog);

    // The shortcut manager's action callback.
    void route(ShortcutAction action);

    // The shortcut manager's callbacks.
    void holdFinish(ShortcutAction action);
    void holdCancel(ShortcutAction action);
    [[nodiscard]] bool sessionCancel();
    [[nodiscard]] bool canStartHold() const;

    // The voice session's callbacks.
    void authenticationRequired();
    void microphonePermissionRequired();
    void showHistory();
    void segmentStarted();

    // Asks for accessibility access and watches for it (the settings page is already shown).
    void promptForAccessibility();
    [[nodiscard]] bool isWatchingAccessibility() const { return m_accessibilityWatch.isActive(); }

    // The server feature a routed action needs, when it needs one.
    [[nodiscard]] static std::optional<ServerFeature> feature(ShortcutAction action);

    // How long the launch waits for accessibility access after asking.
    static constexpr std::chrono::seconds kAccessibilityWatchLimit{60};

private:
    void showSignInPrompt();
    void startOfUse();

    Services m_services;
    ScheduledCall m_accessibilityWatch;
    int m_accessibilityPolls = 0;
};
