/*
 * Decodes a WAV once in create(), then opens a fresh playback stream in each play() and closes it
 * in stop(). The handlers and the caller share the atomics in State, which the handlers hold
 * weakly, so a late notice finds nothing once the player is gone. A generation number, raised by
 * play() and stop(), ties a played-back notice to its own sound.
 */
#include "platform/audio/MemoryWavPlayer.h"

#include "platform/audio/AudioOutput.h"
#include "platform/audio/CuePlayback.h"

namespace audio {

namespace {
constexpr int kSlot = 0;
} // namespace

std::unique_ptr<MemoryWavPlayer> MemoryWavPlayer::create(const QByteArray &wav)
{
    std::shared_ptr<const PcmCue> cue = decodeWavCue(wav, nullptr);
    if (!cue)
        return nullptr;
    return std::unique_ptr<MemoryWavPlayer>(new MemoryWavPlayer(std::move(cue)));
}

MemoryWavPlayer::MemoryWavPlayer(std::shared_ptr<const PcmCue> cue) : m_cue(std::move(cue)) {}

MemoryWavPlayer::~MemoryWavPlayer()
{
    stop();
}

bool MemoryWavPlayer::play()
{
    stop();
    m_playback = AudioOutput::shared().createCuePlayback();
    if (!m_playback)
        return false;
    // stop() has just raised the number too, so the first play() runs as generation 2.
    const std::uint64_t generation = ++m_state->generation;
    // Both handlers run on the playback thread: they only flip the flag (no lock, no allocation).
    std::weak_ptr<State> weak = m_state;
    m_playback->setPlayedBackHandler([weak](int, std::uint64_t played) {
        if (const auto state = weak.lock(); state && state->generation.load() == played)
            state->playing.store(false);
    });
    m_playback->setEndedHandler([weak] {
        if (const auto state = weak.lock())
            state->playing.store(false);
    });
    if (!m_playback->start(nullptr)) {
        m_playback.reset();
        return false;
    }
    // Set before the sound is queued: a very short one may end at once, and its notice must not be
    // overwritten by true.
    m_state->playing.store(true);
    if (!m_playback->play(kSlot, m_cue, 1.0f, false, generation)) {
        m_state->playing.store(false);
        m_playback.reset();
        return false;
    }
    return true;
}

void MemoryWavPlayer::stop()
{
    ++m_state->generation; // a notice still on its way belongs to the old sound
    m_state->playing.store(false);
    if (m_playback) {
        m_playback->stop();
        m_playback.reset();
    }
}

double MemoryWavPlayer::currentTime() const
{
    // Also 0 after the sound ended by itself, while the stream is still held.
    if (!m_playback || !isPlaying())
        return 0;
    return double(m_playback->heardFrames(kSlot)) / PcmCue::kSampleRate;
}

double MemoryWavPlayer::duration() const
{
    return double(m_cue->frames()) / PcmCue::kSampleRate;
}

} // namespace audio
