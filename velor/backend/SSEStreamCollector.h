#pragma once

#include "backend/StreamFailure.h"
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
    // The most bytes one event of a stream may have, and the most of a body that is not a stream
    // that is kept for its message. A body past it ends the attempt with tooLargeError() (not
    // retried, shown as a failed request) instead of being held in memory.
    static constexpr qsizetype kMaxEventBytes = 64 * 1024 * 1024;
    // The failure of a body past the bound: classified as `other`, so it is never retried (a retry
    // would download it again), with the text of a failed request.
    [[nodiscard]] static StreamTransportError tooLargeError();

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

    StreamGateRecord m_gates;
    qint64 m_receivedBytes = 0;
    bool m_tooLarge = false; // the body went past the bound; nothing more is read
};
