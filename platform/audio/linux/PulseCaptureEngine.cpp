/*
 * Records from a PulseAudio source and hands the tap buffers of one fixed size. installTap()
 * stores the tap and its format, prepare() checks the input against them, start() connects a
 * stream, and stop() drops it while the tap stays. The stream callbacks run on the loop thread
 * with the loop lock held, so the methods take the same lock for the shared state and release it
 * before waiting for an answer from that thread.
 */
#include "platform/audio/linux/PulseCaptureEngine.h"

#include "platform/audio/PlatformException.h"
#include "platform/audio/linux/PulseAudioSystem.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace audio {

using pulse::Connection;

using pulse::kServerTimeout;

PulseCaptureEngine::PulseCaptureEngine() : m_connection(Connection::shared())
{
    m_listener = m_connection.addListener([this](const pulse::ServerEvent &event) {
        // Runs on the loop thread with the lock held.
        if (event.kind == pulse::ServerEvent::Kind::defaultInputChanged && m_device.isEmpty() && m_tap)
            configurationChanged();
    });
}

PulseCaptureEngine::~PulseCaptureEngine()
{
    // The listener goes first: removeListener() waits for a notification in progress, so the
    // lambda can't use this object afterwards. The stream is reset here, not left to the member's
    // destructor, which would run after the locker has let go of the loop lock.
    m_connection.removeListener(m_listener);
    Connection::Locker locker(m_connection);
    m_stream.reset();
}

// Asks the server, so it must not be called with the loop lock held. A chosen device that is gone
// gives an empty format; there is no fallback to the default input.
StreamFormat PulseCaptureEngine::inputFormat()
{
    const DeviceSnapshot snapshot = PulseAudioSystem::instance().devices();
    const InputDevice *device = nullptr;
    if (!m_device.isEmpty())
        device = snapshot.inputWithUID(m_device);
    else if (snapshot.defaultInput)
        device = snapshot.input(*snapshot.defaultInput);
    if (!device || !(device->nominalSampleRate > 0) || device->inputChannels == 0)
        return {};
    return StreamFormat{device->nominalSampleRate, device->inputChannels};
}

// An unknown UID leaves the former choice in place. A running stream keeps its source: the new
// device is used by the next stream that start() makes.
bool PulseCaptureEngine::setInputDevice(const QString &uid)
{
    const DeviceSnapshot snapshot = PulseAudioSystem::instance().devices();
    if (!snapshot.inputWithUID(uid))
        return false;
    Connection::Locker locker(m_connection);
    m_device = uid;
    return true;
}

void PulseCaptureEngine::setVoiceProcessingEnabled(bool enabled)
{
    Connection::Locker locker(m_connection);
    if (m_stream && enabled != m_voiceProcessing)
        throw PlatformException(QStringLiteral("com.velor.audio.engine-running"),
                                QStringLiteral("voice processing must be chosen before the engine starts"));
    m_voiceProcessing = enabled;
}

void PulseCaptureEngine::installTap(std::uint32_t bufferFrames, const StreamFormat &format, TapBlock block)
{
    // Checked before anything changes, so a refused format leaves the former tap in place. The
    // channel limit also keeps the count within the 8 bits that newDictationStream() narrows it
    // to.
    if (!(format.sampleRate > 0) || format.channels == 0 || format.channels > PA_CHANNELS_MAX || bufferFrames == 0
        || !block)
        throw PlatformException(QStringLiteral("com.velor.audio.format"),
                                QStringLiteral("the tap format has no sample rate or channels"));
    Connection::Locker locker(m_connection);
    // The stream is made for one format: a new tap starts from a new stream.
    m_stream.reset();
    m_running = false;
    m_tap = std::move(block);
    m_tapFormat = format;
    m_tapFrames = bufferFrames;
    // Room for one whole tap buffer, such as 1024 frames of 2 channels = 2048 floats, allocated
    // now so that streamReadable() need not do it.
    m_chunk.assign(std::size_t(bufferFrames) * format.channels, 0.0f);
    m_chunkFrames = 0;
}

void PulseCaptureEngine::removeTap()
{
    Connection::Locker locker(m_connection);
    m_stream.reset();
    m_running = false;
    m_tap = nullptr;
    m_tapFrames = 0;
    m_chunkFrames = 0;
}

void PulseCaptureEngine::prepare()
{
    if (!m_connection.ensureReady())
        throw PlatformException(QStringLiteral("com.velor.audio.server-unavailable"),
                                QStringLiteral("the sound server cannot be reached"));
    StreamFormat tapFormat;
    {
        Connection::Locker locker(m_connection);
        if (!m_tap)
            return;
        tapFormat = m_tapFormat;
    }
    const StreamFormat input = inputFormat();
    if (!(input.sampleRate > 0) || input.channels == 0)
        throw PlatformException(QStringLiteral("com.velor.audio.no-input"), QStringLiteral("the input device is gone"));
    if (input.sampleRate != tapFormat.sampleRate || input.channels != tapFormat.channels)
        throw PlatformException(QStringLiteral("com.velor.audio.format-changed"),
                                QStringLiteral("the input no longer delivers in the tap's format"));
}

