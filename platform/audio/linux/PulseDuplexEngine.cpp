/*
 * Runs microphone and speaker together over PulseAudio and lets an echo canceller see both sides.
 * Playback data comes from m_player through render(), which also feeds it to the canceller as the
 * far end and to the player tap. Microphone slices arrive in captureSlice(), pass the canceller
 * and are gathered into the input tap's buffers. Both run on the loop thread with the loop lock
 * held, so other threads take that lock before touching the state they share. restart() clears the
 * far-end and player-tap state for a new playback stream and sizes the slice buffer that render()
 * needs to feed the canceller.
 */
#include "platform/audio/linux/PulseDuplexEngine.h"

#include "platform/audio/PlatformException.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace audio {

using pulse::Connection;

PulseDuplexEngine::PulseDuplexEngine()
    : m_connection(Connection::shared())
    , m_player(kPlayerFrames, kPlayerBuffers)
    , m_path(m_connection,
             pulse::PlaybackPath::Setup{kPlaybackRate, 1, "Velor voice dialog", "phone", kPlaybackTargetMilliseconds},
             *this)
{
    // The end of the output stream and a change of the input reach the owner through the same
    // handler.
    m_path.setEndedHandler([this] { configurationChanged(); });
    m_capture.setConfigurationChangeHandler([this] { configurationChanged(); });
}

PulseDuplexEngine::~PulseDuplexEngine()
{
    // The handlers go before anything is stopped, so shutting down is not reported to the owner as
    // a configuration change.
    m_capture.setConfigurationChangeHandler(nullptr);
    m_path.setEndedHandler(nullptr);
    m_capture.removeTap();
    m_path.stop();
}

StreamFormat PulseDuplexEngine::inputFormat()
{
    return m_capture.inputFormat();
}

bool PulseDuplexEngine::setInputDevice(const QString &uid)
{
    return m_capture.setInputDevice(uid);
}

// An empty result means success; otherwise it says why it failed, and an earlier canceller stays
// in use. The canceller is built for the current input format; installInputTap() replaces it when
// the tap's format differs.
std::optional<QString> PulseDuplexEngine::enableVoiceProcessing()
{
    const StreamFormat input = inputFormat();
    // Written as !(rate > 0) so that a NaN rate is rejected along with zero and negative ones.
    if (!(input.sampleRate > 0) || input.channels == 0)
        return QStringLiteral("there is no input to cancel the echo of");
    QString error;
    auto canceller = EchoCanceller::create(std::uint32_t(input.sampleRate), input.channels, kPlaybackRate, &error);
    if (!canceller)
        return error;
    // The canceller is created before the lock is taken, so the loop thread is held up only for
    // the swap.
    Connection::Locker locker(m_connection);
    m_canceller = std::move(canceller);
    m_voiceProcessing = true;
    return std::nullopt;
}

void PulseDuplexEngine::installInputTap(std::uint32_t bufferFrames, const StreamFormat &format, InputTap tap)
{
    if (!(format.sampleRate > 0) || format.channels == 0 || bufferFrames == 0 || !tap)
        throw PlatformException(QStringLiteral("com.velor.audio.format"),
                                QStringLiteral("the tap format has no sample rate or channels"));
    std::unique_ptr<EchoCanceller> canceller;
    bool voiceProcessing = false;
    {
        Connection::Locker locker(m_connection);
        voiceProcessing = m_voiceProcessing;
        // A canceller fits one slice length and channel count. A 48000 Hz tap needs 480 frames per
        // slice, so a canceller whose captureFrames() is 441 is dropped here and a new one is made
        // below.
        if (m_canceller && (m_canceller->captureFrames() != std::uint32_t(format.sampleRate) / 100
                            || m_canceller->captureChannels() != format.channels))
            m_canceller.reset();
        if (voiceProcessing && !m_canceller) {
            QString error;
            canceller = EchoCanceller::create(std::uint32_t(format.sampleRate), format.channels, kPlaybackRate, &error);
            if (!canceller)
                throw PlatformException(QStringLiteral("com.velor.audio.voice-processing"), error);
        }
    }
    // One slice is 10 ms: 441 frames at 44100 Hz, 160 at 16000 Hz. The lower bound of 1 keeps
    // rates under 100 Hz from giving an empty slice.
    const std::uint32_t slice = std::max<std::uint32_t>(1, std::uint32_t(format.sampleRate / 100));
    // Slices may arrive before the state below is set; while m_inputTap is empty, captureSlice()
    // drops them.
    m_capture.installTap(slice, format,
                         [this](const float *samples, std::uint32_t frames, std::uint32_t channels, const TimeStamp &time) {
                             captureSlice(samples, frames, channels, time);
                         });
    Connection::Locker locker(m_connection);
    if (canceller)
        m_canceller = std::move(canceller);
    m_inputTap = std::move(tap);
    m_inputTapFormat = format;
    m_inputTapFrames = bufferFrames;
    // Both buffers get their full size here, so captureSlice() need not allocate on the loop
    // thread.
    m_inputChunk.assign(std::size_t(bufferFrames) * format.channels, 0.0f);
    m_captureSlice.assign(std::size_t(slice) * format.channels, 0.0f);
    m_inputFill = 0;
}

