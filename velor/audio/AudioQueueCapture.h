#pragma once

#include "audio/AudioQueueFileSink.h"

#include "platform/audio/InputQueue.h"

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

// The preferred capture path: an input queue with three 20 ms buffers feeding a
// AudioQueueFileSink. Creation and teardown block (they talk to the sound server) and run on
// the background pool; start() and finish() wait on the GUI thread with bounded waits.
//
// Failures of creation and start are AudioQueueFailure with these operations: "format" (-50),
// "create", "device", "device-readback", "device-mismatch" (-50), "buffer" (-108 when no buffer
// came back), "enqueue", "start" (-50 without a queue), "first-buffer-timeout" (-50); errors of
// the file writer come as they are. During recording the sink may store "pcm", "reenqueue" or a
// write error. After a failed creation or start no queue is left and the sink is sealed; the file
// stays for the caller to remove.
class AudioQueueCapture : public std::enable_shared_from_this<AudioQueueCapture> {
public:
    struct FinishResult {
        std::int64_t frames = 0;
        bool tailReceived = false;
        // The capture ended early (the server cut it short, or a buffer could not be handled or
        // written); the frames so far are in the file.
        std::optional<AudioInterruptionCause> interruption;
        std::exception_ptr failure; // what ended it early, when that was a failure
    };

    AudioQueueCapture(const QString &path, std::uint32_t channels, std::optional<QString> deviceUID,
                         std::shared_ptr<ListenGate> listenGate, AudioQueueFileSink::OnBuffer onBuffer,
                         double sampleRate);
    ~AudioQueueCapture();

    // Starts the queue and returns once audio has arrived; throws AudioQueueFailure.
    static QCoro::Task<> start(std::shared_ptr<AudioQueueCapture> capture,
                               std::chrono::milliseconds firstBufferTimeout);
    // After the cut-off was set: waits up to 0.15 s for the buffer that reaches it, then seals.
    // Throws the stored failure when nothing was recorded.
    static QCoro::Task<FinishResult> finish(std::shared_ptr<AudioQueueCapture> capture);
    // Seals the sink, stops the queue at once and disposes of it. Blocking; safe to repeat.
    void teardown();

    [[nodiscard]] AudioQueueFileSink &sink() { return *m_sink; }
    [[nodiscard]] double sampleRate() const { return m_sink->sampleRate(); }
    [[nodiscard]] bool hasQueue();

private:
    void handleBuffer(audio::InputQueue &queue, audio::QueueBuffer *buffer, const audio::TimeStamp &time);
    std::unique_ptr<audio::InputQueue> takeQueue();

    std::shared_ptr<AudioQueueFileSink> m_sink;
    std::mutex m_queueLock;
    std::unique_ptr<audio::InputQueue> m_queue;
};
