#pragma once

#include "backend/DictateStream.h"
#include "backend/SSEStreamCollector.h"
#include "network/HTTPResponse.h"

#include <QString>

#include <functional>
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
class DictateSSECollector final : public SSEStreamCollector {
public:
    using Outcome = StreamOutcome<BackendDictateResult>;

    DictateSSECollector(std::function<void(const QString &)> onChunk, QString fallbackRequestId);

    // Set once by the owner before the task starts.
    std::function<void(const Outcome &)> onFinish;

    // The first step of a task, also usable without a network: the head (none for a response that
    // is not HTTP) with its MIME type. The body and the end follow (SSEStreamCollector).
    void receiveResponse(const std::optional<HTTPResponse> &response, const QString &mimeType);

    // StreamingDataDelegate
    Disposition didReceiveResponse(StreamingDataTask &task, QNetworkReply &reply) override;

private:
    // Only a 200 event stream is cut into events; any other body is kept whole.
    bool readsEvents() const override;
    void handle(const SSEByteParser::Events &events) override;
    void finish(const std::optional<StreamTransportError> &error) override;

    const std::function<void(const QString &)> m_onChunk;
    const QString m_fallbackRequestId;

    std::optional<BackendDictateResult> m_final;
    std::optional<HTTPResponse> m_httpResponse;
    bool m_isEventStream = false;
};

// The MIME type of a reply's Content-Type header, lower-cased, without parameters.
[[nodiscard]] QString replyMimeType(const QNetworkReply &reply);
