#pragma once

#include "backend/StreamFailure.h"
#include "backend/VoiceAnswerLimits.h"
#include "network/SSEByteParser.h"
#include "network/StreamingURLSession.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <mutex>
#include <optional>

// What the event-stream collectors share: the body and the count of its bytes under one lock, the
// last "error" event, the record for the retry gates with its readers, and the order of a task's
// steps: every body chunk cut into the events it completes (when the answer is read as a stream),
// then at the end the bytes after the last blank line as one last event, then the one outcome.
//
// The streaming session calls it on its own thread; handle() and finish() are called without the
// lock held.
class SSEStreamCollector : public StreamingDataDelegate {
public:
    // The most bytes one event of a stream may have. A body past VoiceAnswerLimits::kMaxBodyBytes, an
    // event past this bound, or partial text (or an answer's text) past
    // VoiceAnswerLimits::kMaxTextLength ends the attempt with tooLargeError() (not retried, shown
    // as a failed request) instead of being held in memory, shown or pasted.
    static constexpr qsizetype kMaxEventBytes = VoiceAnswerLimits::kMaxBodyBytes;
    // The failure of an answer past a bound: classified as `other`, so it is never retried (a
    // retry would download it again), with the text of a failed request.
    [[nodiscard]] static StreamTransportError tooLargeError();
    // Whether an answer's text is within VoiceAnswerLimits::kMaxTextLength.
    [[nodiscard]] static bool isWithinTextLimit(const QString &text)
    {
        return text.size() <= VoiceAnswerLimits::kMaxTextLength;
    }

    SSEStreamCollector();

    // Testing hook: the bound of collectors made from now on (kMaxEventBytes when reset with 0).
    static void setMaxEventBytesForTesting(qsizetype maxBytes);

    // What was recorded for the retry gates (read once the outcome has arrived).
    [[nodiscard]] std::optional<StreamRejection> rejectedBeforeStream() const;
    [[nodiscard]] std::optional<StreamTransportFailure> transportFailure() const;

    // The body and end steps of a task, also usable without a network: every body chunk, then the
    // end (with its transport error, if any). A second end changes nothing. A chunk that takes the
    // body past the bound ends the attempt at once with tooLargeError() (the task, if any, is
    // cancelled first); later chunks and the end change nothing.
    void receiveData(QByteArrayView chunk) { receive(chunk, nullptr); }
    void complete(const std::optional<StreamTransportError> &error);

    // StreamingDataDelegate
    void didReceiveData(StreamingDataTask &task, const QByteArray &chunk) override;
    void didComplete(StreamingDataTask &task, QNetworkReply &reply) override;

protected:
    // Whether the body is cut into events; called under m_lock.
    [[nodiscard]] virtual bool readsEvents() const = 0;
    // The events cut from the body, in order.
    virtual void handle(const SSEByteParser::Events &events) = 0;
    // Hands over the one outcome; a second call changes nothing.
    virtual void finish(const std::optional<StreamTransportError> &error) = 0;

    // Keeps an "error" event's payload; one that does not decode leaves no trace.
    void keepErrorEvent(QByteArrayView data);
    // Counts partial text streamed to the owner. False once the streamed text went past
    // VoiceAnswerLimits::kMaxTextLength: the text is not delivered and the attempt ends as too
    // large right after the events in hand. Not under m_lock.
    [[nodiscard]] bool countStreamedText(qsizetype length);
    // Records for the retry gates how the attempt ended, with the body received, and returns the
    // failure that wins over any result, first that applies: the transport error, an "error" event,
    // a status other than 200 (with the whole body and the server message's language). Under m_lock.
    [[nodiscard]] std::optional<StreamFailure> recordEnd(const std::optional<StreamTransportError> &error,
                                                         std::optional<QString> retryAfter, std::optional<QString> lang);

    mutable std::mutex m_lock;
    SSEByteParser m_sse;
    int m_httpStatus = 0;
    std::optional<StreamErrorPayload> m_streamError;
    bool m_hasFinished = false;

private:
    void receive(QByteArrayView chunk, StreamingDataTask *task);
    // The events complete so far (all of them at the end), when the body is read as a stream.
    SSEByteParser::Events takeEvents(bool atEnd);

    // Ends the attempt as too large when the text streamed went past its bound; true when it did.
    bool endWhenTextTooLong(StreamingDataTask *task);

    StreamGateRecord m_gates;
    qint64 m_receivedBytes = 0;
    qsizetype m_streamedText = 0;
    bool m_textTooLong = false;
    bool m_tooLarge = false; // the answer went past a bound; nothing more is read
};
