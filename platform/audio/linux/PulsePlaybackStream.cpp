#include "platform/audio/linux/PulsePlaybackStream.h"

namespace audio {

using pulse::Connection;

PulsePlaybackStream::PulsePlaybackStream() : m_connection(Connection::shared()) {}

PulsePlaybackStream::~PulsePlaybackStream()
{
    stop();
}

bool PulsePlaybackStream::start(QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!m_connection.ensureReady())
        return fail(QStringLiteral("the sound server cannot be reached"));
    {
        Connection::Locker locker(m_connection);
        if (m_stream && pa_stream_get_state(m_stream.get()) == PA_STREAM_READY)
            return true;
        m_stream.reset();
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, PcmCue::kSampleRate, std::uint8_t(PcmCue::kChannels)};
        pa_channel_map map;
        pa_channel_map_init_stereo(&map);
        auto properties = pulse::streamProperties("Velor sounds");
        pa_proplist_sets(properties.get(), PA_PROP_MEDIA_ROLE, "event");
        m_stream.reset(pa_stream_new_with_proplist(m_connection.context(), "Velor sounds", &spec, &map,
                                                   properties.get()));
        if (!m_stream)
            return fail(QStringLiteral("the sound server refused a playback stream"));
        pa_stream_set_state_callback(m_stream.get(), &PulsePlaybackStream::streamStateChanged, this);
        pa_stream_set_write_callback(m_stream.get(), &PulsePlaybackStream::streamWritable, this);
        m_ready.reset();
        m_wasReady = false;
        m_mixer.stopAll();
        m_mixer.resetPosition();
        const std::uint32_t bytesPerMs = PcmCue::kSampleRate / 1000 * PcmCue::kChannels * sizeof(float);
        pa_buffer_attr attributes{};
        attributes.maxlength = std::uint32_t(-1);
        attributes.tlength = kTargetMilliseconds * bytesPerMs;
        attributes.prebuf = std::uint32_t(-1);
        attributes.minreq = 10 * bytesPerMs;
        attributes.fragsize = std::uint32_t(-1);
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE
                                             | PA_STREAM_INTERPOLATE_TIMING);
        if (pa_stream_connect_playback(m_stream.get(), nullptr, &attributes, flags, nullptr, nullptr) < 0) {
            const QString why = QString::fromUtf8(pa_strerror(pa_context_errno(m_connection.context())));
            m_stream.reset();
            return fail(why);
        }
    }
    const bool answered = m_ready.wait(pulse::kServerTimeout);
    Connection::Locker locker(m_connection);
    if (m_stream && pa_stream_get_state(m_stream.get()) == PA_STREAM_READY)
        return true;
    const QString why = answered ? QString::fromUtf8(pa_strerror(pa_context_errno(m_connection.context())))
                                 : QStringLiteral("the sound server did not answer in time");
    m_stream.reset();
    return fail(why);
}

void PulsePlaybackStream::stop()
{
    Connection::Locker locker(m_connection);
    m_stream.reset();
    m_mixer.stopAll();
}

bool PulsePlaybackStream::isRunning()
{
    Connection::Locker locker(m_connection);
    return m_stream && pa_stream_get_state(m_stream.get()) == PA_STREAM_READY;
}

bool PulsePlaybackStream::play(int slot, std::shared_ptr<const PcmCue> cue, float level, bool looping,
                               std::uint64_t generation)
{
    Connection::Locker locker(m_connection);
    if (!m_stream || pa_stream_get_state(m_stream.get()) != PA_STREAM_READY)
        return false;
    return m_mixer.play(slot, std::move(cue), level, looping, generation);
}

void PulsePlaybackStream::stopSlot(int slot)
{
    Connection::Locker locker(m_connection);
    m_mixer.stop(slot);
}

void PulsePlaybackStream::setPlayedBackHandler(CueMixer::PlayedBack handler)
{
    Connection::Locker locker(m_connection);
    m_playedBack = std::move(handler);
}

void PulsePlaybackStream::setEndedHandler(std::function<void()> handler)
{
    std::lock_guard locker(m_endedLock);
    m_ended = std::move(handler);
}

void PulsePlaybackStream::streamStateChanged(pa_stream *stream, void *userData)
{
    auto *self = static_cast<PulsePlaybackStream *>(userData);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY || state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
        self->m_ready.finish();
    if (state == PA_STREAM_READY) {
        self->m_wasReady = true;
    } else if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && std::exchange(self->m_wasReady, false)) {
        std::function<void()> ended;
        {
            std::lock_guard locker(self->m_endedLock);
            ended = self->m_ended;
        }
        if (ended)
            ended();
    }
}

// Loop thread, lock held. Writes into the server's own memory block: nothing is allocated here.
void PulsePlaybackStream::streamWritable(pa_stream *stream, std::size_t bytes, void *userData)
{
    auto *self = static_cast<PulsePlaybackStream *>(userData);
    constexpr std::size_t frameBytes = PcmCue::kChannels * sizeof(float);
    while (bytes >= frameBytes) {
        void *data = nullptr;
        std::size_t size = bytes;
        if (pa_stream_begin_write(stream, &data, &size) < 0 || !data || size < frameBytes)
            return;
        size -= size % frameBytes;
        self->m_mixer.render(static_cast<float *>(data), std::uint32_t(size / frameBytes));
        if (pa_stream_write(stream, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        bytes -= std::min(bytes, size);
    }
    pa_usec_t played = 0;
    if (pa_stream_get_time(stream, &played) == 0)
        self->m_mixer.notePlayed(std::uint64_t(played) * PcmCue::kSampleRate / 1'000'000, self->m_playedBack);
}

} // namespace audio
