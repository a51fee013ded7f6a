/*
 * Builds HTTP requests for the backend, sends them and turns the outcome into a Response or an
 * exception. The sending methods share performOn, a redirect loop that runs sendOnce for each hop.
 * fetchChecked adds the status check and throws failures as BackendError, while performWithRetries
 * repeats failed or busy attempts and leaves the final status to its caller. The sending
 * coroutines hold the streaming session by shared pointer and do not reach it through the client,
 * so an exchange can outlive the client that began it.
 */
#include "backend/BackendClient.h"

#include "account/SessionTokenStore.h"
#include "app/AppConfiguration.h"
#include "app/L10n.h"
#include "backend/RequestIdleTimeout.h"
#include "backend/RetryGates.h"
#include "backend/TransportError.h"
#include "core/Async.h"
#include "core/BundleInfo.h"
#include "core/Log.h"
#include "network/CommonHeaders.h"
#include "network/DeviceIdentity.h"
#include "network/NetworkPathStatus.h"
#include "network/NetworkRetryPolicy.h"
#include "network/ServerMessage.h"
#include "network/SharedURLSession.h"
#include "network/StreamingURLSession.h"

#include "platform/time/Clock.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QUrlQuery>

#include <coroutine>

namespace {

using Response = BackendClient::Response;

// As many redirects as the platform's own sessions follow.
constexpr int kMaxRedirects = 16;

// Resumes the waiting coroutine once the reply has finished, from the event loop: never inside the
// reply's own signal or an event of the reply, so the reply (and its manager) may be deleted right
// after. The reply lives until then: the exchange owns it and keeps its manager alive.
class ReplyFinished {
public:
    explicit ReplyFinished(QNetworkReply *reply) : m_reply(reply) {}
    // A finished reply does not emit its signal again, so waiting for one would leave the
    // coroutine suspended for good.
    bool await_ready() const noexcept { return m_reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // The application object is the context, so the resume runs in its thread. The single-shot
        // flag keeps the handle from being resumed a second time, which is undefined behaviour.
        QObject::connect(m_reply, &QNetworkReply::finished, QCoreApplication::instance(), [handle] { handle.resume(); },
                         Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    }
    void await_resume() const noexcept {}

private:
    QNetworkReply *m_reply;
};

struct LaterDeleter {
    // The reply is left to the event loop to destroy, because code further up the stack may still
    // be using it. As a unique_ptr deleter this also covers the exits by exception.
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

// Network-layer and proxy errors, and a protocol failure, mean the exchange itself failed. The
// other codes Qt sets (content, protocol and server errors) stand for an HTTP status of an answer
// that did arrive.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    // ConnectionRefusedError (1) and ProxyTimeoutError (104) lie inside the range and count as
    // failures. ContentNotFoundError (203) lies above it, so a 404 goes on as an answer.
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        || error == QNetworkReply::ProtocolFailure;
}

// One HTTP exchange, without redirects or hooks.
QCoro::Task<Response> sendOnce(std::shared_ptr<StreamingURLSession> session, URLRequest request, CancelToken cancel)
{
    // Tested before the reply is created, so a request cancelled in advance puts nothing on the
    // network.
    if (cancel.isCancelled())
        throw TransportError::cancelled();
    QNetworkReply *reply
        = StreamingURLSession::send(session->session(), request.networkRequest, request.httpMethod, request.httpBody);
    // The client's manager leaves its replies alone (StreamingURLSession); this exchange owns it.
    const std::unique_ptr<QNetworkReply, LaterDeleter> owned(reply);
    const std::shared_ptr<RequestIdleTimeout> timeout = RequestIdleTimeout::start(reply, request.timeout());
    const QPointer<QNetworkReply> guard(reply);
    // A QNetworkReply may be used only from its own thread, so the abort is posted to the GUI
    // thread. By the time it runs the reply may have finished or been deleted, hence the guard and
    // the second test.
    const CancelRegistration cancelling = cancel.onCancel([guard] {
        Async::postToGuiThread([guard] {
            if (guard && !guard->isFinished())
                NetworkRetryPolicy::abortReply(guard.data(), NetworkRetryPolicy::AbortReason::caller);
        });
    });

    // A body past the request's bound is not read on: announced or received, the reply stops.
    auto tooLarge = std::make_shared<bool>(false);
    if (const std::optional<qint64> bound = request.maxBodyBytes) {
        // A body of exactly the limit passes; one byte more stops it. The flag is set before the
        // abort, since aborting can emit signals that lead back in here, and since the flag is
        // what tells this stop from a cancel by the caller.
        const auto stopPast = [guard, tooLarge, limit = *bound](qint64 bytes) {
            if (bytes <= limit || *tooLarge || !guard || guard->isFinished())
                return;
            *tooLarge = true;
            NetworkRetryPolicy::abortReply(guard.data(), NetworkRetryPolicy::AbortReason::caller);
        };
        // Stops an oversized answer as soon as its headers arrive. If there is no Content-Length,
        // only the count of received bytes below can stop it.
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, stopPast] {
            bool known = false;
            const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            if (known)
                stopPast(announced);
        });
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [stopPast](qint64 received, qint64) { stopPast(received); });
    }

    co_await ReplyFinished(reply);

    // Has to come before the error test: the abort leaves an error on the reply, which would
    // otherwise be reported as a failed or cancelled exchange.
    if (*tooLarge) {
        qCInfo(lcNet).noquote() << QStringLiteral("MAC-NET %1 answer too large limit=%2B")
                                       .arg(QString::fromLatin1(request.httpMethod))
                                       .arg(*request.maxBodyBytes);
        throw TransportError::tooLarge();
    }
    std::optional<HTTPResponse> head = HTTPResponse::from(*reply);
    // An error without an HTTP head is a failure too, as there is no status to judge by. With
    // neither head nor error the Response goes out without a head, and checked() turns that away.
    if (isTransportFailure(reply->error()) || (!head && reply->error() != QNetworkReply::NoError)) {
        const TransportError failure = TransportError::from(*reply, NetworkPathStatus::shared().isUnsatisfied());
        qCInfo(lcNet).noquote() << QStringLiteral("MAC-NET %1 failed kind=%2 code=%3")
                                       .arg(QString::fromLatin1(request.httpMethod),
                                            NetworkRetryPolicy::rawValue(failure.failure()))
                                       .arg(int(reply->error()));
        throw failure;
    }
    QByteArray body = reply->readAll();
    // A body that was cut short is thrown, so that no caller takes a partial answer for a whole
    // one.
    if (head && BackendClient::isIncomplete(request.httpMethod, *head, body)) {
        qCInfo(lcNet).noquote() << QStringLiteral("MAC-NET %1 answer broke off status=%2 received=%3B")
                                       .arg(QString::fromLatin1(request.httpMethod))
                                       .arg(head->statusCode())
                                       .arg(body.size());
        throw TransportError::incompleteBody();
    }
    co_return Response{std::move(body), std::move(head)};
}

