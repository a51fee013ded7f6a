#pragma once

#include "backend/AskResult.h"
#include "backend/AskStreamCallbacks.h"
#include "backend/SSEStreamCollector.h"
#include "network/HTTPResponse.h"

#include <QString>

#include <functional>
#include <optional>

// The delegate of one attempt of an ask-type request (ask, selection translation, answer
// variants). While the answer streams it tells its owner what the server decided through the
// callbacks; it keeps the final answer, the variants, a screen request and the last error event,
// and at completion hands exactly one outcome to `onFinish`. It also keeps what the retry gates
// need: a refused request with its body and "Retry-After", or a classified transport failure with
// whether an event had already arrived.
//
// Events (each payload a JSON object; one that does not decode, or fails its condition, has no
// effect at all):
//   transcription  {"text", "mode"?, "taskLabel"?, "presentInHud"?}  stores all four ("single" and
//                  false when missing); calls onTaskLabel (when not empty), onTranscription,
//                  onMode, onPresentInHud
//   effort_decided {"effort"} exactly "minimal", "low", "medium" or "high"; onEffortDecided
//   answer_chunk   {"delta"} not empty: appended to the chunks; onAnswerChunk
//   search_status  {"label"} trimmed, not empty: onTaskLabel with the trimmed label
//   answer         {"text", timings?, "snippetName"?, "calendarEvents"?, "kbSources"?}: the answer,
//                  merged with what the stream said so far
//   variants       {"variants": [{"label", "text"}]} not empty: the variants answer
//   hint           {"text"} not empty: stored; onHint
//   need_screen    the screen is requested
//   error          the stream error payload
//
// The outcome, first row that applies:
//   1 the task ended with a transport error → transport failure
//   2 an "error" event decoded              → that error
//   3 a status other than 200               → the status failure (the whole body)
//   4 a screen request                      → needsScreenCapture
//   5 an answer (or variants)               → that result
//   6 answer chunks arrived                 → their text, as received
//   7 otherwise                             → "SSE stream ended without answer or error event"
// A successful result carries the "X-Velor-Destination" header as its destination.
//
// The streaming session calls it on its own thread; callbacks and `onFinish` are called there,
// never under the collector's lock.
class SSEEventCollector final : public SSEStreamCollector {
public:
    using Outcome = StreamOutcome<AskResult>;

    explicit SSEEventCollector(AskStreamCallbacks callbacks);

    // Set once by the owner before the task starts.
    std::function<void(const Outcome &)> onFinish;

    // The first step of a task, also usable without a network (see DictateSSECollector).
    void receiveResponse(const std::optional<HTTPResponse> &response);

    // StreamingDataDelegate
    Disposition didReceiveResponse(StreamingDataTask &task, QNetworkReply &reply) override;

private:
    // The MIME type is not looked at: any 200 body is read as a stream.
    bool readsEvents() const override;
    void handle(const SSEByteParser::Events &events) override;
    void handle(QByteArrayView event, QByteArrayView data);
    void finish(const std::optional<StreamTransportError> &error) override;

    const AskStreamCallbacks m_callbacks;

    std::optional<AskResult> m_answer;
    std::optional<QString> m_httpMessageLang;
    std::optional<QString> m_httpRetryAfter;
    std::optional<QString> m_httpDestination;
    std::optional<QString> m_transcription;
    std::optional<QString> m_taskLabel;
    std::optional<QString> m_hint;
    std::optional<QString> m_mode;
    bool m_presentInHud = false;
    std::optional<QString> m_decidedEffort;
    QString m_answerChunks;
    bool m_needScreen = false;
};
