/*
 * Owns the input queue of one recording and passes its buffers through the sink. The constructor
 * prepares sink, queue, device and buffers but leaves the queue idle; start() runs it and waits
 * for audio, finish() waits for the tail and reports the result. finish() seals the sink without
 * stopping the queue, which is left to teardown() or the destructor. Two locks are kept apart: the
 * sink's lock guards the recording state shared with the queue's callbacks, m_queueLock the
 * ownership of the queue.
 */
#include "audio/AudioQueueCapture.h"

#include "core/Background.h"

#include "platform/audio/AudioSystem.h"

namespace {

AudioInterruptionCause causeOf(const audio::InterruptionEvent &event)
{
    switch (event.kind) {
    case audio::InterruptionEvent::Kind::interruption:
        return AudioInterruptionCause::fromInterruptionReason(event.code);
    case audio::InterruptionEvent::Kind::routeChange:
        return AudioInterruptionCause::fromRouteChangeReason(event.code);
    case audio::InterruptionEvent::Kind::servicesReset:
        return AudioInterruptionCause::mediaServicesReset;
    }
    return AudioInterruptionCause::unknown;
}

} // namespace

AudioQueueCapture::AudioQueueCapture(const QString &path, std::uint32_t channels,
                                           std::optional<QString> deviceUID, std::shared_ptr<ListenGate> listenGate,
                                           AudioQueueFileSink::OnBuffer onBuffer, double sampleRate)
    : m_sink(std::make_shared<AudioQueueFileSink>(path, channels, std::move(listenGate), std::move(onBuffer),
                                                     sampleRate))
{
    // The queue's callbacks hold this bare pointer, so the queue has to be disposed of before
    // m_sink is released.
    AudioQueueFileSink *sink = m_sink.get();
    std::unique_ptr<audio::InputQueue> queue;
    const std::int32_t created = audio::AudioSystem::shared().createInputQueue(
        sink->inputFormat(),
        [sink](audio::InputQueue &queue, audio::QueueBuffer *buffer, const audio::TimeStamp &time) {
            bool handBack = false;
            {
                // The lock covers only the sink's work. The buffer is handed back without it, so
                // the queue is not called while the recording state is locked.
                std::lock_guard locker(sink->lock);
                handBack = sink->consume(buffer->data, buffer->byteSize, time);
            }
            if (!handBack)
                return;
            const std::int32_t status = queue.enqueueBuffer(buffer);
            if (status != audio::Status::ok) {
                std::lock_guard locker(sink->lock);
                // Once the sink is sealed, a refused hand-back is part of stopping and is not
                // recorded as a failure.
                if (sink->accepting && sink->reenqueue && !sink->failure)
                    sink->storeFailure(std::make_exception_ptr(AudioQueueFailure(QStringLiteral("reenqueue"), status)));
            }
        },
        &queue);

    auto fail = [&](const QString &operation, std::int32_t status) {
        // The destructor does not run when a constructor throws, so the clean-up happens here. The
        // queue goes first and without the sink's lock, which a callback still running may need in
        // order to finish.
        queue.reset();
        {
            std::lock_guard locker(sink->lock);
            sink->seal();
        }
        throw AudioQueueFailure(operation, status);
    };

    if (created != audio::Status::ok)
        fail(QStringLiteral("create"), created);
    if (!queue)
        fail(QStringLiteral("create"), -50);
    queue->setInterruptionHandler([sink](const audio::InterruptionEvent &event) { sink->noteInterruption(causeOf(event)); });

    if (deviceUID) {
        const std::int32_t set = queue->setCurrentDevice(*deviceUID);
        if (set != audio::Status::ok)
            fail(QStringLiteral("device"), set);
        // An accepted device is read back: an empty or different UID counts as a failure, so the
        // recording does not silently use another microphone.
        QString current;
        const std::int32_t readBack = queue->currentDevice(&current);
        if (readBack != audio::Status::ok)
            fail(QStringLiteral("device-readback"), readBack);
        if (current.isEmpty() || current != *deviceUID)
            fail(QStringLiteral("device-mismatch"), -50);
    }

    // Room for exactly the frames the sink's work buffer holds; consume() refuses more. At 48000
    // Hz that is 960 frames, or 7680 bytes with 8-byte frames.
    const std::uint32_t byteSize = sink->framesPerBuffer() * sink->inputFormat().bytesPerFrame();
    for (int i = 0; i < 3; ++i) {
        audio::QueueBuffer *buffer = nullptr;
        const std::int32_t allocated = queue->allocateBuffer(byteSize, &buffer);
        if (allocated != audio::Status::ok)
            fail(QStringLiteral("buffer"), allocated);
        if (!buffer)
            fail(QStringLiteral("buffer"), -108);
        const std::int32_t enqueued = queue->enqueueBuffer(buffer);
        if (enqueued != audio::Status::ok)
            fail(QStringLiteral("enqueue"), enqueued);
    }
    // Stored last, so a failure above has only the local queue to dispose of. No lock is needed,
    // as nobody else can hold this object yet.
    m_queue = std::move(queue);
}