int defaultPort(const QString &scheme)
{
    if (scheme == QLatin1String("https"))
        return 443;
    if (scheme == QLatin1String("http"))
        return 80;
    // QUrl itself uses -1 for a missing port, so two URLs of some other scheme without ports still
    // compare equal.
    return -1;
}

// Over https, host "example" without a port and host "EXAMPLE" with port 443 are one origin,
// because the default port stands in for the missing one. Port 8443 or plain http makes it another
// origin.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const QString scheme = a.scheme().toLower();
    return scheme == b.scheme().toLower() && a.host().toLower() == b.host().toLower()
        && a.port(defaultPort(scheme)) == b.port(defaultPort(scheme));
}

// What a redirect answer leads to: the request to follow it with, only within the origin of the
// request, so that its bearer token never travels to another host (or over a weaker scheme); or,
// for a redirect elsewhere, nothing to follow (the request fails, saying where it was sent).
struct Redirect {
    std::optional<URLRequest> next;
    bool elsewhere = false;
};

Redirect redirected(const URLRequest &request, const std::optional<HTTPResponse> &response)
{
    if (!response || !HTTPResponse::isRedirect(response->statusCode()))
        return {};
    const std::optional<QString> location = response->value("Location");
    // A redirect status without a usable Location is not followed and not an error here; it goes
    // back to the caller as the final answer.
    if (!location || location->trimmed().isEmpty())
        return {};
    // Location may be relative: "/v2/ask" keeps the scheme, host and port of the request.
    const QUrl target = request.url().resolved(QUrl(location->trimmed()));
    if (!target.isValid() || !sameOrigin(request.url(), target)) {
        qCWarning(lcNet).noquote() << QStringLiteral("MAC-NET redirect not followed status=%1: another origin")
                                          .arg(response->statusCode());
        return {std::nullopt, true};
    }
    // The copy carries over headers, bearer token, method and body, which is why the origin has to
    // be settled first.
    URLRequest next = request;
    next.networkRequest.setUrl(target);
    const int status = response->statusCode();
    // 303 turns everything but HEAD into GET; 301 and 302 do so only for POST. A PUT answered with
    // 302 is thus sent again as PUT with its body, as is a request answered with any other
    // redirect status.
    const bool toGet = (status == 303 && request.httpMethod != "HEAD")
        || ((status == 301 || status == 302) && request.httpMethod == "POST");
    if (toGet) {
        next.httpMethod = QByteArrayLiteral("GET");
        next.httpBody.clear();
        next.setValue("Content-Type", QByteArray());
    }
    return {std::move(next), false};
}

