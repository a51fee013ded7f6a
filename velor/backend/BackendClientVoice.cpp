// The voice requests of the backend client: dictation, ask and selection translation.
#include "backend/BackendClient.h"

#include "backend/RequestIdleTimeout.h"
#include "backend/DeadlineFlag.h"
#include "backend/DictateSSECollector.h"
#include "backend/SSEEventCollector.h"
#include "backend/RetryGates.h"
#include "backend/TransportError.h"
#include "backend/TranslateTextRequest.h"
#include "backend/URLSessionTaskBox.h"
#include "backend/VoiceAnswerLimits.h"
#include "core/Async.h"
#include "core/Json.h"
#include "core/Log.h"
#include "network/NetworkRetryPolicy.h"
#include "network/ServerMessage.h"
#include "network/SessionKeychain.h"
#include "network/StreamingURLSession.h"
#include "network/VoiceNetworkCheck.h"
#include "network/WireFlag.h"

#include "platform/time/Clock.h"

#include <QFile>
#include <QPointer>
#include <QUuid>

#include <coroutine>

namespace {

// The outcome of one stream attempt, handed over from the collector's finish call to the waiting
// coroutine. The collector finishes inside the reply's completion; the coroutine resumes later,
// from the event loop, so the reply is never torn down under the router's feet.
template<typename Outcome>
class AttemptOutcome {
public:
    // The first outcome wins and later calls return at once. The waiter is taken out of the slot
    // before it is posted, so one handle is resumed only once; resuming it again would be
    // undefined behaviour. If nobody waits yet, the outcome is just stored and await_ready finds
    // it.
    void deliver(const Outcome &outcome)
    {
        if (m_outcome)
            return;
        m_outcome = outcome;
        if (const std::coroutine_handle<> waiter = std::exchange(m_waiter, {}))
            Async::postToGuiThread([waiter] { waiter.resume(); });
    }

    // Holds a value once the Awaiter has let its coroutine continue, so the dereference after the
    // wait needs no check.
    [[nodiscard]] const std::optional<Outcome> &outcome() const { return m_outcome; }

    // Nothing locks the slot, so deliver and the wait must run on the same thread. Otherwise an
    // outcome that lands between await_ready and await_suspend would be stored without waking
    // anyone. The slot also has room for one waiter: a second would overwrite the first, which
    // would then never resume.
    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<AttemptOutcome> slot) : m_slot(std::move(slot)) {}
        bool await_ready() const noexcept { return m_slot->m_outcome.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) { m_slot->m_waiter = handle; }
        void await_resume() const noexcept {}

    private:
        std::shared_ptr<AttemptOutcome> m_slot;
    };

private:
    std::optional<Outcome> m_outcome;
    // Null until a coroutine suspends, and null again as soon as deliver has taken the handle.
    std::coroutine_handle<> m_waiter;
};

// One attempt of a streamed request: a new task box and task for `collector`, started at once,
// stopped by `cancel` whether it fires before or after the task exists, and by the request's
// time-out when nothing moves for that long.
template<typename Collector>
QCoro::Task<typename Collector::Outcome> streamAttempt(std::shared_ptr<StreamingURLSession> session, URLRequest request,
                                                       std::shared_ptr<Collector> collector, CancelToken cancel)
{
    using Outcome = typename Collector::Outcome;
    auto slot = std::make_shared<AttemptOutcome<Outcome>>();
    // Set before the task starts, so no finish can be missed. The weak pointer keeps a collector
    // that outlives this coroutine from holding the slot; its late finish then does nothing.
    collector->onFinish = [weak = std::weak_ptr<AttemptOutcome<Outcome>>(slot)](const Outcome &outcome) {
        if (auto alive = weak.lock())
            alive->deliver(outcome);
    };
    auto box = std::make_shared<URLSessionTaskBox>();
    // Kept in a named variable so that the registration lasts for the whole attempt. A discarded
    // temporary would be destroyed at the end of the statement.
    const CancelRegistration cancelling = URLSessionTaskBox::cancelOnCancel(box, cancel);
    std::shared_ptr<StreamingDataTask> task
        = session->dataTask(request.networkRequest, collector, request.httpMethod, request.httpBody);
    // Attaching comes before resume, so the box already knows the task when the transfer starts
    // and a cancel can reach it.
    box->attach(task);
    task->resume();
    // Declared outside the if so that the watch lives until the outcome is there. Without a reply
    // there is nothing to watch and it stays null.
    std::shared_ptr<RequestIdleTimeout> timeout;
    if (QNetworkReply *reply = task->reply())
        timeout = RequestIdleTimeout::start(reply, request.timeout());
    // The wait ends only through the collector's onFinish, so a stop by cancel or by time-out has
    // to end in that call too.
    co_await typename AttemptOutcome<Outcome>::Awaiter(slot);
    co_return *slot->outcome();
}

