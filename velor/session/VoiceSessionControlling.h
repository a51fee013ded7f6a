#pragma once

#include "shortcuts/ShortcutAction.h"

#include <QString>

#include <functional>
#include <optional>

// The state of one voice round: idle, recording an action, processing it, or failed with the
// message the capsule showed. Two states are equal when they are the same phase with equal
// payloads (so a failure with another message is a change).
struct VoiceSessionState {
    enum class Phase { idle, recording, processing, failed };
    Phase phase = Phase::idle;
    std::optional<ShortcutAction> action; // recording and processing: the round's action
    QString message;                         // failed: the text shown

    [[nodiscard]] static VoiceSessionState idle() { return {}; }
    [[nodiscard]] static VoiceSessionState recording(ShortcutAction action) { return {Phase::recording, action, {}}; }
    [[nodiscard]] static VoiceSessionState processing(ShortcutAction action) { return {Phase::processing, action, {}}; }
    [[nodiscard]] static VoiceSessionState failed(const QString &message) { return {Phase::failed, std::nullopt, message}; }

    [[nodiscard]] bool isIdleOrFailed() const { return phase == Phase::idle || phase == Phase::failed; }
    [[nodiscard]] bool isRecording(ShortcutAction a) const { return phase == Phase::recording && action && *action == a; }
    [[nodiscard]] bool isProcessing(ShortcutAction a) const { return phase == Phase::processing && action && *action == a; }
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

    friend bool operator==(const VoiceSessionState &a, const VoiceSessionState &b)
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

// What the application shell asks of the voice session controller (VoiceSessionController
// implements it) and the callbacks it installs on it.
class VoiceSessionControlling {
public:
    virtual ~VoiceSessionControlling() = default;

    [[nodiscard]] virtual VoiceSessionState state() const = 0;
    // A shortcut press or hold start for dictate, translate, ask or refine.
    virtual void handle(ShortcutAction action) = 0;
    // The hold of `action` was released: stop recording and process.
    virtual void finish(ShortcutAction action) = 0;
    // The user broke the round off (a broken hold).
    virtual void cancelByUser() = 0;
    // Stop the round (the voice dialog takes the microphone).
    virtual void cancel() = 0;
    // Prepare the audio path so the first recording starts quickly.
    virtual void prewarm() = 0;
    // The first key of a shortcut's chord went down at `sinceNs` (uptime nanoseconds) / every key
    // of it is up again. A round started in between reads the field that had the focus when the
    // keys began, whatever the shortcut's key grab does to the focus meanwhile.
    virtual void shortcutKeysDown(quint64 sinceNs) = 0;
    virtual void shortcutKeysUp() = 0;

    // Callbacks set by the application at launch.
    std::function<void()> onAuthenticationRequired;
    std::function<void()> onMicrophonePermissionRequired;
    std::function<void()> onShowHistory;
    std::function<void()> onSegmentStarted;
};
