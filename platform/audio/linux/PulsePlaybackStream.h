#pragma once

#include "platform/audio/CuePlayback.h"
#include "platform/audio/linux/PulsePlaybackPath.h"

#include <optional>

namespace audio {

// The cue playback over libpulse: the layer's playback path as a float32 stereo 48 kHz stream on
// the default sink with a short buffer (about 30 ms), so a cue is not queued behind long silence.
// The path's write callback has the mixer render the active cues into the server's own buffer;
// the mixer is guarded by the loop lock. Between cues the stream rests (corked): a cue uncorks
// it, and once the last one has been heard it is corked again.
class PulsePlaybackStream final : public CuePlayback, private pulse::PlaybackPath::Source {
public:
    PulsePlaybackStream();
    ~PulsePlaybackStream() override;

    bool start(QString *error) override;
    void stop() override;
    [[nodiscard]] bool isRunning() override;
    bool play(int slot, std::shared_ptr<const PcmCue> cue, float level, bool looping,
              std::uint64_t generation) override;
    void stopSlot(int slot) override;
    [[nodiscard]] std::uint64_t heardFrames(int slot) override;
    void setPlayedBackHandler(CueMixer::PlayedBack handler) override;
    void setEndedHandler(std::function<void()> handler) override;

    static constexpr std::uint32_t kTargetMilliseconds = 30;
    // How long the stream goes on after the last cue was heard before it rests: what is still
    // queued is then silence only, never the tail of a cue held back until the next one.
    static constexpr std::uint64_t kRestAfterFrames = PcmCue::kSampleRate / 50; // 20 ms

private:
    void render(float *out, std::uint32_t frames) override;
    void notePlayed(std::uint64_t frame) override;
    void restart() override;

    pulse::Connection &m_connection;
    CueMixer m_mixer;
    CueMixer::PlayedBack m_playedBack;
    std::optional<std::uint64_t> m_idleSince; // the heard frame at which the last cue had been heard
    pulse::PlaybackPath m_path; // last: it goes first, before what its callbacks reach
};

} // namespace audio
