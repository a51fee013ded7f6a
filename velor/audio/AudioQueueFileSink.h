#pragma once

#include "audio/AudioInterruptionCause.h"
#include "shortcuts/ListenGate.h"
#include "audio/PCMBuffer.h"

#include "core/AsyncSemaphore.h"

#include "platform/audio/AudioTypes.h"
#include "platform/audio/WavFileWriter.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

// A failed step of the audio-queue capture: which one (see AudioQueueCapture) and the
// status it met.
class AudioQueueFailure : public std::runtime_error {
public:
    AudioQueueFailure(QString operation, std::int32_t status);
    [[nodiscard]] const QString &operation() const { return m_operation; }
    [[nodiscard]] std::int32_t status() const { return m_status; }

private:
    QString m_operation;
    std::int32_t m_status;
};

// Receives every filled queue buffer on the queue's thread: mixes it down to mono, drops what
// belongs to the start chime (the listen gate), cuts the recording where the user stopped (the
// cut-off), writes the WAV file and hands each written buffer to the recorder's handler. Every
// field but the two signals is read and written under `lock`; the handler runs under it too and
// must not call back into the sink. Nothing here allocates per buffer: the mono work buffer is
// made once, for the capture's 20 ms buffers.
class AudioQueueFileSink {
public:
    using OnBuffer = std::function<void(const PCMBuffer &mono, const audio::TimeStamp &time, bool first)>;

    // Throws AudioQueueFailure "format" (-50) for a channel count outside 1…128 or a rate
    // outside 8000…384000 Hz, and std::system_error when the file cannot be created.
    AudioQueueFileSink(const QString &path, std::uint32_t channels, std::shared_ptr<ListenGate> listenGate,
                          OnBuffer onBuffer, double sampleRate);

    [[nodiscard]] const audio::StreamFormat &inputFormat() const { return m_inputFormat; }
    [[nodiscard]] double sampleRate() const { return m_inputFormat.sampleRate; }
    [[nodiscard]] std::uint32_t framesPerBuffer() const { return m_framesPerBuffer; }

    // Handles one filled buffer (caller holds `lock`); true when the buffer goes back to the queue.
    bool consume(const void *bytes, std::uint32_t byteCount, const audio::TimeStamp &time);
    // Closes the file and stops handling buffers (caller holds `lock`); idempotent.
    void seal();
    // The recording ends at `hostTime`: the first buffer that reaches it seals the sink.
    void setCutoff(std::uint64_t hostTime);
    // The server cut the stream short: no more audio will come.
    void noteInterruption(AudioInterruptionCause cause);
    // Stores a failure (caller holds `lock`) unless one is already stored.
    void storeFailure(std::exception_ptr failure);

    // True once audio has arrived (within `timeout`) and the sink is still usable.
    QCoro::Task<bool> waitForFirstBuffer(std::chrono::milliseconds timeout);
    // Waits for the sealing signal (within `timeout`).
    QCoro::Task<bool> waitForSeal(std::chrono::milliseconds timeout) { return m_sealedBuffer.wait(timeout); }

    std::mutex lock;
    // Under `lock`:
    bool accepting = true;
    bool reenqueue = true;
    std::int64_t frames = 0;
    bool sawAudio = false;
    std::exception_ptr failure;
    std::optional<std::uint64_t> cutoffHostTime;
    std::optional<AudioInterruptionCause> interruption;

private:
    audio::StreamFormat m_inputFormat;
    std::uint32_t m_framesPerBuffer = 0;
    std::unique_ptr<audio::WavFileWriter> m_file;
    std::shared_ptr<ListenGate> m_listenGate;
    OnBuffer m_onBuffer;
    std::optional<PCMBuffer> m_work;     // the mono copy of a buffer, handed on
    std::vector<std::int16_t> m_samples; // the same, quantised for the file
    AsyncSemaphore m_firstBuffer;
    AsyncSemaphore m_sealedBuffer;
};
