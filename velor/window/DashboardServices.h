#pragma once

class MacHUDControlling;
class MacInsightsSharePresenting;
class MacShortcutManaging;
class MacTutorialPresenting;
class MacVoiceDialogPresenting;
class MacVoiceSessionControlling;

// What the dashboard uses beside the services every page is handed (router, sign-in manager,
// statistics store, announcements, updater): the application's long-lived services, each possibly
// absent (the page then leaves out what needs it).
struct MacDashboardServices {
    // The key bindings of the shortcuts card and of the intro tip.
    MacShortcutManaging *shortcuts = nullptr;
    // Its state decides whether the intro tip is offered.
    MacVoiceSessionControlling *voiceSession = nullptr;
    // The voice session's HUD, which shows the intro tip.
    MacHUDControlling *hud = nullptr;
    MacVoiceDialogPresenting *voiceDialog = nullptr;
    MacInsightsSharePresenting *insightsSheet = nullptr;
    MacTutorialPresenting *tutorialSheet = nullptr;
};