// The message for a server that asks for a screenshot when the caller gave no way to take one. It
// asks the user to copy or select the text to translate first.
const QString kScreenWithoutCapture = QStringLiteral("请先复制或选中要翻译的内容");

// The single JSON answer of a dictation.
BackendDictateResult dictateResult(const BackendClient::Response &answer, const QString &requestId)
{
    const Json::Value json = Json::parseOrThrow(answer.body);
    BackendDictateResult result;
    // The text is the one field that must be there; a missing one fails the decoding. The request
    // id falls back to the one that was sent, and the snippet name may be absent.
    result.text = Json::require<QString>(json, "text");
    // The limit check belongs to the stream collector and is reused here, so a single answer is
    // held to it as well.
    if (!SSEStreamCollector::isWithinTextLimit(result.text))
        throw TransportError::tooLarge();
    result.requestId = Json::optional<QString>(json, "requestId").value_or(requestId);
    result.snippetName = Json::optional<QString>(json, "snippetName");
    result.notEdit = WireFlag::read(json, "notEdit");
    result.truncated = WireFlag::read(json, "truncated");
    // The timings come from headers, not from the body. The response is dereferenced without a
    // check, so the caller must have ruled out null, as dictate does.
    result.timing.asrMs = intHeaderValue("x-asr-ms", *answer.response);
    result.timing.polishMs = intHeaderValue("x-polish-ms", *answer.response);
    result.timing.totalMs = intHeaderValue("x-total-ms", *answer.response);
    return result;
}

// The boundary must be the very string the body was built with, or the receiver cannot split the
// parts.
QByteArray multipartContentType(const QString &boundary)
{
    return "multipart/form-data; boundary=" + boundary.toUtf8();
}

} // namespace

// A random UUID in upper case without braces, 36 characters long. It serves as request id and also
// as the changing part of the multipart boundaries.
QString BackendClient::newRequestId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// No path or an empty one is ignored, so callers can pass on the result of a capture that produced
// no file.
void BackendClient::removeTemporaryFile(const std::optional<QString> &path)
{
    if (path && !path->isEmpty())
        QFile::remove(*path);
}

// Rethrows the error to sort it by type. A transport failure listed in networkFailures keeps its
// kind as a connectivity error, other transport failures become a network error with their source
// text, and the rest goes through normalized.
BackendError BackendClient::voiceError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TransportError &transport) {
        if (VoiceNetworkCheck::networkFailures.contains(transport.failure()))
            return BackendError::connectivity(transport.failure());
        return BackendError::network(transport.sourceText());
    } catch (...) {
        return normalized(std::current_exception());
    }
}

// --- Dictation -------------------------------------------------------------------------------------

