#pragma once

#include "platform/audio/AudioTypes.h"
#include "platform/audio/CaptureEngine.h"
#include "platform/audio/DuplexEngine.h"
#include "platform/audio/FileRecorder.h"
#include "platform/audio/InputQueue.h"

#include <functional>
#include <memory>
#include <optional>

namespace audio {

// Ends a device-change observation when destroyed.
class DeviceObservation {
public:
    DeviceObservation() = default;
    explicit DeviceObservation(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}
    ~DeviceObservation() { reset(); }
    DeviceObservation(const DeviceObservation &) = delete;
    DeviceObservation &operator=(const DeviceObservation &) = delete;
    DeviceObservation(DeviceObservation &&other) noexcept : m_cancel(std::exchange(other.m_cancel, {})) {}
    DeviceObservation &operator=(DeviceObservation &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_cancel = std::exchange(other.m_cancel, {});
        }
        return *this;
    }
    void reset()
    {
        if (auto cancel = std::exchange(m_cancel, {}))
            cancel();
    }

private:
    std::function<void()> m_cancel;
};

// The machine's audio input: its devices, the microphone permission, and the three ways to
// capture (an input queue, an input engine, a file recorder). Every call is synchronous, may
// talk to the sound server and must not be made on the GUI thread when that matters; none
// throws. The real one speaks to PulseAudio (or PipeWire's PulseAudio server); tests install a
// scripted double.
class AudioSystem {
public:
    virtual ~AudioSystem() = default;

    // The process-wide system: the sound server unless a test installed another.
    [[nodiscard]] static AudioSystem &shared();
    static void setShared(AudioSystem *system);

    // Capture devices (monitors of outputs are not inputs), the default input and output.
    [[nodiscard]] virtual DeviceSnapshot devices() = 0;
    // Whether the server counts this process as capturing right now; none when unknown.
    [[nodiscard]] virtual std::optional<bool> processInputRunning() = 0;

    [[nodiscard]] virtual MicrophoneAuthorization microphoneAuthorization() = 0;
    // Asks the user when the answer is not known yet; `completion` may run on any thread.
    virtual void requestMicrophoneAccess(std::function<void(bool granted)> completion) = 0;

    // Status 0 and a queue, or a failing status and none.
    virtual std::int32_t createInputQueue(const StreamFormat &format, InputQueue::Callback callback,
                                          std::unique_ptr<InputQueue> *queue) = 0;
    [[nodiscard]] virtual std::unique_ptr<CaptureEngine> createEngine() = 0;
    // A new, stopped capture-and-playback engine for a spoken conversation; none when the system
    // has no such engine.
    [[nodiscard]] virtual std::unique_ptr<DuplexEngine> createDuplexEngine() { return nullptr; }
    // Creates `path` exclusively (mode 0600) for a mono 16-bit WAV at `sampleRate`; none and an
    // explanation in `error` when that fails.
    [[nodiscard]] virtual std::unique_ptr<FileRecorder> createFileRecorder(const QString &path, double sampleRate,
                                                                           QString *error) = 0;

    // Calls `changed` (on any thread) when inputs come or go or the default input changes.
    [[nodiscard]] virtual DeviceObservation observeDeviceChanges(std::function<void()> changed) = 0;
};

} // namespace audio
