#pragma once

#include "platform/audio/CuePlayback.h"
#include "platform/audio/linux/PulseConnection.h"

namespace audio {

// The cue playback over libpulse: a float32 stereo 48 kHz stream on the default sink that asks for
// a short buffer (about 30 ms), so a cue is not queued behind long silence. The write callback
// mixes the active cues into the server's own buffer; the mixer is guarded by the loop lock.
class PulsePlaybackStream final : public CuePlayback {
public:
    PulsePlaybackStream();
    ~PulsePlaybackStream() override;

    bool start(QString *error) override;
    void stop() override;
    [[nodiscard]] bool isRunning() override;
    bool play(int slot, std::shared_ptr<const PcmCue> cue, float level, bool looping,
              std::uint64_t generation) override;
    void stopSlot(int slot) override;
    void setPlayedBackHandler(CueMixer::PlayedBack handler) override;
    void setEndedHandler(std::function<void()> handler) override;

    static constexpr std::uint32_t kTargetMilliseconds = 30;

private:
    static void streamStateChanged(pa_stream *stream, void *userData);
    static void streamWritable(pa_stream *stream, std::size_t bytes, void *userData);

    pulse::Connection &m_connection;
    pulse::StreamPtr m_stream;
    pulse::Reply m_ready;
    bool m_wasReady = false;
    CueMixer m_mixer;
    CueMixer::PlayedBack m_playedBack;
    std::mutex m_endedLock;
    std::function<void()> m_ended;
};

} // namespace audio