std::int32_t PulseCaptureEngine::start()
{
    if (!m_connection.ensureReady())
        return Status::unavailable;
    {
        Connection::Locker locker(m_connection);
        if (!m_tap)
            return Status::parameter; // nothing to run without a tap
        if (m_stream && m_running)
            return Status::ok;
        m_stream.reset();
        m_stream = pulse::newDictationStream(m_connection, m_tapFormat, m_voiceProcessing);
        if (!m_stream)
            return Status::unavailable;
        pa_stream_set_state_callback(m_stream.get(), &PulseCaptureEngine::streamStateChanged, this);
        pa_stream_set_read_callback(m_stream.get(), &PulseCaptureEngine::streamReadable, this);
        pa_stream_set_moved_callback(m_stream.get(), &PulseCaptureEngine::streamMoved, this);
        pa_stream_set_suspended_callback(m_stream.get(), &PulseCaptureEngine::streamSuspended, this);
        // Without the reset, the finish() of an earlier stream would end the wait below at once.
        m_streamReply.reset();
        m_streamWasReady = false;
        m_chunkFrames = 0;
        // Set before connecting, since streamReadable() discards audio while this is false.
        m_running = true;
        if (pulse::connectRecord(m_stream.get(), m_device, std::uint32_t(m_tapFrames * m_tapFormat.bytesPerFrame()),
                                 PA_STREAM_NOFLAGS)
            < 0) {
            const std::int32_t status = pulse::serverError(m_connection.context());
            m_stream.reset();
            m_running = false;
            return status;
        }
    }
    // Waits without the loop lock, which the loop thread needs to report the state. The state is
    // then read again under the lock: the stream may have failed or been removed by stop() in
    // between, and one that became ready just after the timeout still counts as started.
    const bool answered = m_streamReply.wait(kServerTimeout);
    Connection::Locker locker(m_connection);
    if (m_stream && pa_stream_get_state(m_stream.get()) == PA_STREAM_READY)
        return Status::ok;
    const std::int32_t status = pulse::serverError(m_connection.context());
    m_stream.reset();
    m_running = false;
    return answered ? status : Status::timedOut;
}

void PulseCaptureEngine::stop()
{
    Connection::Locker locker(m_connection);
    m_running = false;
    m_stream.reset();
    m_chunkFrames = 0;
}

bool PulseCaptureEngine::isRunning()
{
    Connection::Locker locker(m_connection);
    return m_running && m_stream && pa_stream_get_state(m_stream.get()) == PA_STREAM_READY;
}

void PulseCaptureEngine::setConfigurationChangeHandler(std::function<void()> handler)
{
    std::lock_guard locker(m_handlerLock);
    m_configurationChanged = std::move(handler);
}

// Calls a copy of the handler with m_handlerLock released, so the handler may replace itself. It
// runs on the loop thread under the loop lock and must not call start(), prepare() or
// inputFormat(), whose answers come through that thread.
void PulseCaptureEngine::configurationChanged()
{
    std::function<void()> handler;
    {
        std::lock_guard locker(m_handlerLock);
        handler = m_configurationChanged;
    }
    if (handler)
        handler();
}

void PulseCaptureEngine::streamStateChanged(pa_stream *stream, void *userData)
{
    auto *self = static_cast<PulseCaptureEngine *>(userData);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY || state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
        self->m_streamReply.finish();
    if (state == PA_STREAM_READY) {
        self->m_streamWasReady = true;
    } else if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        // A stream that worked and then ended: its device went away (or the server did).
        self->m_running = false;
        // exchange() lets the end of a stream be reported once, and only if it had been ready; a
        // failure before that shows in the result of start().
        if (std::exchange(self->m_streamWasReady, false))
            self->configurationChanged();
    }
}

void PulseCaptureEngine::streamMoved(pa_stream *, void *userData)
{
    static_cast<PulseCaptureEngine *>(userData)->configurationChanged();
}

void PulseCaptureEngine::streamSuspended(pa_stream *stream, void *userData)
{
    // Our running stream keeps its source awake, so a suspension comes from outside (the user, a
    // device that went to sleep): no audio comes any more, and the engine has stopped as when its
    // device goes. A new start makes a new stream.
    auto *self = static_cast<PulseCaptureEngine *>(userData);
    if (!self->m_streamWasReady || pa_stream_is_suspended(stream) != 1)
        return;
    self->m_running = false;
    self->m_streamWasReady = false;
    self->configurationChanged();
}

// Fragments can differ in size from the tap's buffers and are repacked through m_chunk. With a tap
// of 480 frames, a fragment of 700 fills one buffer and leaves 220; the next 700 give 260 to
// complete the second, and 440 wait in the third.
void PulseCaptureEngine::streamReadable(pa_stream *stream, std::size_t, void *userData)
{
    auto *self = static_cast<PulseCaptureEngine *>(userData);
    const std::uint32_t channels = self->m_tapFormat.channels;
    pulse::drainReadable(stream, [self, channels](const void *data, std::size_t size, TimeStamp time) {
        if (!self->m_running || !self->m_tap)
            return;
        const auto *samples = static_cast<const float *>(data);
        const std::size_t frames = size / self->m_tapFormat.bytesPerFrame();
        std::size_t done = 0;
        while (done < frames) {
            // A buffer bears the time of its first frame. If it begins at frame 480 of a 48000 Hz
            // fragment, 480 / 48000 s adds 10,000,000 ns to the fragment's time.
            if (self->m_chunkFrames == 0) {
                self->m_chunkTime = time;
                if (time.hostTimeValid)
                    self->m_chunkTime.hostTime += std::uint64_t(double(done) / self->m_tapFormat.sampleRate * 1e9);
            }
            const std::size_t take = std::min<std::size_t>(self->m_tapFrames - self->m_chunkFrames, frames - done);
            std::memcpy(self->m_chunk.data() + std::size_t(self->m_chunkFrames) * channels, samples + done * channels,
                        take * channels * sizeof(float));
            self->m_chunkFrames += std::uint32_t(take);
            done += take;
            if (self->m_chunkFrames == self->m_tapFrames) {
                self->m_chunkFrames = 0;
                // The tap must use or copy the samples before it returns: the frames that follow
                // overwrite m_chunk.
                self->m_tap(self->m_chunk.data(), self->m_tapFrames, channels, self->m_chunkTime);
            }
        }
    });
}

} // namespace audio
