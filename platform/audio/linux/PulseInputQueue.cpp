/*
 * Records from a PulseAudio stream into buffers that the caller allocates and enqueues. connect()
 * creates the stream corked, on the first call to start() or currentDevice(), and start() uncorks
 * it. The loop thread then copies each fragment into the oldest free buffer and hands it to the
 * callback once full; the caller enqueues it again to keep audio flowing. The loop lock guards the
 * stream and the fill state, while the ring of free buffers has its own lock, so enqueueing does
 * not need the loop.
 */
#include "platform/audio/linux/PulseInputQueue.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace audio {

using pulse::Connection;

using pulse::kServerTimeout;
using pulse::serverError;

std::int32_t PulseInputQueue::create(const StreamFormat &format, Callback callback,
                                     std::unique_ptr<InputQueue> *queue)
{
    if (!queue || !callback)
        return Status::parameter;
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, std::uint32_t(format.sampleRate), std::uint8_t(format.channels)};
    // The channel count is checked in its original width: 257 would become 1 in the spec's 8-bit
    // field and look valid there.
    if (format.channels == 0 || format.channels > PA_CHANNELS_MAX || !(format.sampleRate > 0)
        || !pa_sample_spec_valid(&spec))
        return Status::parameter;
    // The connection is made here because connect() only tests isReady() and does not bring the
    // server connection up itself.
    if (!Connection::shared().ensureReady())
        return Status::unavailable;
    queue->reset(new PulseInputQueue(format, std::move(callback)));
    return Status::ok;
}

PulseInputQueue::PulseInputQueue(const StreamFormat &format, Callback callback)
    : m_connection(Connection::shared()), m_format(format), m_callback(std::move(callback))
{
}

// stop() takes the loop lock, so the queue must not be destroyed on the loop thread, which
// includes its own callback.
PulseInputQueue::~PulseInputQueue()
{
    stop();
}

std::int32_t PulseInputQueue::setCurrentDevice(const QString &uid)
{
    Connection::Locker locker(m_connection);
    if (m_stream)
        return Status::parameter; // the device is fixed once the stream exists
    m_device = uid;
    return Status::ok;
}

// Which device the server picked is known only once a stream is connected, so asking connects one.
// From then on setCurrentDevice() refuses a change while that stream exists. The name is empty
// when the requested device does not exist.
std::int32_t PulseInputQueue::currentDevice(QString *uid)
{
    const std::int32_t status = connect();
    if (status != Status::ok)
        return status;
    Connection::Locker locker(m_connection);
    if (m_missingDevice || !m_stream) {
        uid->clear();
        return Status::ok;
    }
    const char *name = pa_stream_get_device_name(m_stream.get());
    *uid = name ? QString::fromUtf8(name) : QString();
    return Status::ok;
}

std::int32_t PulseInputQueue::allocateBuffer(std::uint32_t byteSize, QueueBuffer **buffer)
{
    // Whole frames only, so that consume() does not split a frame between two buffers.
    if (!buffer || byteSize == 0 || byteSize % m_format.bytesPerFrame() != 0)
        return Status::parameter;
    auto owned = std::make_unique<OwnedBuffer>();
    owned->storage.reset(new (std::nothrow) std::uint8_t[byteSize]);
    if (!owned->storage)
        return Status::memory;
    owned->buffer.data = owned->storage.get();
    owned->buffer.capacity = byteSize;
    *buffer = &owned->buffer;
    // The caller keeps a pointer into the owned object. Moving the unique_ptr does not move that
    // object, so the pointer stays good as more buffers are added.
    Connection::Locker locker(m_connection);
    m_buffers.push_back(std::move(owned));
    return Status::ok;
}

// Takes only m_freeLock, so the callback can give a buffer back from the loop thread. The call is
// refused when the ring is full.
std::int32_t PulseInputQueue::enqueueBuffer(QueueBuffer *buffer)
{
    if (!buffer)
        return Status::parameter;
    std::lock_guard locker(m_freeLock);
    if (m_freeCount == m_free.size())
        return Status::parameter;
    buffer->byteSize = 0;
    // The write position wraps: with the head on the last slot and one buffer waiting, the next
    // goes into slot 0.
    m_free[(m_freeHead + m_freeCount) % m_free.size()] = buffer;
    ++m_freeCount;
    return Status::ok;
}

