/*
 * Turns the server-sent events of one ask-type request into callbacks while they arrive and into a
 * single outcome at the end. The response head comes first, because its status decides whether the
 * body is cut into events at all. State is written under m_lock, and callbacks run after it is
 * released. An answer is merged with what is stored at the moment it arrives, so a hint or
 * transcription that comes later does not reach it. finish() copies the state under the lock, then
 * picks the outcome and hands it over without the lock.
 */
#include "backend/SSEEventCollector.h"

#include "backend/BackendClient.h"
#include "core/Json.h"
#include "core/JsonMember.h"
#include "core/Text.h"
#include "network/ServerMessage.h"

#include <QNetworkReply>

namespace {

const QString kNoAnswer = QStringLiteral("SSE stream ended without answer or error event");

// Arrays, bare strings and numbers are valid JSON too; they are refused here so that the member
// lookups that follow work on an object.
std::optional<Json::Value> payloadObject(QByteArrayView data)
{
    std::optional<Json::Value> json = Json::parse(data.toByteArray());
    if (!json || !json->is_object())
        return std::nullopt;
    return json;
}

// The comparison is exact and case-sensitive: "High" or " low" is refused.
bool isAllowedEffort(const QString &effort)
{
    return effort == QLatin1String("minimal") || effort == QLatin1String("low") || effort == QLatin1String("medium")
        || effort == QLatin1String("high");
}

// The fields an "answer" event gives on its own.
AskResult answerBase(const Json::Value &json)
{
    AskResult result;
    // The one required member: without it this throws, and handle() drops the whole event, leaving
    // an earlier answer in place.
    result.text = Json::require<QString>(json, "text");
    result.timing.searchCalls = Json::optional<qint64>(json, "webSearchCalls").value_or(0);
    result.timing.transcribeMs = Json::optional<qint64>(json, "transcribeMs").value_or(0);
    result.timing.respondMs = Json::optional<qint64>(json, "respondMs").value_or(0);
    result.timing.totalMs = Json::optional<qint64>(json, "totalMs").value_or(0);
    result.snippetName = Json::optional<QString>(json, "snippetName");
    if (const auto events = Json::optional<Json::Value>(json, "calendarEvents")) {
        // A value of another type costs the whole answer, not just its calendar events. An empty
        // array still assigns an empty list, while a missing member leaves the field untouched.
        if (!events->is_array())
            throw Json::DecodingError(Json::DecodingError::Kind::typeMismatch, "calendarEvents");
        QList<CalendarCreateEvent> list;
        for (const Json::Value &event : *events)
            list.append(CalendarCreateEvent::decode(event));
        result.calendarEvents = std::move(list);
    }
    result.kbSources = KnowledgeSource::parseList(json);
    return result;
}

} // namespace

SSEEventCollector::SSEEventCollector(AskStreamCallbacks callbacks) : m_callbacks(std::move(callbacks)) {}

void SSEEventCollector::receiveResponse(const std::optional<HTTPResponse> &response)
{
    std::lock_guard locker(m_lock);
    // 0 stands for no response. readsEvents() is then false and recordEnd() sees no status
    // failure, so without a transport error the attempt ends as incomplete.
    m_httpStatus = response ? response->statusCode() : 0;
    m_httpMessageLang = ServerMessage::langFrom(response);
    m_httpRetryAfter = response ? response->value("Retry-After") : std::nullopt;
    m_httpDestination = response ? response->value("X-Velor-Destination") : std::nullopt;
}

bool SSEEventCollector::readsEvents() const
{
    // For any other status the bytes stay uncut in the parser's buffer, where recordEnd() finds
    // them as the error body. The caller already holds m_lock, so locking here would deadlock.
    return m_httpStatus == 200;
}

void SSEEventCollector::handle(const SSEByteParser::Events &events)
{
    for (const SSEByteParser::Event &event : events)
        handle(event.event, event.data);
}

