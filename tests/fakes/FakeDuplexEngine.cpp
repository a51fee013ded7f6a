/*
 * Plays the part of an audio engine without any audio: the code under test installs taps and
 * handlers, starts the engine and schedules buffers, while the test pushes samples and notices
 * through those same callbacks. One mutex guards all state. Each delivery copies the callback
 * under the lock and calls it after unlocking, so a callback can block or replace itself without
 * holding up other threads. Samples reach a tap only between start() and stop(), or while
 * setRunning(true) holds.
 */
#include "fakes/FakeDuplexEngine.h"

#include "platform/audio/PlatformException.h"

FakeDuplexEngine::FakeDuplexEngine() = default;

FakeDuplexEngine::FakeDuplexEngine(Script script) : m_script(std::move(script)) {}

bool FakeDuplexEngine::deliverInput(const std::vector<float> &interleaved, std::uint32_t channels,
                                    std::uint64_t hostTime)
{
    InputTap tap;
    {
        std::lock_guard locker(m_lock);
        // The channel check also protects the division below from a zero divisor.
        if (!m_inputTap || !m_running || channels == 0)
            return false;
        tap = m_inputTap;
    }
    // Whole frames only: 5 samples on 2 channels are passed as 2 frames. A host time of 0 makes
    // the second timestamp field false.
    tap(interleaved.data(), std::uint32_t(interleaved.size() / channels), channels,
        audio::TimeStamp{hostTime, hostTime != 0});
    return true;
}

bool FakeDuplexEngine::deliverInputValue(float value, std::uint32_t frames, std::uint32_t channels)
{
    // Widened before multiplying so that a large product does not wrap at 32 bits. The host time
    // is left at its default of 0.
    return deliverInput(std::vector<float>(std::size_t(frames) * channels, value), channels);
}

bool FakeDuplexEngine::deliverPlayer(const std::vector<float> &samples)
{
    PlayerTap tap;
    {
        std::lock_guard locker(m_lock);
        if (!m_playerTap || !m_running)
            return false;
        tap = m_playerTap;
    }
    tap(samples.data(), std::uint32_t(samples.size()));
    return true;
}

// The tag is not checked against the scheduled buffers, so a test can report one twice or one that
// was never queued.
void FakeDuplexEngine::playedBack(std::uint64_t tag)
{
    PlayedBack handler;
    {
        std::lock_guard locker(m_lock);
        handler = m_playedBack;
    }
    if (handler)
        handler(tag);
}

bool FakeDuplexEngine::playNext()
{
    std::uint64_t tag = 0;
    {
        std::lock_guard locker(m_lock);
        // The index only moves forward and nothing is erased from m_scheduled, so scheduled()
        // still lists buffers already reported.
        if (m_nextToPlay >= std::size_t(m_scheduled.size()))
            return false;
        // Advanced before the handler runs, so a handler that calls playNext() gets the following
        // buffer, not the same one again.
        tag = m_scheduled[qsizetype(m_nextToPlay++)].tag;
    }
    playedBack(tag);
    return true;
}

// Changes the flag alone: no start is counted and m_playing stays as it was, unlike start() and
// stop().
void FakeDuplexEngine::setRunning(bool running)
{
    std::lock_guard locker(m_lock);
    m_running = running;
}

void FakeDuplexEngine::changeConfiguration()
{
    std::function<void()> handler;
    {
        std::lock_guard locker(m_lock);
        handler = m_configurationChanged;
    }
    if (handler)
        handler();
}

QList<FakeDuplexEngine::Scheduled> FakeDuplexEngine::scheduled() const
{
    std::lock_guard locker(m_lock);
    return m_scheduled;
}

QString FakeDuplexEngine::device() const
{
    std::lock_guard locker(m_lock);
    return m_device;
}

bool FakeDuplexEngine::voiceProcessing() const
{
    std::lock_guard locker(m_lock);
    return m_voiceProcessing;
}

int FakeDuplexEngine::starts() const
{
    std::lock_guard locker(m_lock);
    return m_starts;
}

int FakeDuplexEngine::playCalls() const
{
    std::lock_guard locker(m_lock);
    return m_playCalls;
}

int FakeDuplexEngine::playerStops() const
{
    std::lock_guard locker(m_lock);
    return m_playerStops;
}

