#pragma once

#include "platform/audio/AudioTypes.h"

#include <cstdint>
#include <functional>

namespace audio {

// A buffer the input queue fills. `data` holds `capacity` bytes; `byteSize` is how many of them
// hold audio when the buffer is handed to the callback.
struct QueueBuffer {
    void *data = nullptr;
    std::uint32_t capacity = 0;
    std::uint32_t byteSize = 0;
};

// A record stream that fills buffers the owner allocated and enqueued, in order, and hands every
// full buffer to the callback on the queue's own thread, stamped with the host time of its first
// sample. A buffer the callback does not enqueue again is out of circulation: when no enqueued
// buffer is left the queue drops audio ("runs dry"). Audio is interleaved 32-bit float in the
// format the queue was created with.
//
// Threads: setup calls from any one thread; the callback on the queue's thread; enqueueBuffer()
// from either. Destroying the queue disposes of it at once; never destroy it from its callback.
class InputQueue {
public:
    // Runs on the queue's thread. It may call enqueueBuffer() but no other method.
    using Callback = std::function<void(InputQueue &queue, QueueBuffer *buffer, const TimeStamp &time)>;
    // Runs on the queue's thread when the server cuts the running stream short.
    using InterruptionHandler = std::function<void(const InterruptionEvent &event)>;

    virtual ~InputQueue() = default;

    // Records from the device with this UID instead of the default input.
    virtual std::int32_t setCurrentDevice(const QString &uid) = 0;
    // The UID of the device the queue really records from (empty when it has none).
    virtual std::int32_t currentDevice(QString *uid) = 0;
    // The queue owns the buffer; it stays valid until the queue is destroyed.
    virtual std::int32_t allocateBuffer(std::uint32_t byteSize, QueueBuffer **buffer) = 0;
    virtual std::int32_t enqueueBuffer(QueueBuffer *buffer) = 0;
    virtual std::int32_t start() = 0;
    // Stops at once, dropping audio not yet handed over. No callback runs after it returns.
    virtual std::int32_t stop() = 0;
    virtual void setInterruptionHandler(InterruptionHandler handler) = 0;
};

} // namespace audio
