#pragma once

#include "platform/audio/CaptureEngine.h"
#include "platform/audio/linux/PulseConnection.h"

#include <mutex>
#include <vector>

namespace audio {

// The input engine over PulseAudio. What outlives a recording is the engine's set-up (device,
// tap, format), not a stream: desktops show a microphone-in-use indicator for every record
// stream, even a paused one, so between recordings the engine holds none. prepare() checks that
// the input is still there in the tap's format; start() connects a record stream and runs it;
// stop() ends the stream. The tap receives buffers of the tap's size. Voice processing asks the
// server for its echo-cancelling filter through the stream's "filter.want" property (the server
// applies it when its filter modules are loaded). Configuration changes: the running stream was
// moved or ended, or the default input changed while the engine follows it.
class PulseCaptureEngine final : public CaptureEngine {
public:
    PulseCaptureEngine();
    ~PulseCaptureEngine() override;

    StreamFormat inputFormat() override;
    bool setInputDevice(const QString &uid) override;
    void setVoiceProcessingEnabled(bool enabled) override;
    void installTap(std::uint32_t bufferFrames, const StreamFormat &format, TapBlock block) override;
    void removeTap() override;
    void prepare() override;
    std::int32_t start() override;
    void stop() override;
    bool isRunning() override;
    void setConfigurationChangeHandler(std::function<void()> handler) override;

private:
    void configurationChanged();
    static void streamStateChanged(pa_stream *stream, void *userData);
    static void streamReadable(pa_stream *stream, std::size_t bytes, void *userData);
    static void streamMoved(pa_stream *stream, void *userData);
    static void streamSuspended(pa_stream *stream, void *userData);

    pulse::Connection &m_connection;
    int m_listener = 0;
    QString m_device; // empty: follows the default input
    bool m_voiceProcessing = false;

    // Guarded by the loop lock.
    pulse::StreamPtr m_stream;
    pulse::Reply m_streamReply;
    bool m_running = false;
    bool m_streamWasReady = false;
    TapBlock m_tap;
    StreamFormat m_tapFormat;
    std::uint32_t m_tapFrames = 0;
    std::vector<float> m_chunk;
    std::uint32_t m_chunkFrames = 0;
    TimeStamp m_chunkTime;

    std::mutex m_handlerLock;
    std::function<void()> m_configurationChanged;
};

} // namespace audio