QCoro::Task<BackendDictateResult> BackendClient::dictate(DictateRequest input, CancelToken cancel)
{
    // Read once and used for the account check, the header and the body, so all three speak for
    // the same account even if the session changes while the recording is being read.
    const QString token = sessionToken();
    // The recording was filtered for the voice of another account: it must not go out under this one.
    if (input.speakerFocusAccount && *input.speakerFocusAccount != SessionKeychain::accountKey(token))
        throw CancelledError();
    const QString requestId = newRequestId();

    URLRequest request = makeRequest(QStringLiteral("dictate"), QByteArrayLiteral("POST"));
    authorize(request, token);
    setUsageHeaders(request);
    request.setValue("X-Request-Id", requestId.toUtf8());
    request.timeoutInterval = DictateRequest::timeoutSeconds(input.durationMs);
    request.maxBodyBytes = VoiceAnswerLimits::kMaxBodyBytes;
    // "Boundary-" and the 36 characters of the id make 45, within the 70 that the multipart format
    // allows.
    const QString boundary = QStringLiteral("Boundary-") + newRequestId();
    request.setValue("Content-Type", multipartContentType(boundary));

    // With a device transcript the recording is never opened.
    const QPointer<BackendClient> self(this);
    std::optional<AudioUploadPart> audio;
    if (!input.deviceTranscript)
        audio = co_await UploadStream::audioPart(input.audioURL.toLocalFile());
    // The client may have been destroyed while the file was read. The code below uses its members,
    // so this check has to stay between the wait and that use.
    if (!self)
        throw CancelledError();
    request.httpBody = DictateRequestBody::make(boundary, input, token, audio);

    // A chunk callback selects the streamed form, and the Accept header tells the server so.
    // Without one, the answer is a single JSON body.
    if (input.onChunk) {
        request.setValue("Accept", "text/event-stream");
        co_return co_await dictateStreaming(std::move(request), requestId, input.onChunk, std::move(cancel));
    }

    // The same number serves twice: as the request's own time-out and as the limit given to
    // withDeadline around the whole exchange, retries included.
    const double limit = request.timeoutInterval;
    // The captures of a coroutine lambda live in the lambda object, not in the coroutine's frame,
    // so this function object must outlive the task it returns.
    std::function<QCoro::Task<BackendDictateResult>(CancelToken)> exchange
        = [self, request, requestId](CancelToken token) -> QCoro::Task<BackendDictateResult> {
        if (!self)
            throw TransportError::cancelled();
        // The client is used up to this call only. After the wait the code works with the answer
        // and the captured id, since the client may be gone by then.
        QCoro::Task<Response> answering = self->performWithRetries(request, QStringLiteral("dictate"), token);
        const Response answer = co_await std::move(answering);
        if (!answer.response)
            throw BackendError::network(BackendError::kBadResponseText);
        if (answer.response->statusCode() != 200)
            throw ::mapHTTPError(answer.response->statusCode(), answer.body, ServerMessage::langFrom(answer.response));
        co_return dictateResult(answer, requestId);
    };
    try {
        co_return co_await withDeadline<BackendDictateResult>(QStringLiteral("dictate"), limit, std::move(exchange),
                                                              std::move(cancel));
    } catch (...) {
        throw voiceError(std::current_exception());
    }
}

QCoro::Task<BackendDictateResult> BackendClient::dictateStreaming(URLRequest request, QString requestId,
                                                                     std::function<void(const QString &)> onChunk,
                                                                     CancelToken cancel)
{
    // Session, mapper and token reader are copied out here, so the retry loop runs without
    // touching the client and needs no check that it still exists.
    const std::shared_ptr<StreamingURLSession> session = streamingSession();
    const HTTPErrorMapper mapper = httpErrorMapper();
    const SessionTokenReader reader = m_getSessionToken;
    // The time-out inside streamAttempt fires only when nothing moves, so a slow but steady stream
    // could run on. The deadline built from this value bounds the attempts and the waits between
    // them together.
    const double limit = request.timeoutInterval;
    std::function<QCoro::Task<BackendDictateResult>(CancelToken)> exchange
        = [session, mapper, reader, request, requestId, onChunk](CancelToken token) -> QCoro::Task<BackendDictateResult> {
        // A copy, because the captured request is const inside the lambda while each retry
        // replaces the authorization.
        URLRequest attemptRequest = request;
        // Taken once, before the first attempt, so the retry decision sees the time spent on all
        // of them. Uptime does not jump when the system clock is set.
        const double startedAt = Clock::shared().uptimeSeconds();
        for (int attempt = 1;; ++attempt) {
            if (attempt > 1)
                attemptRequest = reauthorized(std::move(attemptRequest), reader);
            // New for each attempt: a collector keeps the outcome and failure details of one
            // stream, and its finish call is tied to that attempt's slot.
            auto collector = std::make_shared<DictateSSECollector>(onChunk, requestId);
            const DictateSSECollector::Outcome outcome
                = co_await streamAttempt(session, attemptRequest, collector, token);
            if (const auto *result = std::get_if<BackendDictateResult>(&outcome))
                co_return *result;
            const BackendError error = std::get<StreamFailure>(outcome).backendError(mapper);
            // Two kinds of failure may be tried again: a refusal before the stream began, judged
            // by status, body and retry delay, and a broken transfer, judged by its kind and by
            // whether part of the body had arrived. If the collector reports neither, this stays
            // false and the error is thrown.
            bool again = false;
            if (const std::optional<StreamRejection> rejection = collector->rejectedBeforeStream())
                again = co_await waitBeforeServerBusyRetry(rejection->status, rejection->body, rejection->retryAfter,
                                                           attempt, QStringLiteral("dictate"), token);
            else if (const std::optional<StreamTransportFailure> transport = collector->transportFailure())
                again = co_await waitBeforeRetry(transport->failure, transport->receivedBody, attempt,
                                                 QStringLiteral("dictate"), startedAt, token);
            if (!again)
                throw error;
        }
    };
    try {
        co_return co_await withDeadline<BackendDictateResult>(QStringLiteral("dictate-stream"), limit, std::move(exchange),
                                                              std::move(cancel));
    } catch (...) {
        throw voiceError(std::current_exception());
    }
}

