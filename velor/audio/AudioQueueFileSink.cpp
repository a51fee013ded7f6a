/*
 * Turns the raw buffers of an input queue into a mono 16-bit WAV file and passes each written
 * piece on to a handler. consume() takes a buffer through the listen gate, the cut-off, the
 * down-mix, the file and the handler, in that order, and its result tells the queue's callback
 * whether to hand the buffer back. seal() ends this for good, while a stored failure stops
 * consumption but leaves the file open until seal(). Two signals carry progress to the waiting
 * coroutines: one for the first audio, one for the end of the tail.
 */
#include "audio/AudioQueueFileSink.h"

#include "audio/SampleQuantization.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>

// The base class is initialised before the members, so the message is built from operation before
// it is moved into m_operation.
AudioQueueFailure::AudioQueueFailure(QString operation, std::int32_t status)
    : std::runtime_error(QStringLiteral("MacAudioQueueCapture.Failure(operation: \"%1\", status: %2)")
                             .arg(operation)
                             .arg(status)
                             .toStdString()),
      m_operation(std::move(operation)), m_status(status)
{
}

AudioQueueFileSink::AudioQueueFileSink(const QString &path, std::uint32_t channels,
                                             std::shared_ptr<ListenGate> listenGate, OnBuffer onBuffer,
                                             double sampleRate)
    : m_listenGate(std::move(listenGate))
{
    // Checked before anything is created, so a bad format leaves no file behind. The isfinite test
    // is needed for NaN, which would pass both range comparisons.
    if (channels < 1 || channels > 128 || !std::isfinite(sampleRate) || sampleRate < 8000 || sampleRate > 384000)
        throw AudioQueueFailure(QStringLiteral("format"), -50);
    m_inputFormat = audio::StreamFormat{sampleRate, channels};
    // 20 ms of audio, rounded down: 960 frames at 48000 Hz, 220 at 11025 Hz.
    m_framesPerBuffer = std::max<std::uint32_t>(1, std::uint32_t(sampleRate * 0.02));
    const std::optional<PCMFormat> mono = PCMFormat::standard(sampleRate, 1);
    if (mono)
        m_work = PCMBuffer::make(*mono, m_framesPerBuffer);
    if (!m_work)
        throw AudioQueueFailure(QStringLiteral("format"), -50);
    m_samples.resize(m_framesPerBuffer);
    m_onBuffer = std::move(onBuffer);
    int error = 0;
    m_file = audio::WavFileWriter::create(path, std::uint32_t(std::lround(sampleRate)), &error);
    if (!m_file)
        throw std::system_error(error, std::generic_category(), "capture file");
}

void AudioQueueFileSink::storeFailure(std::exception_ptr error)
{
    if (!failure)
        failure = std::move(error);
}

