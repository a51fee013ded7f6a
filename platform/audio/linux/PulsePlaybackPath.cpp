/*
 * Connects a float32 playback stream, has a Source fill it and reports back how much of it has
 * been heard. start() sets the stream up under the loop lock, then waits without it until the
 * state callback on the loop thread reports an outcome. From then on the server's write requests
 * drive everything: each renders into the stream, renews the timing when due and passes the played
 * position to the source. The stream and its flags are shared with the loop thread, so methods
 * ending in Locked expect the loop lock to be held already.
 */
#include "platform/audio/linux/PulsePlaybackPath.h"

#include <algorithm>

namespace audio::pulse {

PlaybackPath::PlaybackPath(Connection &connection, Setup setup, Source &source)
    : m_connection(connection), m_setup(setup), m_source(source)
{
}

PlaybackPath::~PlaybackPath()
{
    stop();
}

bool PlaybackPath::start(QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!m_connection.ensureReady())
        return fail(QStringLiteral("the sound server cannot be reached"));
    {
        // Scoped so that the lock is released before the wait below: the loop thread needs it to
        // run the state callback that ends the wait.
        Connection::Locker locker(m_connection);
        // A stream that is already up is kept as it is, and the source is not restarted, so its
        // frame count goes on.
        if (m_stream && pa_stream_get_state(m_stream.get()) == PA_STREAM_READY)
            return true;
        m_stream.reset();
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, m_setup.sampleRate, std::uint8_t(m_setup.channels)};
        pa_channel_map map;
        pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
        auto properties = streamProperties(m_setup.name);
        pa_proplist_sets(properties.get(), PA_PROP_MEDIA_ROLE, m_setup.role);
        m_stream.reset(pa_stream_new_with_proplist(m_connection.context(), m_setup.name, &spec, &map,
                                                   properties.get()));
        if (!m_stream)
            return fail(QStringLiteral("the sound server refused a playback stream"));
        pa_stream_set_state_callback(m_stream.get(), &PlaybackPath::streamStateChanged, this);
        pa_stream_set_write_callback(m_stream.get(), &PlaybackPath::streamWritable, this);
        // Cleared before connecting, so that only the outcome of this attempt can end the wait.
        m_ready.reset();
        m_wasReady = false;
        // Done while the lock still keeps the write callback out, so the source counts from zero
        // before it renders a frame of the new stream.
        m_source.restart();
        // At 48000 Hz and 2 channels this is 48 * 2 * 4 = 384 bytes, so a 30 ms target asks for
        // 11520 bytes and the server requests at least 3840 at a time.
        const std::uint32_t bytesPerMs = m_setup.sampleRate / 1000 * m_setup.channels * sizeof(float);
        pa_buffer_attr attributes{};
        attributes.maxlength = std::uint32_t(-1);
        attributes.tlength = m_setup.targetMilliseconds * bytesPerMs;
        attributes.prebuf = std::uint32_t(-1);
        attributes.minreq = 10 * bytesPerMs;
        attributes.fragsize = std::uint32_t(-1);
        // A resting stream asks for its timing itself, only while it plays: the automatic
        // updates would go on every 1.5 s while it is corked.
        auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_NOT_MONOTONIC);
        flags = pa_stream_flags_t(flags | (m_setup.restsWhileIdle ? PA_STREAM_START_CORKED : PA_STREAM_AUTO_TIMING_UPDATE));
        // Matches the corked start; otherwise the first setRestingLocked(false) would see no
        // change and leave the stream corked.
        m_resting = m_setup.restsWhileIdle;
        if (pa_stream_connect_playback(m_stream.get(), nullptr, &attributes, flags, nullptr, nullptr) < 0) {
            const QString why = QString::fromUtf8(pa_strerror(pa_context_errno(m_connection.context())));
            m_stream.reset();
            return fail(why);
        }
    }
    const bool answered = m_ready.wait(kServerTimeout);
    Connection::Locker locker(m_connection);
    // Checked again because the wait also ends on failure or termination, and the state may have
    // moved on before the lock was taken.
    if (m_stream && pa_stream_get_state(m_stream.get()) == PA_STREAM_READY)
        return true;
    const QString why = answered ? QString::fromUtf8(pa_strerror(pa_context_errno(m_connection.context())))
                                 : QStringLiteral("the sound server did not answer in time");
    m_stream.reset();
    return fail(why);
}

void PlaybackPath::stop()
{
    Connection::Locker locker(m_connection);
    m_stream.reset();
    m_wasReady = false;
}

bool PlaybackPath::isRunning()
{
    Connection::Locker locker(m_connection);
    return isRunningLocked();
}

bool PlaybackPath::isRunningLocked() const
{
    // A corked stream is still in the ready state, so a resting path counts as running.
    return m_stream && pa_stream_get_state(m_stream.get()) == PA_STREAM_READY;
}