// --- Ask -------------------------------------------------------------------------------------------

QCoro::Task<AskResult> BackendClient::ask(AskRequest input, CancelToken cancel)
{
    // Allows the second run with a screenshot; runAsk does not, and there a request for one
    // reaches the caller as an error.
    co_return co_await askRuns(std::move(input), true, std::move(cancel));
}

QCoro::Task<AskResult> BackendClient::runAsk(AskRequest input, CancelToken cancel)
{
    co_return co_await askRuns(std::move(input), false, std::move(cancel));
}

// Makes at most two runs. Both share the recording, read once, and the request id; the second
// happens only when the server asks for the screen.
QCoro::Task<AskResult> BackendClient::askRuns(AskRequest input, bool withScreen, CancelToken cancel)
{
    const QString token = sessionToken();
    const QString requestId = newRequestId();
    const QPointer<BackendClient> self(this);
    const AudioUploadPart audio = co_await UploadStream::audioPart(input.audioURL.toLocalFile());
    if (!self)
        throw CancelledError();

    // The server is told that a capture is possible only if this kind of call allows it and the
    // caller supplied the function.
    const bool canCapture = withScreen && bool(input.captureScreen);
    try {
        const AskResult first
            = co_await runOnce(input, token, requestId, audio, input.environment, false, canCapture, cancel);
        co_return first.withRequestId(requestId);
    } catch (const BackendError &error) {
        // Only a wish for the screen, in a call that allows it, falls through to the second run.
        // With withScreen false even that error is rethrown.
        if (!withScreen || error.kind() != BackendError::Kind::needsScreenCapture)
            throw;
    }

    if (!input.captureScreen)
        throw BackendError::badRequest(ServerMessage(kScreenWithoutCapture));
    // The capture may yield no path; the second run then still goes out, with forceScreen set but
    // without an image path. From here on this method owns the file and removes it on each way
    // out.
    const std::optional<QString> screenshot = co_await input.captureScreen();
    std::optional<AskEnvironment> environment = input.environment;
    if (environment)
        environment->screenContextImagePath = screenshot;
    if (!self) {
        removeTemporaryFile(screenshot);
        throw CancelledError();
    }
    // The second run is the last, whatever it ends with; the screenshot goes either way. Its token
    // is read afresh: the first run's answer may have rotated the session.
    try {
        // The token is read inside the try block on purpose: if that throws, the screenshot is
        // still removed.
        const AskResult second
            = co_await runOnce(input, sessionToken(), requestId, audio, environment, true, true, cancel);
        removeTemporaryFile(screenshot);
        co_return second.withRequestId(requestId);
    } catch (...) {
        removeTemporaryFile(screenshot);
        throw;
    }
}

