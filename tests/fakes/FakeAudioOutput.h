#pragma once

#include "shortcuts/InteractionSoundOutput.h"

#include "platform/audio/AudioOutput.h"

#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// A scripted set of outputs: sinks that come and go, volumes the "user" changes, writes that
// fail, are ignored or land late, and listener notifications on demand. Listeners are called on
// the thread that caused the change. Installs itself as the shared output while it lives.
class FakeAudioOutput final : public audio::AudioOutput {
public:
    enum class Writes { apply, fail, ignore, late };
    struct Sink {
        std::uint32_t id = 0;
        QString uid;
        std::optional<std::uint32_t> transport;
        bool running = false;
        double rate = 48000;
        std::uint32_t latencyFrames = 0;
        std::optional<float> volume = 0.5f; // none: no settable volume
        std::uint32_t muted = 0;
        Writes volumeWrites = Writes::apply;
        Writes muteWrites = Writes::apply;
    };

    FakeAudioOutput();
    ~FakeAudioOutput() override;

    void addSink(const Sink &sink);
    void removeSink(std::uint32_t id); // notifies "devices" and the sink's "alive"
    void setDefault(std::optional<std::uint32_t> id); // notifies "default output"
    void setVolumeByUser(std::uint32_t id, float volume); // notifies the volume listeners
    void setVolumeWrites(std::uint32_t id, Writes writes);
    void landLateWrites();
    void notify(std::uint32_t device, std::uint32_t property);
    [[nodiscard]] std::optional<Sink> sink(std::uint32_t id) const;
    [[nodiscard]] std::vector<float> volumeWrites(std::uint32_t id) const;
    [[nodiscard]] int listenerCount() const;
    void setUnreachable(bool unreachable);

    // The cue playback handed out (the last one made).
    struct Playback;
    [[nodiscard]] std::shared_ptr<Playback> playback() const;
    void setPlaybackStartFails(bool fails);

    std::optional<std::uint32_t> defaultOutputDevice() override;
    std::optional<std::uint32_t> deviceForUID(const QString &uid) override;
    std::optional<QString> deviceUID(std::uint32_t device) override;
    std::optional<std::uint32_t> transportType(std::uint32_t device) override;
    std::optional<bool> isRunningSomewhere(std::uint32_t device) override;
    std::optional<double> nominalSampleRate(std::uint32_t device) override;
    std::optional<std::uint32_t> latencyFrames(std::uint32_t device) override;
    std::optional<std::uint32_t> safetyOffsetFrames(std::uint32_t device) override;
    std::optional<float> volume(std::uint32_t device, std::uint32_t selector) override;
    bool setVolume(std::uint32_t device, std::uint32_t selector, float value) override;
    std::optional<std::uint32_t> mute(std::uint32_t device) override;
    bool setMute(std::uint32_t device, std::uint32_t value) override;
    std::int32_t addListener(std::uint32_t device, std::uint32_t property, std::function<void()> changed,
                             audio::ListenerToken *token) override;
    void removeListener(audio::ListenerToken token) override;
    std::unique_ptr<audio::CuePlayback> createCuePlayback() override;

    struct Playback {
        std::mutex lock;
        bool running = false;
        bool startFails = false;
        struct Played {
            int slot;
            float level;
            bool looping;
            std::uint64_t generation;
            std::uint64_t frames;
        };
        std::vector<Played> plays;
        std::vector<int> stops;
        std::map<int, std::uint64_t> active; // slot → generation
        std::uint64_t heard = 0;             // what heardFrames() answers for an active slot
        audio::CueMixer::PlayedBack playedBack;
        // Reports the slot's cue as played back (as the playback thread would).
        void finish(int slot);
    };

private:
    struct Listener {
        std::uint32_t device;
        std::uint32_t property;
        std::function<void()> changed;
    };
    const Sink *find(std::uint32_t id) const;
    Sink *find(std::uint32_t id);
    std::vector<std::function<void()>> listeners(std::uint32_t device, std::uint32_t property) const;

    mutable std::mutex m_lock;
    std::map<std::uint32_t, Sink> m_sinks;
    std::optional<std::uint32_t> m_default;
    std::map<std::uint32_t, std::vector<float>> m_writes;
    std::vector<std::pair<std::uint32_t, float>> m_late;
    std::map<audio::ListenerToken, Listener> m_listeners;
    audio::ListenerToken m_nextToken = 1;
    bool m_unreachable = false;
    std::shared_ptr<Playback> m_playback;
    bool m_playbackStartFails = false;
};

// A player that records what the interaction-sound output asks of it.
class RecordingSoundPlayer final : public InteractionSoundPlaying {
public:
    explicit RecordingSoundPlayer(InteractionSoundOutput::Player key) : key(key) {}
    bool isActive() override
    {
        std::lock_guard locker(lock);
        return active;
    }
    bool play(bool looping, float volume) override
    {
        std::lock_guard locker(lock);
        ++plays;
        lastLooping = looping;
        lastVolume = volume;
        active = playResult;
        if (onPlay)
            onPlay();
        return playResult;
    }
    void stop() override
    {
        std::lock_guard locker(lock);
        ++stops;
        active = false;
    }

    const InteractionSoundOutput::Player key;
    std::recursive_mutex lock;
    bool active = false;
    bool playResult = true;
    int plays = 0;
    int stops = 0;
    bool lastLooping = false;
    float lastVolume = -1;
    std::function<void()> onPlay; // runs inside play() (tests cancel tickets there)
};