QueueBuffer *PulseInputQueue::popFreeBuffer()
{
    std::lock_guard locker(m_freeLock);
    if (m_freeCount == 0)
        return nullptr;
    QueueBuffer *buffer = m_free[m_freeHead];
    m_freeHead = (m_freeHead + 1) % m_free.size();
    --m_freeCount;
    return buffer;
}

std::int32_t PulseInputQueue::connect()
{
    pa_stream *stream = nullptr;
    {
        Connection::Locker locker(m_connection);
        // Repeated calls end here, also after the device was found missing, so that case is not
        // tried again.
        if (m_stream || m_missingDevice)
            return Status::ok;
        if (!m_connection.isReady())
            return Status::unavailable;
        m_stream = pulse::newDictationStream(m_connection, m_format);
        if (!m_stream)
            return serverError(m_connection.context());
        stream = m_stream.get();
        pa_stream_set_state_callback(stream, &PulseInputQueue::streamStateChanged, this);
        pa_stream_set_read_callback(stream, &PulseInputQueue::streamReadable, this);

        // A fragment is at least 20 ms and at least as large as the largest buffer. At 16 kHz mono
        // float, 20 ms is 1280 bytes, and a 6400-byte buffer raises it to that. Buffers allocated
        // after the stream is connected no longer count.
        std::uint32_t fragmentBytes = std::uint32_t(pa_usec_to_bytes(20000, pa_stream_get_sample_spec(stream)));
        for (const auto &owned : m_buffers)
            fragmentBytes = std::max(fragmentBytes, owned->buffer.capacity);
        // Cleared before connecting, or a finish() left from an earlier stream would end the wait
        // at once.
        m_streamReply.reset();
        if (pulse::connectRecord(stream, m_device, fragmentBytes, PA_STREAM_START_CORKED) < 0) {
            const std::int32_t status = serverError(m_connection.context());
            m_stream.reset();
            return status;
        }
    }
    // Waits without the loop lock, since the loop thread needs it to deliver the state change. The
    // result is not used: the stream's state, read under the lock, decides. stop() may have
    // released the stream in the meantime, hence the null test.
    m_streamReply.wait(kServerTimeout);
    Connection::Locker locker(m_connection);
    const pa_stream_state_t state = m_stream ? pa_stream_get_state(m_stream.get()) : PA_STREAM_FAILED;
    if (state == PA_STREAM_READY)
        return Status::ok;
    // The error is kept by the context, not the stream, so it is read before further calls can
    // replace it.
    const int error = pa_context_errno(m_connection.context());
    m_stream.reset();
    if (state == PA_STREAM_FAILED && error == PA_ERR_NOENTITY) {
        // The named device does not exist: the queue records from nothing.
        m_missingDevice = true;
        return Status::ok;
    }
    // A stream still being created means that the wait ran out. Otherwise the context's error is
    // returned negated, or unavailable when it has none.
    return state == PA_STREAM_CREATING ? Status::timedOut : (error > 0 ? -error : Status::unavailable);
}

std::int32_t PulseInputQueue::start()
{
    std::int32_t status = connect();
    if (status != Status::ok)
        return status;
    pulse::Reply corked;
    pulse::OperationPtr operation;
    {
        Connection::Locker locker(m_connection);
        // connect() reports ok for a missing device, but recording from it is refused here.
        if (m_missingDevice || !m_stream)
            return Status::parameter;
        // Set before the uncork request, because streamReadable() throws away fragments while it
        // is false.
        m_running = true;
        operation.reset(pa_stream_cork(
            m_stream.get(), 0, [](pa_stream *, int, void *userData) { static_cast<pulse::Reply *>(userData)->finish(); },
            &corked));
        if (!operation)
            return serverError(m_connection.context());
    }
    const bool answered = corked.wait(kServerTimeout);
    // The callback writes to `corked` on this stack frame. An operation still running is cancelled
    // under the lock, so a late answer cannot reach it after the return.
    Connection::Locker locker(m_connection);
    if (pa_operation_get_state(operation.get()) == PA_OPERATION_RUNNING)
        pa_operation_cancel(operation.get());
    return answered ? Status::ok : Status::timedOut;
}