QCoro::Task<AskResult> BackendClient::runOnce(AskRequest input, QString token, QString requestId,
                                                    AudioUploadPart audio, std::optional<AskEnvironment> environment,
                                                    bool forceScreen, bool canCaptureScreen, CancelToken cancel)
{
    URLRequest request = makeRequest(QStringLiteral("ask"), QByteArrayLiteral("POST"));
    authorize(request, token);
    setUsageHeaders(request);
    request.setValue("X-Request-Id", requestId.toUtf8());
    request.setValue("Accept", "text/event-stream");
    // Bounds silence, not the total: no deadline wraps this call, so an answer may take longer
    // than 130 seconds as long as data keeps moving.
    request.timeoutInterval = 130;
    const QString boundary = QStringLiteral("Boundary-") + newRequestId();
    request.setValue("Content-Type", multipartContentType(boundary));
    // Built before the loop, so a retry sends the same body with the same boundary and only the
    // authorization is renewed.
    request.httpBody = makeAskMultipartBody(audio, input, boundary, environment, forceScreen, canCaptureScreen);

    // Nothing of the client is touched after the first wait: it may be gone by then.
    const std::shared_ptr<StreamingURLSession> session = streamingSession();
    const HTTPErrorMapper mapper = httpErrorMapper();
    const SessionTokenReader reader = m_getSessionToken;
    const double startedAt = Clock::shared().uptimeSeconds();
    for (int attempt = 1;; ++attempt) {
        if (attempt > 1)
            request = reauthorized(std::move(request), reader);
        // The callbacks are copied, not moved, because the next attempt needs them again.
        auto collector = std::make_shared<SSEEventCollector>(input.callbacks);
        const SSEEventCollector::Outcome outcome = co_await streamAttempt(session, request, collector, cancel);
        if (const auto *result = std::get_if<AskResult>(&outcome))
            co_return *result;
        // Thrown as a BackendError, which lets askRuns recognise the wish for a screenshot by its
        // kind.
        const BackendError error = std::get<StreamFailure>(outcome).backendError(mapper);
        bool again = false;
        if (const std::optional<StreamRejection> rejection = collector->rejectedBeforeStream())
            again = co_await waitBeforeServerBusyRetry(rejection->status, rejection->body, rejection->retryAfter, attempt,
                                                       QStringLiteral("ask"), cancel);
        else if (const std::optional<StreamTransportFailure> transport = collector->transportFailure())
            again = co_await waitBeforeRetry(transport->failure, transport->receivedBody, attempt, QStringLiteral("ask"),
                                             startedAt, cancel);
        if (!again)
            throw error;
    }
}

// --- Selection translation -------------------------------------------------------------------------

QCoro::Task<AskResult> BackendClient::translateText(QString text, TranslationTargetLanguage target,
                                                          std::optional<QString> hostApp,
                                                          std::function<void(const QString &)> onAnswerChunk,
                                                          CancelToken cancel)
{
    // Makes a single attempt: there is no retry loop here, and a failure goes straight to the
    // caller.
    const QString token = sessionToken();
    const QString requestId = newRequestId();
    URLRequest request = makeRequest(QStringLiteral("keyboard/action"), QByteArrayLiteral("POST"));
    authorize(request, token);
    setUsageHeaders(request);
    request.setValue("X-Request-Id", requestId.toUtf8());
    request.setValue("Content-Type", "application/json");
    request.setValue("Accept", "text/event-stream");
    request.timeoutInterval = 35;
    request.httpBody = TranslateTextRequest::body(text, target, hostApp);

    // Only answer chunks matter here. The other callbacks get empty bodies, because calling an
    // unset std::function throws std::bad_function_call.
    AskStreamCallbacks callbacks;
    callbacks.onTranscription = [](const QString &) {};
    callbacks.onTaskLabel = [](const QString &) {};
    callbacks.onEffortDecided = [](const QString &) {};
    callbacks.onAnswerChunk = std::move(onAnswerChunk);
    auto collector = std::make_shared<SSEEventCollector>(std::move(callbacks));
    // Fetched before the wait, as is the session on the next line, so nothing of the client is
    // touched once the stream has ended.
    const HTTPErrorMapper mapper = httpErrorMapper();
    const SSEEventCollector::Outcome outcome = co_await streamAttempt(streamingSession(), request, collector, cancel);
    if (const auto *result = std::get_if<AskResult>(&outcome))
        co_return result->withRequestId(requestId);
    throw std::get<StreamFailure>(outcome).backendError(mapper);
}
