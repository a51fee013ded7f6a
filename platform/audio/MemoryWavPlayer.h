#pragma once

#include "platform/audio/CueMixer.h"

#include <QByteArray>

#include <atomic>
#include <memory>

namespace audio {

class CuePlayback;

// Plays one WAV file held in memory on the default output, once, from the beginning: the
// recording player of feedback. It opens a cue playback stream of the output's (see
// AudioOutput::createCuePlayback) when it starts and closes it when it stops, so nothing stays
// open between plays. Decoding happens in create(), which may run on any thread; the other calls
// belong to the thread that plays (the GUI thread).
class MemoryWavPlayer {
public:
    // None when the data is not a 16-bit PCM WAV (mono or stereo).
    [[nodiscard]] static std::unique_ptr<MemoryWavPlayer> create(const QByteArray &wav);
    ~MemoryWavPlayer();
    MemoryWavPlayer(const MemoryWavPlayer &) = delete;
    MemoryWavPlayer &operator=(const MemoryWavPlayer &) = delete;

    // Opens the stream and starts the sound; false when the output cannot play it.
    bool play();
    // Silences it and closes the stream. Playing again starts from the beginning.
    void stop();
    // True from a successful play() until stop() or until its last frame has been heard (or the
    // output went away).
    [[nodiscard]] bool isPlaying() const { return m_state->playing.load(); }
    // Seconds heard so far, and the length in seconds.
    [[nodiscard]] double currentTime() const;
    [[nodiscard]] double duration() const;

private:
    struct State {
        std::atomic<bool> playing{false};
        std::atomic<std::uint64_t> generation{0};
    };
    explicit MemoryWavPlayer(std::shared_ptr<const PcmCue> cue);

    std::shared_ptr<const PcmCue> m_cue;
    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::unique_ptr<CuePlayback> m_playback;
};

} // namespace audio