std::int32_t PulseInputQueue::stop()
{
    Connection::Locker locker(m_connection);
    releaseStreamLocked();
    return Status::ok;
}

// A partly filled buffer is neither delivered nor put back in the ring; the caller has to enqueue
// it again.
void PulseInputQueue::releaseStreamLocked()
{
    m_running = false;
    m_stream.reset();
    m_filling = nullptr;
    m_fillBytes = 0;
}

void PulseInputQueue::setInterruptionHandler(InterruptionHandler handler)
{
    Connection::Locker locker(m_connection);
    m_interruption = std::move(handler);
}

void PulseInputQueue::streamStateChanged(pa_stream *stream, void *userData)
{
    auto *self = static_cast<PulseInputQueue *>(userData);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY || state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
        self->m_streamReply.finish();
    // m_running is still false while connect() waits, so a failure there reaches the caller as a
    // status and not also as an interruption. Clearing it here keeps one loss from being reported
    // twice.
    if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && self->m_running) {
        self->m_running = false;
        if (self->m_interruption) {
            // If the context is down too, the whole server connection was lost; if it is still
            // ready, only this stream ended.
            const pa_context_state_t context = pa_context_get_state(pa_stream_get_context(stream));
            if (context != PA_CONTEXT_READY)
                self->m_interruption({InterruptionEvent::Kind::servicesReset, 0});
            else
                self->m_interruption({InterruptionEvent::Kind::routeChange, 2}); // the device went away
        }
    }
}

void PulseInputQueue::streamReadable(pa_stream *stream, std::size_t, void *userData)
{
    auto *self = static_cast<PulseInputQueue *>(userData);
    pulse::drainReadable(stream, [self](const void *data, std::size_t size, TimeStamp time) {
        if (self->m_running)
            self->consume(static_cast<const std::uint8_t *>(data), size, time);
    });
}

// Spreads a fragment over as many buffers as it fills; a partly filled one is continued by the
// next fragment. When no buffer is free, the rest of the fragment is lost.
void PulseInputQueue::consume(const std::uint8_t *data, std::size_t size, TimeStamp time)
{
    const std::uint32_t frameBytes = m_format.bytesPerFrame();
    std::size_t offset = 0;
    while (offset < size) {
        if (!m_filling) {
            m_filling = popFreeBuffer();
            if (!m_filling)
                return; // no buffer enqueued: the queue has run dry and drops audio
            m_fillBytes = 0;
            m_fillTime = time;
            // The fragment's time belongs to its first sample, so a buffer begun further in is
            // moved on: at 16 kHz with 4-byte frames, offset 1280 is frame 320, or 20 ms later.
            if (time.hostTimeValid) {
                const double seconds = double(offset / frameBytes) / m_format.sampleRate;
                m_fillTime.hostTime = time.hostTime + std::uint64_t(seconds * 1e9);
            }
        }
        const std::size_t room = m_filling->capacity - m_fillBytes;
        const std::size_t take = std::min(room, size - offset);
        std::memcpy(static_cast<std::uint8_t *>(m_filling->data) + m_fillBytes, data + offset, take);
        m_fillBytes += std::uint32_t(take);
        offset += take;
        if (m_fillBytes == m_filling->capacity) {
            // m_filling is emptied before the callback, so the callback may enqueue the same
            // buffer again. m_running is tested afterwards, so nothing more is delivered from this
            // fragment once recording has ended.
            QueueBuffer *full = std::exchange(m_filling, nullptr);
            full->byteSize = m_fillBytes;
            m_fillBytes = 0;
            m_callback(*this, full, m_fillTime);
            if (!m_running)
                return;
        }
    }
}

} // namespace audio