void SSEEventCollector::handle(QByteArrayView event, QByteArrayView data)
{
    const AskStreamCallbacks &callbacks = m_callbacks;
    if (event == "answer_chunk") {
        // Most of a stream: its one member is read straight from the bytes.
        const std::optional<QString> delta = Json::stringMember(data, "delta");
        // countStreamedText() takes m_lock itself, so it must run before the block below. Once it
        // returns false the delta is neither stored nor shown, and the base class ends the attempt
        // after the current batch of events.
        if (!delta || delta->isEmpty() || !countStreamedText(delta->size()))
            return;
        {
            // The lock covers only the append. A callback that used one of the collector's locking
            // readers would deadlock if it ran inside this block.
            std::lock_guard locker(m_lock);
            m_answerChunks += *delta;
        }
        if (callbacks.onAnswerChunk)
            callbacks.onAnswerChunk(*delta);
        return;
    }
    if (event == "need_screen") {
        // The payload is not read and the stream goes on; finish() prefers this flag to any
        // answer, whichever came first.
        std::lock_guard locker(m_lock);
        m_needScreen = true;
        return;
    }
    // Handled before the JSON check below because keepErrorEvent() decodes the raw bytes itself.
    if (event == "error") {
        keepErrorEvent(data);
        return;
    }
    const std::optional<Json::Value> json = payloadObject(data);
    if (!json)
        return;
    // Each branch decodes all it needs before it locks or calls back, so a payload that throws
    // half way leaves the state as it was.
    try {
        if (event == "transcription") {
            const QString text = Json::require<QString>(*json, "text");
            const std::optional<QString> mode = Json::optional<QString>(*json, "mode");
            const std::optional<QString> taskLabel = Json::optional<QString>(*json, "taskLabel");
            const std::optional<bool> presentInHud = Json::optional<bool>(*json, "presentInHud");
            const QString effectiveMode = mode.value_or(QStringLiteral("single"));
            const bool present = presentInHud.value_or(false);
            {
                std::lock_guard locker(m_lock);
                m_transcription = text;
                m_taskLabel = taskLabel; // a missing label clears an earlier one
                m_mode = effectiveMode;
                m_presentInHud = present;
            }
            // An empty label is stored but not announced.
            if (taskLabel && !taskLabel->isEmpty() && callbacks.onTaskLabel)
                callbacks.onTaskLabel(*taskLabel);
            if (callbacks.onTranscription)
                callbacks.onTranscription(text);
            if (callbacks.onMode)
                callbacks.onMode(effectiveMode);
            if (callbacks.onPresentInHud)
                callbacks.onPresentInHud(present);
        } else if (event == "effort_decided") {
            const std::optional<QString> effort = Json::optional<QString>(*json, "effort");
            if (!effort || !isAllowedEffort(*effort))
                return;
            {
                std::lock_guard locker(m_lock);
                m_decidedEffort = effort;
            }
            if (callbacks.onEffortDecided)
                callbacks.onEffortDecided(*effort);
        } else if (event == "search_status") {
            const std::optional<QString> label = Json::optional<QString>(*json, "label");
            if (!label)
                return;
            // The label goes to the same callback as a task label but is not stored, so the result
            // keeps the label of the last transcription event.
            const QString trimmed = Text::trimmed(*label);
            if (!trimmed.isEmpty() && callbacks.onTaskLabel)
                callbacks.onTaskLabel(trimmed);
        } else if (event == "answer") {
            AskResult base = answerBase(*json);
            std::lock_guard locker(m_lock);
            // A blank answer after a variants answer keeps the variants and takes the timings.
            if (Text::isBlank(base.text) && m_answer && m_answer->variants && !m_answer->variants->isEmpty()) {
                const AskTiming timing = base.timing;
                // The whole earlier result replaces the blank one, so a snippet name, calendar
                // events or sources in this event are dropped. For example, variants followed by
                // an answer with text "" and totalMs 900 give the variants with a total of 900.
                base = *m_answer;
                base.timing = timing;
            }
            if (m_transcription)
                base.transcription = m_transcription;
            if (m_taskLabel)
                base.taskLabel = m_taskLabel;
            if (m_hint)
                base.hint = m_hint;
            // When variants came without a transcription, m_mode is empty while the copied result
            // already says "variants"; the check keeps that from being erased.
            if (m_mode)
                base.mode = m_mode;
            if (m_decidedEffort)
                base.decidedEffort = m_decidedEffort;
            // Copied without a check because a plain bool has no missing state; it is false until
            // a transcription event says otherwise.
            base.presentInHud = m_presentInHud;
            m_answer = std::move(base);
        } else if (event == "variants") {
            const auto &list = Json::require<Json::Value>(*json, "variants");
            if (!list.is_array())
                return;
            QList<Variant> variants;
            for (const Json::Value &entry : list)
                variants.append(Variant::decode(entry));
            // An empty list leaves an earlier answer standing.
            if (variants.isEmpty())
                return;
            std::lock_guard locker(m_lock);
            // Built afresh, so the timings and sources of an earlier answer are not carried over.
            AskResult result;
            // Must come before the list is moved into the result below.
            result.text = variantsText(variants);
            result.transcription = m_transcription;
            result.taskLabel = m_taskLabel;
            result.hint = m_hint;
            result.presentInHud = m_presentInHud;
            result.decidedEffort = m_decidedEffort;
            // This default applies only when no transcription event came first, since that event
            // always stores a mode, "single" if it names none.
            result.mode = m_mode.value_or(QStringLiteral("variants"));
            result.variants = std::move(variants);
            m_answer = std::move(result);
        } else if (event == "hint") {
            const std::optional<QString> text = Json::optional<QString>(*json, "text");
            if (!text || text->isEmpty())
                return;
            {
                std::lock_guard locker(m_lock);
                m_hint = text;
            }
            if (callbacks.onHint)
                callbacks.onHint(*text);
        }
    } catch (const Json::DecodingError &) {
        // A payload that does not decode has no effect.
    }
}