AudioQueueCapture::~AudioQueueCapture()
{
    teardown();
}

bool AudioQueueCapture::hasQueue()
{
    std::lock_guard locker(m_queueLock);
    return m_queue != nullptr;
}

std::unique_ptr<audio::InputQueue> AudioQueueCapture::takeQueue()
{
    std::lock_guard locker(m_queueLock);
    // Moving leaves m_queue null, so of several callers one gets the queue and the others get
    // nothing to stop.
    return std::move(m_queue);
}

void AudioQueueCapture::teardown()
{
    {
        // Sealing comes before stopping: buffers delivered during the stop are then neither
        // written nor handed back. The lock is released before stop(), which could otherwise wait
        // for a callback that is waiting for the lock.
        std::lock_guard locker(m_sink->lock);
        m_sink->seal();
    }
    std::unique_ptr<audio::InputQueue> queue = takeQueue();
    if (queue)
        queue->stop();
}

QCoro::Task<> AudioQueueCapture::start(std::shared_ptr<AudioQueueCapture> capture,
                                          std::chrono::milliseconds firstBufferTimeout)
{
    if (!capture->hasQueue())
        throw AudioQueueFailure(QStringLiteral("start"), -50);

    // The capture is a parameter, not a lambda capture, because a coroutine keeps its parameters
    // in its own frame while captures live in the lambda object.
    auto failAndStop = [](std::shared_ptr<AudioQueueCapture> capture) -> QCoro::Task<> {
        co_await Background::run([capture] { capture->teardown(); }).completion();
    };

    const std::int32_t status = co_await Background::run([capture]() -> std::int32_t {
                                    // Held while the queue starts, so teardown() cannot take the
                                    // queue away halfway. It may have done so since the check
                                    // above, hence the second test for null.
                                    std::lock_guard locker(capture->m_queueLock);
                                    return capture->m_queue ? capture->m_queue->start() : std::int32_t(-50);
                                }).value();
    if (status != audio::Status::ok) {
        co_await failAndStop(capture);
        throw AudioQueueFailure(QStringLiteral("start"), status);
    }
    // False also when the sink was sealed or failed before audio came, so this error does not
    // always mean that the whole timeout passed.
    if (!co_await capture->m_sink->waitForFirstBuffer(firstBufferTimeout)) {
        co_await failAndStop(capture);
        throw AudioQueueFailure(QStringLiteral("first-buffer-timeout"), -50);
    }
}

QCoro::Task<AudioQueueCapture::FinishResult> AudioQueueCapture::finish(std::shared_ptr<AudioQueueCapture> capture)
{
    AudioQueueFileSink &sink = capture->sink();
    bool accepting = false;
    {
        // If the sink is already sealed, failed or interrupted, no tail is to be expected and the
        // wait is skipped.
        std::lock_guard locker(sink.lock);
        accepting = sink.accepting && !sink.failure && !sink.interruption;
    }
    FinishResult result;
    result.tailReceived = true;
    if (accepting)
        result.tailReceived = co_await sink.waitForSeal(std::chrono::milliseconds(150));

    // Sealing under the lock before reading makes the frame count final: a buffer that comes later
    // is refused by consume(). This also ends the recording when the wait ran out.
    std::lock_guard locker(sink.lock);
    sink.seal();
    result.frames = sink.frames;
    result.interruption = sink.interruption;
    // With no frames the failure is thrown. With, say, 48000 frames written before it, the caller
    // gets those frames, the failure and an interruption, which is unknown unless a cause was
    // noted.
    if (sink.failure) {
        if (sink.frames <= 0)
            std::rethrow_exception(sink.failure);
        // What was recorded before the failure is kept: the recording ends there.
        result.failure = sink.failure;
        result.tailReceived = false;
        if (!result.interruption)
            result.interruption = AudioInterruptionCause::unknown;
    } else if (result.interruption) {
        result.tailReceived = false;
    }
    co_return result;
}
