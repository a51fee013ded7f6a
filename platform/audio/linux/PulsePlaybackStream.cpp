/*
 * Plays cues by joining a mixer to a playback path that calls back into this class as its source.
 * Calls from outside take the loop lock before touching the mixer, while render(), notePlayed()
 * and restart() already run under it. play() wakes the stream, and the played position reported
 * with later writes decides when it may rest again.
 */
#include "platform/audio/linux/PulsePlaybackStream.h"

namespace audio {

using pulse::Connection;

PulsePlaybackStream::PulsePlaybackStream()
    : m_connection(Connection::shared())
    , m_path(m_connection,
             pulse::PlaybackPath::Setup{PcmCue::kSampleRate, PcmCue::kChannels, "Velor sounds", "event",
                                        kTargetMilliseconds, true},
             *this)
{
}

PulsePlaybackStream::~PulsePlaybackStream()
{
    stop();
}

bool PulsePlaybackStream::start(QString *error)
{
    return m_path.start(error);
}

void PulsePlaybackStream::stop()
{
    // The path goes first, so no write callback renders from the mixer afterwards; it takes the
    // loop lock itself, hence the separate lock below.
    m_path.stop();
    Connection::Locker locker(m_connection);
    m_mixer.stopAll();
}

bool PulsePlaybackStream::isRunning()
{
    return m_path.isRunning();
}

bool PulsePlaybackStream::play(int slot, std::shared_ptr<const PcmCue> cue, float level, bool looping,
                               std::uint64_t generation)
{
    Connection::Locker locker(m_connection);
    if (!m_path.isRunningLocked() || !m_mixer.play(slot, std::move(cue), level, looping, generation))
        return false;
    // Drops a countdown to rest that may be under way, so the stream is not corked under the new
    // cue.
    m_idleSince.reset();
    m_path.setRestingLocked(false);
    return true;
}

void PulsePlaybackStream::stopSlot(int slot)
{
    Connection::Locker locker(m_connection);
    m_mixer.stop(slot);
}

std::uint64_t PulsePlaybackStream::heardFrames(int slot)
{
    Connection::Locker locker(m_connection);
    return m_mixer.heardFrames(slot);
}

void PulsePlaybackStream::setPlayedBackHandler(CueMixer::PlayedBack handler)
{
    Connection::Locker locker(m_connection);
    m_playedBack = std::move(handler);
}

void PulsePlaybackStream::setEndedHandler(std::function<void()> handler)
{
    m_path.setEndedHandler(std::move(handler));
}

void PulsePlaybackStream::render(float *out, std::uint32_t frames)
{
    m_mixer.render(out, frames);
}

void PulsePlaybackStream::notePlayed(std::uint64_t frame)
{
    m_mixer.notePlayed(frame, m_playedBack);
    if (m_mixer.anyActive()) {
        m_idleSince.reset();
        return;
    }
    if (!m_idleSince)
        m_idleSince = m_mixer.playedFrames();
    // The report that starts the countdown gives a difference of zero, so corking waits for a
    // later one. At 48 kHz, idle since frame 96000 means rest from frame 96960.
    if (m_mixer.playedFrames() - *m_idleSince >= kRestAfterFrames)
        m_path.setRestingLocked(true);
}

void PulsePlaybackStream::restart()
{
    m_mixer.stopAll();
    m_mixer.resetPosition();
    // An idle mark from the old stream could lie beyond the new count, and the unsigned difference
    // in notePlayed() would then wrap round and cork the stream at once.
    m_idleSince.reset();
}

} // namespace audio
