#pragma once

#include "platform/audio/InputQueue.h"
#include "platform/audio/linux/PulseConnection.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace audio {

// The input queue over a PulseAudio record stream in float32 at the queue's rate and channel
// count. The stream is connected (corked) when the device is read back or the queue starts, with
// fragments the size of the largest buffer (20 ms until buffers exist). A stream bound to a named
// device is never moved elsewhere by the server: if that device goes, the stream ends and the
// interruption handler hears of it. Buffers are stamped with the host time of their first sample:
// the read time minus the stream's latency (which includes the data still queued for us).
class PulseInputQueue final : public InputQueue {
public:
    static std::int32_t create(const StreamFormat &format, Callback callback, std::unique_ptr<InputQueue> *queue);
    ~PulseInputQueue() override;

    std::int32_t setCurrentDevice(const QString &uid) override;
    std::int32_t currentDevice(QString *uid) override;
    std::int32_t allocateBuffer(std::uint32_t byteSize, QueueBuffer **buffer) override;
    std::int32_t enqueueBuffer(QueueBuffer *buffer) override;
    std::int32_t start() override;
    std::int32_t stop() override;
    void setInterruptionHandler(InterruptionHandler handler) override;

private:
    PulseInputQueue(const StreamFormat &format, Callback callback);
    std::int32_t connect();
    void releaseStreamLocked();
    QueueBuffer *popFreeBuffer();
    void consume(const std::uint8_t *data, std::size_t size, TimeStamp time);

    static void streamStateChanged(pa_stream *stream, void *userData);
    static void streamReadable(pa_stream *stream, std::size_t bytes, void *userData);

    struct OwnedBuffer {
        QueueBuffer buffer;
        std::unique_ptr<std::uint8_t[]> storage;
    };

    pulse::Connection &m_connection;
    const StreamFormat m_format;
    const Callback m_callback;
    InterruptionHandler m_interruption;
    QString m_device;

    // Guarded by the loop lock.
    pulse::StreamPtr m_stream;
    pulse::Reply m_streamReply;
    bool m_running = false;
    bool m_missingDevice = false;
    QueueBuffer *m_filling = nullptr;
    std::uint32_t m_fillBytes = 0;
    TimeStamp m_fillTime;

    std::vector<std::unique_ptr<OwnedBuffer>> m_buffers;
    std::mutex m_freeLock;
    std::array<QueueBuffer *, 32> m_free{};
    std::size_t m_freeHead = 0;
    std::size_t m_freeCount = 0;
};

} // namespace audio
