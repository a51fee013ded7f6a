#pragma once

#include "shortcuts/MacShortcutAction.h"

#include <functional>
#include <optional>

// The state of one voice round: idle, recording an action, processing, or failed.
struct MacVoiceSessionState {
    enum class Phase { idle, recording, processing, failed };
    Phase phase = Phase::idle;
    std::optional<MacShortcutAction> action; // while recording: the action being recorded

    [[nodiscard]] bool isIdleOrFailed() const { return phase == Phase::idle || phase == Phase::failed; }
    [[nodiscard]] bool isRecording(MacShortcutAction a) const { return phase == Phase::recording && action && *action == a; }
};

// What the application shell asks of the voice session controller (MacVoiceSessionController
// implements it) and the callbacks it installs on it.
class MacVoiceSessionControlling {
public:
    virtual ~MacVoiceSessionControlling() = default;

    [[nodiscard]] virtual MacVoiceSessionState state() const = 0;
    // A shortcut press or hold start for dictate, translate, ask or refine.
    virtual void handle(MacShortcutAction action) = 0;
    // The hold of `action` was released: stop recording and process.
    virtual void finish(MacShortcutAction action) = 0;
    // The user broke the round off (a broken hold).
    virtual void cancelByUser() = 0;
    // Stop the round (the voice dialog takes the microphone).
    virtual void cancel() = 0;
    // Prepare the audio path so the first recording starts quickly.
    virtual void prewarm() = 0;

    // Callbacks set by the application at launch.
    std::function<void()> onAuthenticationRequired;
    std::function<void()> onMicrophonePermissionRequired;
    std::function<void()> onShowHistory;
    std::function<void()> onSegmentStarted;
};