// perform() on a session that the exchange keeps alive itself.
QCoro::Task<Response> performOn(std::shared_ptr<StreamingURLSession> session, URLRequest request, CancelToken cancel)
{
    // The counter holds the redirects followed so far. Sixteen are followed, which makes up to
    // seventeen exchanges, and a seventeenth redirect throws.
    for (int redirects = 0;; ++redirects) {
        // The request is passed as a copy, since redirected() still needs it to work out the next
        // hop.
        Response answer = co_await sendOnce(session, request, cancel);
        Redirect redirect = redirected(request, answer.response);
        if (!redirect.next) {
            // The hooks see only the last answer, not the hops before it. They run ahead of the
            // throw, so a redirect to another origin reaches them as well.
            BackendClient::handleResponseHooks(answer.response, request.networkRequest);
            if (redirect.elsewhere)
                throw TransportError::redirectedElsewhere();
            co_return answer;
        }
        if (redirects >= kMaxRedirects)
            throw TransportError(NetworkRetryPolicy::Failure::other, QNetworkReply::TooManyRedirectsError);
        request = std::move(*redirect.next);
    }
}

} // namespace

// --- Construction ----------------------------------------------------------------------------------

BackendClient::BackendClient(QObject *parent)
    : BackendClient(&BackendClient::defaultBaseURL, &BackendClient::storedSessionToken,
                       SharedURLSession::shared(), parent)
{
}

