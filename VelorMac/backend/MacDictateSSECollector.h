#pragma once

#include "backend/MacDictateStream.h"
#include "backend/StreamFailure.h"
#include "network/HTTPResponse.h"
#include "network/SSEByteParser.h"
#include "network/StreamingURLSession.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

// The delegate of one attempt of a streamed dictation: it reads the response head, cuts the body
// into events as it arrives, hands partial text to `onChunk` at once, keeps the last result and
// the last error event, and at completion hands exactly one outcome to `onFinish`. It also keeps
// what the retry gates need: a refused request with its body and "Retry-After", or a classified
// transport failure with whether an event had already arrived. A server that answers with one
// plain JSON body instead of a stream is read in that format.
//
// The outcome, first row that applies:
//   1 the task ended with a transport error      → transport failure
//   2 an "error" event decoded                    → that error (wins over any result)
//   3 a status other than 200                     → the status failure (the whole body)
//   4 a "result" event decoded                    → the last one
//   5 a 200 plain body {"text", ...}              → that result, timings from the headers
//   6 otherwise                                   → "SSE stream ended without result or error event"
//
// The streaming session calls it on its own thread; `onChunk` and `onFinish` are called there,
// never under the collector's lock, so they must be safe on that thread. The session and data-
// version hooks run for the response head before anything else, outside the lock too.
class MacDictateSSECollector final : public StreamingDataDelegate {
public:
    using Outcome = StreamOutcome<BackendDictateResult>;

    MacDictateSSECollector(std::function<void(const QString &)> onChunk, QString fallbackRequestId);

    // Set once by the owner before the task starts.
    std::function<void(const Outcome &)> onFinish;

    // What was recorded for the retry gates (read once the outcome has arrived).
    [[nodiscard]] std::optional<StreamRejection> rejectedBeforeStream() const;
    [[nodiscard]] std::optional<StreamTransportFailure> transportFailure() const;

    // The three steps of a task, also usable without a network: the head (none for a response
    // that is not HTTP) with its MIME type, every body chunk, then the end (with its transport
    // error, if any). A second end changes nothing.
    void receiveResponse(const std::optional<HTTPResponse> &response, const QString &mimeType);
    void receiveData(QByteArrayView chunk);
    void complete(const std::optional<StreamTransportError> &error);

    // StreamingDataDelegate
    Disposition didReceiveResponse(StreamingDataTask &task, QNetworkReply &reply) override;
    void didReceiveData(StreamingDataTask &task, const QByteArray &chunk) override;
    void didComplete(StreamingDataTask &task, QNetworkReply &reply) override;

private:
    void handle(const QList<SSEByteParser::Event> &events);
    void finish(const std::optional<StreamTransportError> &error);

    const std::function<void(const QString &)> m_onChunk;
    const QString m_fallbackRequestId;

    mutable std::mutex m_lock;
    SSEByteParser m_sse;
    std::optional<BackendDictateResult> m_final;
    std::optional<StreamErrorPayload> m_streamError;
    int m_httpStatus = 0;
    std::optional<HTTPResponse> m_httpResponse;
    bool m_isEventStream = false;
    bool m_hasFinished = false;
    StreamGateRecord m_gates;
    qint64 m_receivedBytes = 0;
};

// The MIME type of a reply's Content-Type header, lower-cased, without parameters.
[[nodiscard]] QString replyMimeType(const QNetworkReply &reply);
