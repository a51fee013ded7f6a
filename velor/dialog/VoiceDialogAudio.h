#pragma once

#include <QByteArray>

#include <qcoro/qcorotask.h>

#include <functional>

// The duplex audio of one live voice dialog as its controller drives it (VoiceDialogEngine is
// the real one). The callbacks are set before start() and never changed while the audio runs:
// onUplinkPacket, onBargeIn, onCaptureReady and onLevel come from the audio threads,
// onEngineStoppedBySystem from the GUI thread.
class VoiceDialogAudio {
public:
    virtual ~VoiceDialogAudio() = default;

    // Throws when the microphone or the output cannot be started.
    virtual QCoro::Task<> start() = 0;
    virtual void stop() = 0;
    // Silences the assistant and forgets every scheduled buffer.
    virtual void stopPlayback() = 0;
    // One Opus packet of the assistant's speech.
    virtual void playDownlink(const QByteArray &packet) = 0;
    virtual void setMuted(bool muted) = 0;
    [[nodiscard]] virtual bool muted() const = 0;
    virtual void setSpeaking(bool speaking) = 0;
    [[nodiscard]] virtual bool speaking() const = 0;

    std::function<void()> onEngineStoppedBySystem;
    std::function<void(const QByteArray &packet)> onUplinkPacket;
    std::function<void()> onBargeIn;
    std::function<void(float level)> onLevel;
    std::function<void()> onCaptureReady;
};