void SSEEventCollector::finish(const std::optional<StreamTransportError> &error)
{
    std::optional<StreamFailure> failure;
    std::optional<AskResult> answer;
    QString chunks;
    AskResult streamed; // the answer made of the chunks, with what the stream said
    bool needScreen = false;
    std::optional<QString> destination;
    std::function<void(const Outcome &)> finished;
    {
        std::lock_guard locker(m_lock);
        // Both the normal end and a crossed bound lead here. Testing and setting the flag under
        // one lock lets onFinish run at most once.
        if (m_hasFinished)
            return;
        m_hasFinished = true;
        // Needs m_lock held. The gate record is complete before onFinish runs, so the owner can
        // read it from there.
        failure = recordEnd(error, m_httpRetryAfter, m_httpMessageLang);
        answer = m_answer;
        chunks = m_answerChunks;
        // No "answer" event has merged the stored values into the chunks, so it is done here.
        // Chunks "Hel" and "lo" with no answer give the text "Hello" with the stored
        // transcription, label, hint and mode, and default timings.
        streamed.text = m_answerChunks;
        streamed.transcription = m_transcription;
        streamed.taskLabel = m_taskLabel;
        streamed.hint = m_hint;
        streamed.mode = m_mode;
        streamed.presentInHud = m_presentInHud;
        streamed.decidedEffort = m_decidedEffort;
        needScreen = m_needScreen;
        destination = m_httpDestination;
        finished = onFinish;
    }

    Outcome outcome = [&]() -> Outcome {
        if (failure)
            return *failure;
        if (needScreen)
            return StreamFailure::screenCaptureNeeded();
        if (answer)
            return *answer;
        // Only emptiness counts: chunks made of spaces are still an answer.
        if (!chunks.isEmpty())
            return streamed;
        return StreamFailure::incompleteStream(kNoAnswer);
    }();
    if (auto *result = std::get_if<AskResult>(&outcome)) {
        // Chunks were counted as they came, but the text of an answer event or of joined variants
        // is first measured here. Assigning the failure destroys the object `result` points to, so
        // the destination is set only in the other branch.
        if (!isWithinTextLimit(result->text))
            outcome = StreamFailure::transport(tooLargeError());
        else if (destination)
            result->destination = destination;
    }
    if (finished)
        finished(outcome);
}

StreamingDataDelegate::Disposition SSEEventCollector::didReceiveResponse(StreamingDataTask &task, QNetworkReply &reply)
{
    const std::optional<HTTPResponse> response = HTTPResponse::from(reply);
    BackendClient::handleResponseHooks(response, task.originalRequest());
    // The status has to be stored before body chunks arrive, or they would be buffered without
    // being cut into events.
    receiveResponse(response);
    // Allowed whatever the status, because the body of a refused request is needed for its error.
    return Disposition::allow;
}