// A partly gathered buffer is discarded, not delivered short.
void PulseDuplexEngine::removeInputTap()
{
    m_capture.removeTap();
    Connection::Locker locker(m_connection);
    m_inputTap = nullptr;
    m_inputFill = 0;
}

// The tap is called from render() on the loop thread with the lock held, so it must not call
// methods of this class that take the lock, such as schedule(). Playback is mono, so bufferFrames
// is also the number of samples.
void PulseDuplexEngine::installPlayerTap(std::uint32_t bufferFrames, PlayerTap tap)
{
    if (bufferFrames == 0 || !tap)
        throw PlatformException(QStringLiteral("com.velor.audio.format"), QStringLiteral("the player tap has no size"));
    Connection::Locker locker(m_connection);
    m_playerTap = std::move(tap);
    m_playerChunk.assign(bufferFrames, 0.0f);
    m_playerFill = 0;
}

void PulseDuplexEngine::removePlayerTap()
{
    Connection::Locker locker(m_connection);
    m_playerTap = nullptr;
    m_playerFill = 0;
}

void PulseDuplexEngine::prepare()
{
    m_capture.prepare();
}

// Starts the input first, then the output. If the output fails, the input is stopped again before
// the exception leaves, so a failed start does not leave the microphone recording.
void PulseDuplexEngine::start()
{
    m_capture.prepare();
    if (const std::int32_t status = m_capture.start(); status != Status::ok)
        throw PlatformException(QStringLiteral("com.velor.audio.input-start"),
                                QStringLiteral("the input did not start (%1)").arg(status));
    QString why;
    if (!m_path.start(&why)) {
        m_capture.stop();
        throw PlatformException(QStringLiteral("com.velor.audio.output-start"), why);
    }
}

void PulseDuplexEngine::stop()
{
    m_path.stop();
    m_capture.stop();
    Connection::Locker locker(m_connection);
    m_player.stop();
    // Without this, the next start would put old samples, and their old time, at the head of its
    // first input buffer. The playback side's fill counts are cleared in restart() instead.
    m_inputFill = 0;
}

bool PulseDuplexEngine::isRunning()
{
    return m_capture.isRunning() && m_path.isRunning();
}

bool PulseDuplexEngine::schedule(const float *samples, std::uint32_t frames, std::uint64_t tag)
{
    Connection::Locker locker(m_connection);
    return m_player.schedule(samples, frames, tag);
}

void PulseDuplexEngine::play()
{
    Connection::Locker locker(m_connection);
    // The lock is already held, hence the Locked variant. Only the output has to run; the input is
    // not checked.
    if (!m_path.isRunningLocked())
        throw PlatformException(QStringLiteral("com.velor.audio.player-not-running"),
                                QStringLiteral("the engine does not run"));
    m_player.play();
}

void PulseDuplexEngine::stopPlayer()
{
    Connection::Locker locker(m_connection);
    m_player.stop();
}