bool AudioQueueFileSink::consume(const void *bytes, std::uint32_t byteCount, const audio::TimeStamp &time)
{
    // Once sealed or failed, a buffer is not handed back, so the queue runs out of buffers.
    if (!accepting || failure || !m_file)
        return false;
    if (byteCount == 0)
        return reenqueue;

    // Audio before the gate's time carries the start chime. Once a cut-off is set the gate is no
    // longer consulted.
    if (!cutoffHostTime && m_listenGate) {
        // The gate's lock is taken while the sink's lock is held. Code that needs both must take
        // them in this order.
        std::lock_guard gateLocker(m_listenGate->lock);
        if (!m_listenGate->settled) {
            // Only the start time of the buffer is compared, so one that begins before the gate is
            // dropped whole. A dropped buffer still proves that the microphone delivers, so it
            // wakes waitForFirstBuffer().
            if (time.hostTimeValid && time.hostTime < m_listenGate->hostTime) {
                if (!std::exchange(sawAudio, true))
                    m_firstBuffer.signal();
                return reenqueue;
            }
            // The gate opens once and stays open; a buffer without a valid host time opens it too.
            m_listenGate->settled = true;
        }
    }
    sawAudio = true;

    const std::uint32_t frameBytes = m_inputFormat.bytesPerFrame();
    // Rejects partial frames and anything larger than the work buffer, which the loop below would
    // otherwise overrun.
    if (byteCount % frameBytes != 0 || byteCount / frameBytes > m_work->frameCapacity()) {
        storeFailure(std::make_exception_ptr(AudioQueueFailure(QStringLiteral("pcm"), -50)));
        return false;
    }
    std::size_t kept = byteCount / frameBytes;

    bool reachesCutoff = false;
    if (cutoffHostTime) {
        // Without a time the buffer cannot be placed against the cut-off, so it is kept whole and
        // ends the recording.
        if (!time.hostTimeValid) {
            reachesCutoff = true;
        } else {
            // Frames from the start of the buffer to the cut-off. At 48000 Hz, a 960-frame buffer
            // that starts 5 ms before it has 240 allowed: 240 are kept and the sink is sealed. One
            // that starts after it has 0 allowed, keeps nothing and seals as well.
            double allowed = (audio::HostTime::seconds(*cutoffHostTime) - audio::HostTime::seconds(time.hostTime))
                             * m_inputFormat.sampleRate;
            if (allowed < 0)
                allowed = 0;
            reachesCutoff = double(kept) >= allowed;
            if (double(kept) > allowed)
                kept = std::size_t(std::ceil(allowed));
        }
    }

    // Down-mix: per frame the finite sample of largest magnitude, sign kept (an earlier channel
    // wins a tie), clamped; the channels are not averaged.
    const auto *samples = static_cast<const float *>(bytes);
    const std::uint32_t channels = m_inputFormat.channels;
    float *mono = m_work->floatChannel(0);
    for (std::size_t frame = 0; frame < kept; ++frame) {
        float best = 0.0f;
        // Below any magnitude, so the first finite sample is always taken. Channels 0.2 and -0.5
        // give -0.5; a frame without a finite sample gives 0.
        float bestMagnitude = -1.0f;
        const float *row = samples + frame * channels;
        for (std::uint32_t channel = 0; channel < channels; ++channel) {
            const float sample = row[channel];
            if (!std::isfinite(sample))
                continue;
            const float magnitude = std::fabs(sample);
            if (magnitude > bestMagnitude) {
                best = sample;
                bestMagnitude = magnitude;
            }
        }
        mono[frame] = std::clamp(best, -1.0f, 1.0f);
    }
    m_work->setFrameLength(std::uint32_t(kept));

    // The file holds the samples quantised exactly as the upload stream quantises them.
    SampleQuantization::toInt16(mono, m_samples.data(), kept);
    if (kept > 0 && !m_file->write(m_samples.data(), kept)) {
        storeFailure(std::make_exception_ptr(
            std::system_error(m_file->errorNumber(), std::generic_category(), "capture file write")));
        return false;
    }

    // Taken before frames grows, so the flag is true for one buffer only. Buffers dropped by the
    // gate do not count.
    const bool first = frames == 0 && kept > 0;
    frames += std::int64_t(kept);
    if (first)
        m_firstBuffer.signal();
    if (kept > 0 && m_onBuffer)
        m_onBuffer(*m_work, time, first);

    // Comes last because seal() closes the file and drops the handler used above. It also clears
    // reenqueue, so the sealing buffer is not handed back.
    if (reachesCutoff)
        seal();
    return reenqueue;
}

void AudioQueueFileSink::seal()
{
    accepting = false;
    reenqueue = false;
    m_onBuffer = nullptr;
    if (m_file) {
        m_file->close();
        m_file.reset();
    }
    m_sealedBuffer.signal();
}

void AudioQueueFileSink::setCutoff(std::uint64_t hostTime)
{
    std::lock_guard locker(lock);
    cutoffHostTime = hostTime;
    // No buffer will come to seal the sink in these states, so the waiter is released at once.
    if (!accepting || failure || interruption)
        m_sealedBuffer.signal();
}

void AudioQueueFileSink::noteInterruption(AudioInterruptionCause cause)
{
    std::lock_guard locker(lock);
    // The first cause is kept. The sink is not sealed here, so buffers that still arrive are
    // written.
    if (!interruption)
        interruption = cause;
    // No more audio will reach the cut-off: whoever waits for the tail need not wait.
    if (cutoffHostTime)
        m_sealedBuffer.signal();
}

QCoro::Task<bool> AudioQueueFileSink::waitForFirstBuffer(std::chrono::milliseconds timeout)
{
    {
        // The lock ends with this block: holding it across the wait would block the queue's
        // thread, whose buffer is what ends the wait.
        std::lock_guard locker(lock);
        if (frames >= 1 || sawAudio)
            co_return accepting && !failure;
    }
    if (!co_await m_firstBuffer.wait(timeout))
        co_return false;
    std::lock_guard locker(lock);
    // Checked again after the signal, since the sink may have been sealed or have failed before
    // this coroutine resumed.
    co_return accepting && (frames >= 1 || sawAudio) && !failure;
}