bool FakeDuplexEngine::hasInputTap() const
{
    std::lock_guard locker(m_lock);
    return bool(m_inputTap);
}

audio::StreamFormat FakeDuplexEngine::tapFormat() const
{
    std::lock_guard locker(m_lock);
    return m_tapFormat;
}

audio::StreamFormat FakeDuplexEngine::inputFormat()
{
    std::lock_guard locker(m_lock);
    return m_script.input;
}

bool FakeDuplexEngine::setInputDevice(const QString &uid)
{
    std::lock_guard locker(m_lock);
    // An unknown UID leaves the earlier device selected.
    if (!m_script.devices.contains(uid))
        return false;
    m_device = uid;
    return true;
}

std::optional<QString> FakeDuplexEngine::enableVoiceProcessing()
{
    std::lock_guard locker(m_lock);
    // A returned string is the failure and std::nullopt means success; on failure the flag keeps
    // its value.
    if (m_script.voiceProcessingFailure)
        return m_script.voiceProcessingFailure;
    m_voiceProcessing = true;
    return std::nullopt;
}

void FakeDuplexEngine::installInputTap(std::uint32_t bufferFrames, const audio::StreamFormat &format, InputTap tap)
{
    // Written as a negated comparison so that a NaN sample rate is rejected too. Throwing here,
    // before anything is stored, keeps an earlier tap in place.
    if (bufferFrames == 0 || !(format.sampleRate > 0) || format.channels == 0)
        throw audio::PlatformException(QStringLiteral("com.velor.audio.format"));
    std::lock_guard locker(m_lock);
    m_inputTap = std::move(tap);
    m_tapFormat = format;
}

void FakeDuplexEngine::removeInputTap()
{
    std::lock_guard locker(m_lock);
    // The format stays, so tapFormat() still answers after removal.
    m_inputTap = nullptr;
}

void FakeDuplexEngine::installPlayerTap(std::uint32_t, PlayerTap tap)
{
    std::lock_guard locker(m_lock);
    m_playerTap = std::move(tap);
}

void FakeDuplexEngine::removePlayerTap()
{
    std::lock_guard locker(m_lock);
    m_playerTap = nullptr;
}

void FakeDuplexEngine::prepare() {}

void FakeDuplexEngine::start()
{
    std::lock_guard locker(m_lock);
    // Counted before the scripted failure, so starts() includes attempts that threw.
    ++m_starts;
    if (m_script.startRaises)
        throw audio::PlatformException(QStringLiteral("com.velor.audio.output-start"), QStringLiteral("scripted"));
    m_running = true;
}

void FakeDuplexEngine::stop()
{
    std::lock_guard locker(m_lock);
    m_running = false;
    // Stopping the engine stops the player as well, but keeps the taps and the scheduled list.
    m_playing = false;
}

bool FakeDuplexEngine::isRunning()
{
    std::lock_guard locker(m_lock);
    return m_running;
}

bool FakeDuplexEngine::schedule(const float *samples, std::uint32_t frames, std::uint64_t tag)
{
    std::lock_guard locker(m_lock);
    // The samples are copied, so the caller may reuse its memory once this returns. Neither a
    // running engine nor a playing player is needed.
    m_scheduled.append(Scheduled{std::vector<float>(samples, samples + frames), tag});
    return true;
}

void FakeDuplexEngine::play()
{
    std::lock_guard locker(m_lock);
    ++m_playCalls;
    // Needs a running engine, so start() has to come first; the refused call is still counted in
    // playCalls().
    if (m_script.playRaises || !m_running)
        throw audio::PlatformException(QStringLiteral("com.velor.audio.player-not-running"), QStringLiteral("scripted"));
    m_playing = true;
}

void FakeDuplexEngine::stopPlayer()
{
    std::lock_guard locker(m_lock);
    ++m_playerStops;
    m_playing = false;
}

bool FakeDuplexEngine::isPlaying()
{
    std::lock_guard locker(m_lock);
    return m_playing;
}

void FakeDuplexEngine::setPlayedBackHandler(PlayedBack handler)
{
    std::lock_guard locker(m_lock);
    m_playedBack = std::move(handler);
}

void FakeDuplexEngine::setConfigurationChangeHandler(std::function<void()> handler)
{
    std::lock_guard locker(m_lock);
    m_configurationChanged = std::move(handler);
}
