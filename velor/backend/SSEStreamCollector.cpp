/*
 * Feeds body chunks through the event parser and brings an attempt to its end, early when a bound
 * is crossed. receive() and complete() change the shared state under m_lock and release it before
 * calling the subclass's handle() and finish(), which may take the same lock. After each batch the
 * streamed text is checked, so too long a text turns even a clean end into a failure.
 */
#include "backend/SSEStreamCollector.h"

#include "backend/TransportError.h"

#include <atomic>

namespace {

// Relaxed access is enough, as the number guards no other data.
std::atomic<qsizetype> g_maxEventBytes{SSEStreamCollector::kMaxEventBytes};

} // namespace

StreamTransportError SSEStreamCollector::tooLargeError()
{
    StreamTransportError error;
    error.code = QNetworkReply::UnknownContentError;
    error.description = TransportError::tooLarge().sourceText();
    return error;
}

SSEStreamCollector::SSEStreamCollector()
    : m_sse(g_maxEventBytes.load(std::memory_order_relaxed))
{
}

void SSEStreamCollector::setMaxEventBytesForTesting(qsizetype maxBytes)
{
    g_maxEventBytes.store(maxBytes > 0 ? maxBytes : kMaxEventBytes, std::memory_order_relaxed);
}

std::optional<StreamRejection> SSEStreamCollector::rejectedBeforeStream() const
{
    std::lock_guard locker(m_lock);
    return m_gates.rejectedBeforeStream;
}

std::optional<StreamTransportFailure> SSEStreamCollector::transportFailure() const
{
    std::lock_guard locker(m_lock);
    return m_gates.transportFailure;
}

SSEByteParser::Events SSEStreamCollector::takeEvents(bool atEnd)
{
    SSEByteParser::Events events;
    if (readsEvents())
        events = m_sse.drain(atEnd);
    // Set when events are cut, before their payloads are looked at, and not cleared again.
    if (!events.isEmpty())
        m_gates.receivedEvent = true;
    return events;
}

void SSEStreamCollector::receive(QByteArrayView chunk, StreamingDataTask *task)
{
    SSEByteParser::Events events;
    bool tooLarge = false;
    {
        std::lock_guard locker(m_lock);
        if (m_tooLarge)
            return;
        m_receivedBytes += chunk.size();
        // The chunk that crosses the bound is dropped whole: with a bound of 100 and 90 bytes
        // held, a chunk of 20 adds no events.
        if (m_receivedBytes > VoiceAnswerLimits::kMaxBodyBytes) {
            m_sse.discard();
            m_tooLarge = tooLarge = true;
        } else {
            m_sse.append(chunk);
            // Cut first, check after; otherwise events already complete would be lost with the
            // oversized one.
            events = takeEvents(false);
            if (m_sse.isOverBound()) {
                m_sse.discard();
                m_tooLarge = tooLarge = true;
            }
        }
    }
    // The events completed before the oversized one still count.
    handle(events);
    if (endWhenTextTooLong(task))
        return;
    if (tooLarge) {
        // m_tooLarge is already set, so an end reported because of the cancel is ignored by
        // complete() and the outcome stays tooLargeError().
        if (task)
            task->cancel();
        finish(tooLargeError());
    }
}

void SSEStreamCollector::complete(const std::optional<StreamTransportError> &error)
{
    SSEByteParser::Events events;
    {
        std::lock_guard locker(m_lock);
        if (m_hasFinished || m_tooLarge)
            return;
        events = takeEvents(true);
    }
    handle(events);
    if (endWhenTextTooLong(nullptr))
        return;
    finish(error);
}

bool SSEStreamCollector::countStreamedText(qsizetype length)
{
    std::lock_guard locker(m_lock);
    if (m_textTooLong)
        return false;
    // With a limit of 10, pieces of 6 and 5 count 6, then 11: the second is refused whole, not
    // shortened, and later ones are refused uncounted.
    m_streamedText += length;
    if (m_streamedText <= VoiceAnswerLimits::kMaxTextLength)
        return true;
    m_textTooLong = true;
    return false;
}

bool SSEStreamCollector::endWhenTextTooLong(StreamingDataTask *task)
{
    {
        std::lock_guard locker(m_lock);
        // After the outcome has gone out this still returns true for too long a text, so the
        // callers stop.
        if (!m_textTooLong || m_hasFinished)
            return m_textTooLong;
        if (!m_tooLarge) {
            m_sse.discard();
            // Reused here so that receive() and complete() ignore whatever still arrives.
            m_tooLarge = true;
        }
    }
    if (task)
        task->cancel();
    finish(tooLargeError());
    return true;
}

void SSEStreamCollector::keepErrorEvent(QByteArrayView data)
{
    // A later "error" event that decodes replaces an earlier one.
    if (std::optional<StreamErrorPayload> payload = StreamErrorPayload::decodeUtf8(data)) {
        std::lock_guard locker(m_lock);
        m_streamError = std::move(payload);
    }
}

std::optional<StreamFailure> SSEStreamCollector::recordEnd(const std::optional<StreamTransportError> &error,
                                                         std::optional<QString> retryAfter, std::optional<QString> lang)
{
    // The whole body when nothing was cut into events, otherwise just what the parser still holds.
    const QByteArray body = m_sse.buffer();
    m_gates.recordEnd(error, m_httpStatus, m_streamError.has_value(), body, std::move(retryAfter));
    if (error)
        return StreamFailure::transport(*error);
    if (m_streamError)
        return StreamFailure::streamErrorEvent(*m_streamError);
    if (m_httpStatus != 0 && m_httpStatus != 200)
        return StreamFailure::httpStatusFailure(m_httpStatus, body, std::move(lang));
    return std::nullopt;
}

void SSEStreamCollector::didReceiveData(StreamingDataTask &task, const QByteArray &chunk)
{
    receive(chunk, &task);
}

void SSEStreamCollector::didComplete(StreamingDataTask &, QNetworkReply &reply)
{
    qint64 received = 0;
    {
        std::lock_guard locker(m_lock);
        // Read under the lock but passed on after it, since complete() locks again. The count
        // reveals a cut body: 300 bytes of a declared, uncompressed 500 is a transport error.
        received = m_receivedBytes;
    }
    complete(StreamTransportError::of(reply, received));
}
