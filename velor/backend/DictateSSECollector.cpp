/*
 * Gathers a dictation answer that arrives either as server-sent events or as one JSON body, and
 * reports a single outcome at the end. receiveResponse() notes the status and type, handle()
 * passes partial text on and keeps the result, and finish() settles the outcome from what was
 * kept. m_lock guards the state these steps share; handle() and finish() do not hold it while they
 * call back.
 */
#include "backend/DictateSSECollector.h"

#include "backend/BackendClient.h"
#include "core/Json.h"
#include "network/ServerMessage.h"
#include "network/WireFlag.h"

#include <QNetworkReply>

namespace {

const QString kNoResult = QStringLiteral("SSE stream ended without result or error event");

// The single-answer body a server may send instead of a stream.
std::optional<BackendDictateResult> legacyResult(const QByteArray &body, const HTTPResponse &response,
                                                 const QString &fallbackRequestId)
{
    // A body that is no JSON object, or has no readable "text", gives nullopt, and finish() then
    // reports an incomplete stream. A missing "requestId" is replaced by the fallback.
    const std::optional<Json::Value> json = Json::parse(body);
    if (!json || !json->is_object())
        return std::nullopt;
    try {
        BackendDictateResult result;
        result.text = Json::require<QString>(*json, "text");
        result.requestId = Json::optional<QString>(*json, "requestId").value_or(fallbackRequestId);
        result.snippetName = Json::optional<QString>(*json, "snippetName");
        result.notEdit = WireFlag::read(*json, "notEdit");
        result.truncated = WireFlag::read(*json, "truncated");
        result.timing.asrMs = intHeaderValue("x-asr-ms", response);
        result.timing.polishMs = intHeaderValue("x-polish-ms", response);
        result.timing.totalMs = intHeaderValue("x-total-ms", response);
        return result;
    } catch (const Json::DecodingError &) {
        return std::nullopt;
    }
}

} // namespace

QString replyMimeType(const QNetworkReply &reply)
{
    const QString contentType = reply.header(QNetworkRequest::ContentTypeHeader).toString();
    // Drops the parameters and the case: "Text/Event-Stream; charset=utf-8" becomes
    // "text/event-stream".
    return contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
}

DictateSSECollector::DictateSSECollector(std::function<void(const QString &)> onChunk, QString fallbackRequestId)
    : m_onChunk(std::move(onChunk)), m_fallbackRequestId(std::move(fallbackRequestId))
{
}

void DictateSSECollector::receiveResponse(const std::optional<HTTPResponse> &response, const QString &mimeType)
{
    std::lock_guard locker(m_lock);
    m_httpResponse = response;
    // 0 stands for no HTTP response, which keeps readsEvents() false.
    m_httpStatus = response ? response->statusCode() : 0;
    m_isEventStream = mimeType.toLower().contains(QLatin1String("text/event-stream"));
}

bool DictateSSECollector::readsEvents() const
{
    return m_httpStatus == 200 && m_isEventStream;
}

void DictateSSECollector::handle(const SSEByteParser::Events &events)
{
    for (const SSEByteParser::Event &raw : events) {
        DictateStream::Event event = DictateStream::decode(raw.event, raw.data, m_fallbackRequestId);
        switch (event.kind) {
        case DictateStream::Event::Kind::chunk:
            // A false return ends the whole batch: this chunk is not delivered, and the events
            // after it, a result included, are not looked at.
            if (!countStreamedText(event.text.size()))
                return;
            if (m_onChunk)
                m_onChunk(event.text);
            break;
        case DictateStream::Event::Kind::result: {
            std::lock_guard locker(m_lock);
            // A later result event replaces an earlier one.
            m_final = std::move(event.result);
            break;
        }
        case DictateStream::Event::Kind::error:
            // An error event does not stop the loop; later events of the batch are still handled.
            keepErrorEvent(raw.data);
            break;
        case DictateStream::Event::Kind::ignored:
            break;
        }
    }
}

void DictateSSECollector::finish(const std::optional<StreamTransportError> &error)
{
    std::optional<StreamFailure> failure;
    std::optional<HTTPResponse> response;
    QByteArray buffer;
    std::optional<BackendDictateResult> finalResult;
    bool isEventStream = false;
    std::function<void(const Outcome &)> finished;
    {
        std::lock_guard locker(m_lock);
        if (m_hasFinished)
            return;
        // Set under the same lock as the check, so of two competing calls only one goes on to
        // report.
        m_hasFinished = true;
        failure = recordEnd(error, m_httpResponse ? m_httpResponse->value("Retry-After") : std::nullopt,
                            ServerMessage::langFrom(m_httpResponse));
        response = m_httpResponse;
        buffer = m_sse.buffer();
        finalResult = m_final;
        isEventStream = m_isEventStream;
        // Copied so that it can be called once the lock is released; a callback that uses the
        // collector then does not run into a lock held by this call.
        finished = onFinish;
    }

    // The order sets the priority: a recorded failure beats a result already received, and a
    // result beats the single JSON body, which is tried only when the response was no event
    // stream.
    const Outcome outcome = [&]() -> Outcome {
        if (failure)
            return *failure;
        if (finalResult)
            return *finalResult;
        if (response && !isEventStream) {
            if (std::optional<BackendDictateResult> legacy = legacyResult(buffer, *response, m_fallbackRequestId))
                return *legacy;
        }
        return StreamFailure::incompleteStream(kNoResult);
    }();
    // Checks the complete text once more, because a result event or a single JSON body brings text
    // that handle() does not count.
    if (const auto *result = std::get_if<BackendDictateResult>(&outcome); result && !isWithinTextLimit(result->text)) {
        if (finished)
            finished(StreamFailure::transport(tooLargeError()));
        return;
    }
    if (finished)
        finished(outcome);
}

// Allows the response whatever its status or type, so that finish() can also work from a body that
// is not a stream.
StreamingDataDelegate::Disposition DictateSSECollector::didReceiveResponse(StreamingDataTask &task, QNetworkReply &reply)
{
    const std::optional<HTTPResponse> response = HTTPResponse::from(reply);
    // Session rotation and data versions are handled for stream responses as for any other, before
    // the status is looked at, and never under the collector's lock.
    BackendClient::handleResponseHooks(response, task.originalRequest());
    receiveResponse(response, replyMimeType(reply));
    return Disposition::allow;
}
