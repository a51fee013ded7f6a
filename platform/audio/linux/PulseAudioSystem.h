#pragma once

#include "platform/audio/AudioSystem.h"

namespace audio {

// The audio system over PulseAudio (also PipeWire's PulseAudio server). Device UIDs are source
// names, names their descriptions; transports come from the "device.bus" and
// "device.form_factor" properties. A Linux desktop has no microphone permission outside
// sandboxes, so access is always granted.
class PulseAudioSystem final : public AudioSystem {
public:
    static PulseAudioSystem &instance();

    [[nodiscard]] DeviceSnapshot devices() override;
    [[nodiscard]] std::optional<bool> processInputRunning() override;
    [[nodiscard]] MicrophoneAuthorization microphoneAuthorization() override;
    void requestMicrophoneAccess(std::function<void(bool granted)> completion) override;
    std::int32_t createInputQueue(const StreamFormat &format, InputQueue::Callback callback,
                                  std::unique_ptr<InputQueue> *queue) override;
    [[nodiscard]] std::unique_ptr<CaptureEngine> createEngine() override;
    [[nodiscard]] std::unique_ptr<DuplexEngine> createDuplexEngine() override;
    [[nodiscard]] std::unique_ptr<FileRecorder> createFileRecorder(const QString &path, double sampleRate,
                                                                   QString *error) override;
    [[nodiscard]] DeviceObservation observeDeviceChanges(std::function<void()> changed) override;

    // The transport code for a source's "device.bus" / "device.form_factor" / "device.api"
    // properties (empty texts when absent); none for virtual sources.
    [[nodiscard]] static std::optional<std::uint32_t> transportFor(const QString &bus, const QString &formFactor,
                                                                   const QString &api);

private:
    PulseAudioSystem() = default;
};

} // namespace audio
