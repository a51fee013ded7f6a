#pragma once

#include "platform/audio/AudioOutput.h"

#include <pulse/pulseaudio.h>

#include <map>
#include <mutex>

namespace audio {

// The outputs over PulseAudio: sinks. The level is the sink volume as the desktop's slider shows
// it, its loudest channel over PA_VOLUME_NORM, written by scaling every channel so the balance
// stays. Listeners share the connection's one subscription and pass on only real changes.
class PulseAudioOutput final : public AudioOutput {
public:
    static PulseAudioOutput &instance();

    [[nodiscard]] std::optional<std::uint32_t> defaultOutputDevice() override;
    [[nodiscard]] std::optional<std::uint32_t> deviceForUID(const QString &uid) override;
    [[nodiscard]] std::optional<QString> deviceUID(std::uint32_t device) override;
    [[nodiscard]] std::optional<std::uint32_t> transportType(std::uint32_t device) override;
    [[nodiscard]] std::optional<bool> isRunningSomewhere(std::uint32_t device) override;
    [[nodiscard]] std::optional<double> nominalSampleRate(std::uint32_t device) override;
    [[nodiscard]] std::optional<std::uint32_t> latencyFrames(std::uint32_t device) override;
    [[nodiscard]] std::optional<std::uint32_t> safetyOffsetFrames(std::uint32_t device) override;
    [[nodiscard]] std::optional<float> volume(std::uint32_t device, std::uint32_t selector) override;
    bool setVolume(std::uint32_t device, std::uint32_t selector, float value) override;
    [[nodiscard]] std::optional<std::uint32_t> mute(std::uint32_t device) override;
    bool setMute(std::uint32_t device, std::uint32_t value) override;
    std::int32_t addListener(std::uint32_t device, std::uint32_t property, std::function<void()> changed,
                             ListenerToken *token) override;
    void removeListener(ListenerToken token) override;
    [[nodiscard]] std::unique_ptr<CuePlayback> createCuePlayback() override;

    // What a sink reports, in one read.
    struct Sink {
        std::uint32_t index = 0;
        QString name;
        std::optional<std::uint32_t> transport;
        bool running = false;
        float level = 0;
        bool muted = false;
        double rate = 0;
        std::uint64_t latencyMicroseconds = 0;
    };

private:
    PulseAudioOutput() = default;
    std::optional<Sink> sink(std::uint32_t index);
    std::optional<Sink> sinkNamed(const QByteArray &name);
    void serverEvent(int kind, std::uint32_t index, int change);
    static void sinkChanged(pa_context *, const pa_sink_info *info, int eol, void *userData);

    struct Listener {
        std::uint32_t device = 0;
        std::uint32_t property = 0;
        std::function<void()> changed;
        float level = -1;
        double rate = 0;
    };
    std::mutex m_lock;
    std::map<ListenerToken, Listener> m_listeners;
    ListenerToken m_nextToken = 1;
    std::once_flag m_connectionListenerOnce;
};

} // namespace audio