// The provider and the token reader are kept and called again for new requests, so a changed
// address or session takes effect without a new client. The manual policy matters: if Qt followed
// redirects by itself, redirected() would not see them and its origin test would not run.
BackendClient::BackendClient(BaseURLProvider baseURLProvider, SessionTokenReader getSessionToken,
                                   const QNetworkAccessManager &session, QObject *parent)
    : QObject(parent)
    , m_baseURLProvider(std::move(baseURLProvider))
    , m_getSessionToken(std::move(getSessionToken))
    , m_streaming(std::make_shared<StreamingURLSession>(session))
{
    // Redirects are followed by perform() itself, and only within the request's origin.
    m_streaming->session().setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

BackendClient::~BackendClient() = default;

QUrl BackendClient::defaultBaseURL()
{
    return backendBaseURL();
}

QString BackendClient::storedSessionToken()
{
    return SessionTokenStore::current().validToken();
}

QUrl BackendClient::baseURL() const
{
    return m_baseURLProvider ? m_baseURLProvider() : QUrl();
}

// --- Building --------------------------------------------------------------------------------------

QString BackendClient::sessionToken() const
{
    // The reader is called without a test, unlike the base URL provider, so a client must be
    // constructed with one.
    return m_getSessionToken();
}

// Throws a BackendError at once when the base URL is refused, before a request exists; callers
// need to be ready for that while building, not only while sending.
URLRequest BackendClient::makeRequest(const QString &path, const QByteArray &method,
                                         const QList<QPair<QString, QString>> &queryItems) const
{
    // The session token travels with most requests: https only, plain http only to this machine.
    const QUrl provided = baseURL();
    const std::optional<QUrl> base = AppConfiguration::validServiceURL(provided.toString(QUrl::FullyEncoded));
    if (!base) {
        qCWarning(lcNet).noquote() << QStringLiteral("MAC-NET refused base URL scheme=%1").arg(provided.scheme());
        throw BackendError::network(QStringLiteral("服务器地址无效"));
    }
    QUrl url = *base;
    // The path is appended to the base URL's own: base path "/api" and "/ask" give "/api/ask", so
    // the caller supplies the leading slash. Encoded reading with TolerantMode keeps existing
    // percent escapes as they are; the default mode would encode their "%" again.
    url.setPath(url.path(QUrl::FullyEncoded) + path, QUrl::TolerantMode);
    if (!queryItems.isEmpty()) {
        QUrlQuery query;
        query.setQueryItems(queryItems);
        url.setQuery(query);
    }
    return URLRequest(url, method);
}

void BackendClient::authorize(URLRequest &request, const QString &token)
{
    const DeviceIdentity &identity = deviceIdentity();
    applyCommonHeaders(request.networkRequest, token, identity.deviceId, identity.deviceName);
}

URLRequest BackendClient::authorizedRequest(const QString &path, const QByteArray &method,
                                               const QList<QPair<QString, QString>> &queryItems) const
{
    const QString token = sessionToken();
    URLRequest request = makeRequest(path, method, queryItems);
    authorize(request, token);
    return request;
}

void BackendClient::setUsageHeaders(URLRequest &request)
{
    request.setValue("X-Tz-Offset", timeZoneOffsetHeaderValue().toUtf8());
    request.setValue("X-Velor-Client", clientHeaderValue().toUtf8());
}

void BackendClient::setLocaleHeader(URLRequest &request)
{
    // With no language code the header is left off and no default is sent in its place.
    if (const std::optional<QString> code = L10n::currentLanguageCode())
        request.setValue("X-Velor-Locale", code->toUtf8());
}

void BackendClient::setJSONBody(URLRequest &request, const Json::Value &body)
{
    request.setValue("Content-Type", "application/json");
    request.httpBody = Json::encode(body);
}

void BackendClient::setJSONBody(URLRequest &request, const Json::Ordered &body)
{
    request.setValue("Content-Type", "application/json");
    request.httpBody = Json::encode(body);
}

URLRequest BackendClient::reauthorized(URLRequest request) const
{
    return reauthorized(std::move(request), m_getSessionToken);
}

// Takes the reader as an argument so that performWithRetries can refresh the token after the
// client is gone.
URLRequest BackendClient::reauthorized(URLRequest request, const SessionTokenReader &reader)
{
    // A request sent without a token stays without one; only an existing header gets the current
    // value.
    if (!request.value("Authorization"))
        return request;
    request.setValue("Authorization", "Bearer " + reader().toUtf8());
    return request;
}

// --- Sending ---------------------------------------------------------------------------------------

QCoro::Task<BackendClient::Response> BackendClient::perform(URLRequest request, CancelToken cancel)
{
    return performOn(m_streaming, std::move(request), std::move(cancel));
}

bool BackendClient::isIncomplete(const QByteArray &method, const HTTPResponse &head, const QByteArray &body)
{
    // These answers carry no body even when they announce a Content-Length, so a size comparison
    // would reject them wrongly.
    if (method == "HEAD" || head.statusCode() == 204 || head.statusCode() == 304)
        return false;
    // Qt decompresses a body it asked to have compressed; the announced length is the compressed one.
    if (const auto encoding = head.rawValue("Content-Encoding");
        encoding && !encoding->trimmed().isEmpty() && encoding->trimmed().compare("identity", Qt::CaseInsensitive) != 0)
        return false;
    const std::optional<QByteArray> declared = head.rawValue("Content-Length");
    if (!declared)
        return false;
    bool ok = false;
    const qint64 length = declared->trimmed().toLongLong(&ok);
    // With 120 bytes announced, 80 received is incomplete and 120 is complete. A length that is
    // negative or not a number counts as not announced.
    return ok && length >= 0 && body.size() < length;
}

BackendClient::Response BackendClient::checked(Response response, Success success)
{
    if (!response.response)
        throw BackendError::network(BackendError::kBadResponseText);
    const int status = response.response->statusCode();
    // status200 takes exactly 200; the other choice takes 200 to 299, so a 204 passes only there.
    const bool ok = success == Success::status200 ? status == 200 : (status >= 200 && status <= 299);
    if (!ok)
        throw ::mapHTTPError(status, response.body, ServerMessage::langFrom(response.response));
    return response;
}

QCoro::Task<BackendClient::Response> BackendClient::fetchChecked(URLRequest request, Success success,
                                                                       CancelToken cancel)
{
    // Copied before the first wait, so the session outlasts a client destroyed while the answer is
    // under way.
    const std::shared_ptr<StreamingURLSession> session = m_streaming;
    try {
        Response answer = co_await performOn(session, std::move(request), std::move(cancel));
        co_return checked(std::move(answer), success);
    } catch (...) {
        // The status check sits inside the try as well, but its BackendError comes back from
        // normalized() as it was, so the mapped status is not lost. A cancel also leaves here as a
        // BackendError.
        throw normalized(std::current_exception());
    }
}

QCoro::Task<BackendClient::Response> BackendClient::performWithRetries(URLRequest request, QString label,
                                                                             CancelToken cancel)
{
    // Nothing of the client is touched after the first wait: it may be gone by then.
    const std::shared_ptr<StreamingURLSession> session = m_streaming;
    const SessionTokenReader reader = m_getSessionToken;
    // Taken once, before the first attempt, so waitBeforeRetry is given the start of the whole run
    // and not of the latest try.
    const double startedAt = Clock::shared().uptimeSeconds();
    // The loop has no limit of its own: it ends when the wait functions return false or an answer
    // needs no retry.
    for (int attempt = 1;; ++attempt) {
        // The session may have changed during the wait, so a repeat reads the token again and does
        // not resend the old one.
        if (attempt > 1)
            request = reauthorized(std::move(request), reader);
        Response answer;
        // co_await is not allowed inside a catch block, so the failure is carried out of it and
        // the wait happens below. Only a TransportError is caught; other exceptions end the run at
        // once.
        std::optional<TransportError> failure;
        try {
            answer = co_await performOn(session, request, cancel);
        } catch (const TransportError &error) {
            failure = error;
        }
        if (failure) {
            if (co_await waitBeforeRetry(failure->failure(), false, attempt, label, startedAt, cancel))
                continue;
            throw *failure;
        }
        // A 200 is returned directly. For another status the server-busy wait decides from status,
        // body and Retry-After; if it declines, the answer is returned as it is, so the caller
        // must check the status.
        if (answer.response && answer.response->statusCode() != 200
            && co_await waitBeforeServerBusyRetry(answer.response->statusCode(), answer.body,
                                                  answer.response->value("Retry-After"), attempt, label, cancel))
            continue;
        co_return answer;
    }
}

// --- Errors ----------------------------------------------------------------------------------------

BackendError BackendClient::mapHTTPError(int status, const QByteArray &body, const std::optional<QString> &lang) const
{
    // The leading :: picks the free function; without it the call would find this member and
    // recurse.
    return ::mapHTTPError(status, body, lang);
}

HTTPErrorMapper BackendClient::httpErrorMapper() const
{
    // The mapper may be called after the client is destroyed. The QPointer is null by then, and
    // the fallback keeps the status but has only the general busy text.
    const QPointer<const BackendClient> client(this);
    return [client](int status, const QByteArray &body, const std::optional<QString> &lang) {
        if (client)
            return client->mapHTTPError(status, body, lang);
        return BackendError::other(status, ServerMessage(BackendError::kBusyText));
    };
}

// The pointer must hold an exception, since rethrowing a null one is undefined. Handlers are tried
// from the top, so the specific types stand before VelorError and std::exception; a general one
// moved up would take errors meant for those below it.
BackendError BackendClient::normalized(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const BackendError &backendError) {
        return backendError;
    } catch (const TransportError &transport) {
        // Its key, so the text follows the interface language wherever it is shown later.
        return BackendError::network(transport.sourceText());
    } catch (const Json::DecodingError &decoding) {
        // The decoder's words (a kind and a key) are for the log; the user reads that the answer
        // was wrong.
        qCWarning(lcNet).noquote() << QStringLiteral("MAC-NET answer did not decode: ") + decoding.sourceText();
        return BackendError::network(BackendError::kBadResponseText);
    } catch (const VelorError &other) {
        return BackendError::network(other.message());
    } catch (const std::exception &other) {
        return BackendError::network(QString::fromUtf8(other.what()));
    } catch (...) {
        return BackendError::network(TransportError::description(NetworkRetryPolicy::Failure::other));
    }
}

