#pragma once

#include "platform/audio/linux/PulseConnection.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace audio::pulse {

// The audio layer's one way to play through libpulse: a float32 stream on the default sink that
// asks for a short buffer, so what is played is not queued behind long silence, and that is kept
// running (the source renders silence when it has nothing). The write callback has the source
// render straight into the server's memory and then tells it how far the server has really
// played, from the stream's timing info. The cue playback and the voice dialog's player use it
// with their own sources and formats.
//
// A path set up to rest while idle starts corked and its owner corks it whenever nothing is left
// to hear: the stream stays connected and its short buffer of silence stays queued, so waking it
// costs one message to the server and a sound starts as soon as it would on a running stream, but
// while it rests the server mixes nothing for it and neither side wakes up (its timing is asked
// for only while it plays).
class PlaybackPath {
public:
    // Runs on the loop thread with the loop lock held; must not block or allocate.
    class Source {
    public:
        virtual ~Source() = default;
        // Fills `frames` interleaved frames.
        virtual void render(float *out, std::uint32_t frames) = 0;
        // Every frame before `frame` (counted from the stream's start) has been played.
        virtual void notePlayed(std::uint64_t frame) = 0;
        // A new stream starts: frames count from zero again.
        virtual void restart() = 0;
    };

    struct Setup {
        std::uint32_t sampleRate = 48000;
        std::uint32_t channels = 2;
        const char *name = "Velor sounds";
        const char *role = "event";
        std::uint32_t targetMilliseconds = 30;
        bool restsWhileIdle = false;
    };

    PlaybackPath(Connection &connection, Setup setup, Source &source);
    ~PlaybackPath();
    PlaybackPath(const PlaybackPath &) = delete;
    PlaybackPath &operator=(const PlaybackPath &) = delete;

    // Connects the stream and waits until it plays; true when it runs. `error` says why not.
    // Call without the loop lock.
    bool start(QString *error);
    // Call without the loop lock.
    void stop();
    [[nodiscard]] bool isRunning();
    // Loop lock held.
    [[nodiscard]] bool isRunningLocked() const;
    // How long until a frame written now is heard (the stream's latency); none before the
    // server's first timing report. Negative when the stream's clock has run past everything
    // written: the playback ran dry (its writer was late) and the speaker is silent. The clock
    // follows the server's reports, also backwards, so after such an underrun the latency is
    // right again with the next report instead of staying behind the interpolation's overshoot.
    // Loop lock held.
    [[nodiscard]] std::optional<std::int64_t> latencyMicrosecondsLocked() const;
    // Frames the server waits for before it plays again after running dry (its pre-buffer).
    // Loop lock held.
    [[nodiscard]] std::uint32_t prebufferFramesLocked() const;

    // A path that rests while idle: corks or uncorks the running stream. Loop lock held.
    void setRestingLocked(bool resting);
    [[nodiscard]] bool restingLocked() const { return m_resting; }

    // Called (on the loop thread, lock held) when a running stream ended by itself: its output
    // went away or the sound server did.
    void setEndedHandler(std::function<void()> handler);

private:
    void requestTimingLocked();

    static void streamStateChanged(pa_stream *stream, void *userData);
    static void streamWritable(pa_stream *stream, std::size_t bytes, void *userData);

    Connection &m_connection;
    const Setup m_setup;
    Source &m_source;
    StreamPtr m_stream;
    Reply m_ready;
    bool m_wasReady = false;
    bool m_resting = false;
    std::chrono::steady_clock::time_point m_timingRequested;
    std::mutex m_endedLock;
    std::function<void()> m_ended;
};

} // namespace audio::pulse