bool PulseDuplexEngine::isPlaying()
{
    Connection::Locker locker(m_connection);
    return m_player.isPlaying();
}

void PulseDuplexEngine::setPlayedBackHandler(PlayedBack handler)
{
    Connection::Locker locker(m_connection);
    m_playedBack = std::move(handler);
}

void PulseDuplexEngine::setConfigurationChangeHandler(std::function<void()> handler)
{
    std::lock_guard locker(m_handlerLock);
    m_configurationChanged = std::move(handler);
}

// Copies the handler under m_handlerLock and calls it after the lock is released, so a handler may
// replace itself without a deadlock. A copy already taken can still run just after another thread
// has replaced the handler.
void PulseDuplexEngine::configurationChanged()
{
    std::function<void()> handler;
    {
        std::lock_guard locker(m_handlerLock);
        handler = m_configurationChanged;
    }
    if (handler)
        handler();
}

namespace {

std::int64_t steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Loop thread, lock held: the far end in 10 ms slices, in the order the speaker plays it.
void PulseDuplexEngine::feedFarEnd(const float *samples, std::uint32_t frames)
{
    const std::uint32_t slice = m_canceller->renderFrames();
    // Samples that do not fill a slice wait in m_renderSlice for the next call. With 160-frame
    // slices, 100 already waiting and 400 new frames, the takes are 60, 160, 160 and 20: three
    // slices go out and 20 frames stay. Null samples stand for silence.
    for (std::uint32_t done = 0; done < frames;) {
        const std::uint32_t take = std::min(slice - m_renderFill, frames - done);
        if (samples)
            std::memcpy(m_renderSlice.data() + m_renderFill, samples + done, take * sizeof(float));
        else
            std::fill_n(m_renderSlice.data() + m_renderFill, take, 0.0f);
        m_renderFill += take;
        done += take;
        if (m_renderFill == slice) {
            m_canceller->analyzeRender(m_renderSlice.data());
            m_renderFill = 0;
        }
    }
}

// Loop thread, lock held.
void PulseDuplexEngine::render(float *out, std::uint32_t frames)
{
    m_player.render(out, frames);
    if (m_canceller && m_renderSlice.size() == m_canceller->renderFrames()) {
        // The canceller pairs the far end with the microphone by count, one 10 ms slice each, so
        // the far end must be the speaker's own timeline. When this thread came too late (a busy
        // machine) the speaker ran dry: it played silence from the end of what had been written,
        // and goes on until the server holds its pre-buffer again. That silence is part of the far
        // end, or the canceller pairs the microphone's echo with sound played earlier.
        const std::int64_t now = steadyNanoseconds();
        const std::optional<std::int64_t> latencyUs = m_path.latencyMicrosecondsLocked();
        // A negative latency means the server has read past what was written. m_farEndHeardUntil
        // is 0 until a first estimate exists, so the first write of a stream does not count as
        // late.
        if (latencyUs && *latencyUs < 0 && m_farEndHeardUntil > 0 && now > m_farEndHeardUntil) {
            const std::uint32_t prebuffer = m_path.prebufferFramesLocked();
            // At 16 kHz, 30 ms dry gives 480 frames. With a pre-buffer of 640 frames and a write
            // of 160, another 480 are still missing before playback resumes, so 960 frames of
            // silence go in. The cap limits the dry part to 16000 frames.
            const std::int64_t dry = std::min<std::int64_t>(now - m_farEndHeardUntil, kLongestDryNanoseconds);
            const auto silent = std::uint32_t(dry * kPlaybackRate / 1'000'000'000)
                                + (prebuffer > frames ? prebuffer - frames : 0);
            feedFarEnd(nullptr, silent);
        }
        // The data written now ends after what is still queued: 20 ms of latency plus 160 frames
        // (10 ms) puts the end 30 ms from now. With no latency known, the earlier estimate stays.
        if (latencyUs)
            m_farEndHeardUntil = now + std::max<std::int64_t>(*latencyUs, 0) * 1000
                                 + std::int64_t(frames) * 1'000'000'000 / kPlaybackRate;
        feedFarEnd(out, frames);
    } // else sized by restart(): a canceller that came later waits for the next stream
    // The tap sees only full buffers; a remainder is kept for the next render().
    if (m_playerTap) {
        const auto size = std::uint32_t(m_playerChunk.size());
        for (std::uint32_t done = 0; done < frames;) {
            const std::uint32_t take = std::min(size - m_playerFill, frames - done);
            std::memcpy(m_playerChunk.data() + m_playerFill, out + done, take * sizeof(float));
            m_playerFill += take;
            done += take;
            if (m_playerFill == size) {
                m_playerFill = 0;
                m_playerTap(m_playerChunk.data(), size);
            }
        }
    }
}

void PulseDuplexEngine::notePlayed(std::uint64_t frame)
{
    m_player.notePlayed(frame, m_playedBack);
}

// Partial slices and the estimate of when the speaker runs out belong to the previous stream.
// Keeping the estimate would make the pause between two streams look like a late write and feed
// silence for it.
void PulseDuplexEngine::restart()
{
    m_player.resetPosition();
    m_renderFill = 0;
    m_playerFill = 0;
    m_farEndHeardUntil = 0;
    // The stream starts with the lock held and no callback running: the one place to size this.
    m_renderSlice.assign(m_canceller ? m_canceller->renderFrames() : 0, 0.0f);
}

// Loop thread, lock held: one 10 ms slice of the input.
void PulseDuplexEngine::captureSlice(const float *samples, std::uint32_t frames, std::uint32_t channels,
                                     const TimeStamp &time)
{
    // The copies below count in the tap's channels, so a slice with another channel count would
    // not fit the layout of m_inputChunk.
    if (!m_inputTap || channels != m_inputTapFormat.channels || m_inputChunk.empty())
        return;
    const float *slice = samples;
    // A slice that does not match the canceller's size or channels is passed on unprocessed. The
    // others are copied first, because processCapture() works in place and the samples are
    // read-only.
    if (m_canceller && frames == m_canceller->captureFrames() && channels == m_canceller->captureChannels()
        && m_captureSlice.size() >= std::size_t(frames) * channels) {
        float *writable = m_captureSlice.data();
        std::memcpy(writable, samples, std::size_t(frames) * channels * sizeof(float));
        // An unknown or negative playback latency counts as 0. With 40 ms of latency and a slice
        // taken 25 ms ago, the canceller is told 65 ms; the value is capped at 500.
        std::uint64_t delayUs = std::uint64_t(std::max<std::int64_t>(m_path.latencyMicrosecondsLocked().value_or(0), 0));
        if (time.hostTimeValid) {
            const auto now = std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                               std::chrono::steady_clock::now().time_since_epoch())
                                               .count());
            if (now > time.hostTime)
                delayUs += (now - time.hostTime) / 1000;
        }
        m_canceller->setDelayMilliseconds(int(std::min<std::uint64_t>(delayUs / 1000, 500)));
        m_canceller->processCapture(writable);
        slice = writable;
    }
    // With 160-frame slices at 16 kHz and a 400-frame tap, the third slice gives 80 frames to
    // finish a buffer. Its other 80 start the next one, stamped 5 ms after the slice's own time.
    for (std::uint32_t done = 0; done < frames;) {
        if (m_inputFill == 0) {
            m_inputChunkTime = time;
            if (time.hostTimeValid)
                m_inputChunkTime.hostTime += std::uint64_t(double(done) / m_inputTapFormat.sampleRate * 1e9);
        }
        const std::uint32_t take = std::min(m_inputTapFrames - m_inputFill, frames - done);
        std::memcpy(m_inputChunk.data() + std::size_t(m_inputFill) * channels, slice + std::size_t(done) * channels,
                    std::size_t(take) * channels * sizeof(float));
        m_inputFill += take;
        done += take;
        if (m_inputFill == m_inputTapFrames) {
            m_inputFill = 0;
            m_inputTap(m_inputChunk.data(), m_inputTapFrames, channels, m_inputChunkTime);
        }
    }
}

} // namespace audio