// --- Header values ---------------------------------------------------------------------------------

QString BackendClient::timeZoneOffsetHeaderValue()
{
    // Uses the offset in force at this moment, so the value follows daylight saving and a changed
    // time zone. For that reason it is not cached, unlike the client header.
    return timeZoneOffsetHeaderValue(Clock::shared().now().toLocalTime().offsetFromUtc());
}

QString BackendClient::timeZoneOffsetHeaderValue(int offsetSeconds)
{
    if (offsetSeconds == 0)
        return QStringLiteral("Z");
    // The sign is split off first, because dividing a negative number would put a minus into both
    // fields. 20700 gives "+05:45" and -12600 gives "-03:30"; seconds beyond a full minute are
    // dropped.
    const int magnitude = std::abs(offsetSeconds);
    return QString::asprintf("%s%02d:%02d", offsetSeconds > 0 ? "+" : "-", magnitude / 3600, (magnitude % 3600) / 60);
}

const QString &BackendClient::clientHeaderValue()
{
    // Built on the first call and kept, so the returned reference stays valid until the program
    // ends.
    static const QString value = clientHeaderValue(BundleInfo::shortVersion(), BundleInfo::buildVersion());
    return value;
}

QString BackendClient::clientHeaderValue(const std::optional<QString> &shortVersion, const std::optional<QString> &build)
{
    // Version "1.4" without a build gives "mac/1.4(?)". Both values go into one arg() call, so a
    // "%2" inside the version is not taken for a place marker.
    return QStringLiteral("mac/%1(%2)").arg(shortVersion.value_or(QStringLiteral("?")), build.value_or(QStringLiteral("?")));
}
