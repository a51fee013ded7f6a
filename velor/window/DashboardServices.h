#pragma once

class HUDControlling;
class InsightsSharePresenting;
class ShortcutManaging;
class TutorialPresenting;
class VoiceDialogPresenting;
class VoiceSessionControlling;

// What the dashboard uses beside the services every page is handed (router, sign-in manager,
// statistics store, announcements, updater): the application's long-lived services, each possibly
// absent (the page then leaves out what needs it).
struct DashboardServices {
    // The key bindings of the shortcuts card and of the intro tip.
    ShortcutManaging *shortcuts = nullptr;
    // Its state decides whether the intro tip is offered.
    VoiceSessionControlling *voiceSession = nullptr;
    // The voice session's HUD, which shows the intro tip.
    HUDControlling *hud = nullptr;
    VoiceDialogPresenting *voiceDialog = nullptr;
    InsightsSharePresenting *insightsSheet = nullptr;
    TutorialPresenting *tutorialSheet = nullptr;
};
