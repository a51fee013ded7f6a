#pragma once

#include "platform/audio/DuplexEngine.h"
#include "platform/audio/EchoCanceller.h"
#include "platform/audio/ScheduledPlayer.h"
#include "platform/audio/linux/PulseCaptureEngine.h"
#include "platform/audio/linux/PulsePlaybackPath.h"

#include <memory>
#include <mutex>
#include <vector>

namespace audio {

// The duplex engine over PulseAudio. The input is the layer's capture engine (device by source
// name, its record stream and configuration changes), tapped in 10 ms slices: each slice goes
// through the echo canceller when voice processing is on and is then gathered into buffers of the
// tap's size. The output is the layer's playback path as a float32 16 kHz mono stream on the
// default sink whose source is a ScheduledPlayer; what it renders is also the echo canceller's far
// end, fed in step with the playback, and the player tap's data. The echo path's delay is the
// playback stream's latency plus the age of the captured slice. When the playback ran dry (this
// process's audio thread came late), the silence the speaker played goes into the far end too.
//
// Everything the streams' callbacks touch is guarded by the loop lock.
class PulseDuplexEngine final : public DuplexEngine, private pulse::PlaybackPath::Source {
public:
    PulseDuplexEngine();
    ~PulseDuplexEngine() override;

    StreamFormat inputFormat() override;
    bool setInputDevice(const QString &uid) override;
    std::optional<QString> enableVoiceProcessing() override;
    void installInputTap(std::uint32_t bufferFrames, const StreamFormat &format, InputTap tap) override;
    void removeInputTap() override;
    void installPlayerTap(std::uint32_t bufferFrames, PlayerTap tap) override;
    void removePlayerTap() override;
    void prepare() override;
    void start() override;
    void stop() override;
    bool isRunning() override;
    bool schedule(const float *samples, std::uint32_t frames, std::uint64_t tag) override;
    void play() override;
    void stopPlayer() override;
    bool isPlaying() override;
    void setPlayedBackHandler(PlayedBack handler) override;
    void setConfigurationChangeHandler(std::function<void()> handler) override;

    // Queued playback the player holds at most: two minutes in up to 4096 buffers.
    static constexpr std::size_t kPlayerFrames = std::size_t(kPlaybackRate) * 120;
    static constexpr std::size_t kPlayerBuffers = 4096;
    static constexpr std::uint32_t kPlaybackTargetMilliseconds = 40;
    // The longest silence a late writer adds to the canceller's far end at once.
    static constexpr std::int64_t kLongestDryNanoseconds = 1'000'000'000;

private:
    void render(float *out, std::uint32_t frames) override;
    void feedFarEnd(const float *samples, std::uint32_t frames);
    void notePlayed(std::uint64_t frame) override;
    void restart() override;
    void captureSlice(const float *samples, std::uint32_t frames, std::uint32_t channels, const TimeStamp &time);
    void configurationChanged();

    pulse::Connection &m_connection;

    // Guarded by the loop lock.
    ScheduledPlayer m_player;
    PlayedBack m_playedBack;
    std::unique_ptr<EchoCanceller> m_canceller;
    bool m_voiceProcessing = false;
    std::vector<float> m_renderSlice; // far end not yet handed to the canceller
    std::uint32_t m_renderFill = 0;
    std::int64_t m_farEndHeardUntil = 0; // steady clock, ns: when the speaker runs out of what was written
    PlayerTap m_playerTap;
    std::vector<float> m_playerChunk;
    std::uint32_t m_playerFill = 0;
    InputTap m_inputTap;
    StreamFormat m_inputTapFormat;
    std::uint32_t m_inputTapFrames = 0;
    std::vector<float> m_inputChunk;
    std::vector<float> m_captureSlice; // the slice the canceller works on
    std::uint32_t m_inputFill = 0;
    TimeStamp m_inputChunkTime;

    std::mutex m_handlerLock;
    std::function<void()> m_configurationChanged;

    // Last: they go first, so no callback of theirs reaches what is above once destruction began.
    pulse::PlaybackPath m_path;
    PulseCaptureEngine m_capture;
};

} // namespace audio
