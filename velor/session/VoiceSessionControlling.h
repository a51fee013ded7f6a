#pragma once

#include "shortcuts/MacShortcutAction.h"

#include <QString>

#include <functional>
#include <optional>

// The state of one voice round: idle, recording an action, processing it, or failed with the
// message the capsule showed. Two states are equal when they are the same phase with equal
// payloads (so a failure with another message is a change).
struct MacVoiceSessionState {
    enum class Phase { idle, recording, processing, failed };
    Phase phase = Phase::idle;
    std::optional<MacShortcutAction> action; // recording and processing: the round's action
    QString message;                         // failed: the text shown

    [[nodiscard]] static MacVoiceSessionState idle() { return {}; }
    [[nodiscard]] static MacVoiceSessionState recording(MacShortcutAction action) { return {Phase::recording, action, {}}; }
    [[nodiscard]] static MacVoiceSessionState processing(MacShortcutAction action) { return {Phase::processing, action, {}}; }
    [[nodiscard]] static MacVoiceSessionState failed(const QString &message) { return {Phase::failed, std::nullopt, message}; }

    [[nodiscard]] bool isIdleOrFailed() const { return phase == Phase::idle || phase == Phase::failed; }
    [[nodiscard]] bool isRecording(MacShortcutAction a) const { return phase == Phase::recording && action && *action == a; }
    [[nodiscard]] bool isProcessing(MacShortcutAction a) const { return phase == Phase::processing && action && *action == a; }
    [[nodiscard]] bool isRecordingOrProcessing() const { return phase == Phase::recording || phase == Phase::processing; }
    // "recording(dictate)", "processing(ask)", "failed" (without the message) or "idle".
    [[nodiscard]] QString description() const
    {
        switch (phase) {
        case Phase::recording:
            return QStringLiteral("recording(%1)").arg(action ? action->rawValue() : QString());
        case Phase::processing:
            return QStringLiteral("processing(%1)").arg(action ? action->rawValue() : QString());
        case Phase::failed:
            return QStringLiteral("failed");
        case Phase::idle:
            break;
        }
        return QStringLiteral("idle");
    }

    friend bool operator==(const MacVoiceSessionState &a, const MacVoiceSessionState &b)
    {
        if (a.phase != b.phase)
            return false;
        switch (a.phase) {
        case Phase::recording:
        case Phase::processing:
            return a.action == b.action;
        case Phase::failed:
            return a.message == b.message;
        case Phase::idle:
            break;
        }
        return true;
    }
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