std::optional<std::int64_t> PlaybackPath::latencyMicrosecondsLocked() const
{
    if (!isRunningLocked())
        return std::nullopt;
    // What was written, less where the stream's clock is: the client library's latency call stops
    // at zero for playback, which hides how long the speaker has been dry.
    pa_usec_t time = 0;
    const pa_timing_info *timing = pa_stream_get_timing_info(m_stream.get());
    if (!timing || timing->write_index_corrupt || pa_stream_get_time(m_stream.get(), &time) < 0)
        return std::nullopt;
    // The write index is signed and is held at zero or above before the unsigned conversion. With
    // 1,000,000 us written and the clock at 980,000 the result is 20,000; with the clock at
    // 1,005,000 it is -5,000, which is why the subtraction is signed.
    const pa_usec_t written = pa_bytes_to_usec(std::uint64_t(std::max<std::int64_t>(timing->write_index, 0)),
                                               pa_stream_get_sample_spec(m_stream.get()));
    return std::int64_t(written) - std::int64_t(time);
}

std::uint32_t PlaybackPath::prebufferFramesLocked() const
{
    const pa_buffer_attr *attributes = isRunningLocked() ? pa_stream_get_buffer_attr(m_stream.get()) : nullptr;
    if (!attributes || attributes->prebuf == std::uint32_t(-1))
        return 0;
    // With 2 channels a frame is 8 bytes, so a pre-buffer of 11520 bytes gives 1440 frames.
    return attributes->prebuf / std::uint32_t(m_setup.channels * sizeof(float));
}

void PlaybackPath::setRestingLocked(bool resting)
{
    if (!m_setup.restsWhileIdle || resting == m_resting || !isRunningLocked())
        return;
    // Set without waiting for the server's reply, so a repeated call with the same value sends
    // nothing more.
    m_resting = resting;
    OperationPtr(pa_stream_cork(m_stream.get(), resting ? 1 : 0, nullptr, nullptr));
    // The timing from before the rest is out of date, and this kind of stream has no automatic
    // updates to replace it.
    if (!resting)
        requestTimingLocked();
}

void PlaybackPath::requestTimingLocked()
{
    // Stamped when asked, not when answered, so streamWritable() keeps its spacing even while a
    // reply is outstanding.
    m_timingRequested = std::chrono::steady_clock::now();
    OperationPtr(pa_stream_update_timing_info(m_stream.get(), nullptr, nullptr));
}

void PlaybackPath::setEndedHandler(std::function<void()> handler)
{
    // A lock of its own, so a handler can be set without taking the loop lock.
    std::lock_guard locker(m_endedLock);
    m_ended = std::move(handler);
}

void PlaybackPath::streamStateChanged(pa_stream *stream, void *userData)
{
    auto *self = static_cast<PlaybackPath *>(userData);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    // Failure and termination release the waiting start() too, which then reads the state to tell
    // them from success.
    if (state == PA_STREAM_READY || state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
        self->m_ready.finish();
    if (state == PA_STREAM_READY) {
        self->m_wasReady = true;
    } else if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && std::exchange(self->m_wasReady, false)) {
        std::function<void()> ended;
        {
            std::lock_guard locker(self->m_endedLock);
            // Copied so that the handler runs without m_endedLock and may itself call
            // setEndedHandler().
            ended = self->m_ended;
        }
        if (ended)
            ended();
    }
}

// Loop thread, lock held. Writes into the server's own memory block: nothing is allocated here.
void PlaybackPath::streamWritable(pa_stream *stream, std::size_t bytes, void *userData)
{
    auto *self = static_cast<PlaybackPath *>(userData);
    const std::size_t frameBytes = self->m_setup.channels * sizeof(float);
    while (bytes >= frameBytes) {
        void *data = nullptr;
        std::size_t size = bytes;
        // The server may offer a smaller block than requested, so the loop goes on until less than
        // one frame is left to fill.
        if (pa_stream_begin_write(stream, &data, &size) < 0 || !data || size < frameBytes)
            return;
        // Whole frames only: with 8-byte frames a block of 3844 bytes is cut to 3840, which is 480
        // frames.
        size -= size % frameBytes;
        self->m_source.render(static_cast<float *>(data), std::uint32_t(size / frameBytes));
        if (pa_stream_write(stream, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        // Limited to what is left, since an unsigned count would wrap round if the block were
        // larger than the request.
        bytes -= std::min(bytes, size);
    }
    // As often as the automatic updates would come while the stream plays.
    if (self->m_setup.restsWhileIdle && !self->m_resting
        && std::chrono::steady_clock::now() - self->m_timingRequested >= std::chrono::milliseconds(100))
        self->requestTimingLocked();
    pa_usec_t played = 0;
    // Fails until timing information has arrived, and then nothing is reported. Microseconds
    // become frames rounded down: 1,500,000 us at 48000 Hz is frame 72000.
    if (pa_stream_get_time(stream, &played) == 0)
        self->m_source.notePlayed(std::uint64_t(played) * self->m_setup.sampleRate / 1'000'000);
}

} // namespace audio::pulse
