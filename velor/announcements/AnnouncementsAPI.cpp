/*
 * Sends the announcement requests and turns each answer into what the caller needs: a parsed list,
 * a flag whether to keep events, or image bytes. The three request methods ask the base URL
 * provider at call time, build a request and pass it to send(), which reports back in an Exchange.
 * The list and the upload get identity and session headers from applyHeaders(); an image request
 * gets only the locale header, so no token is set on a request that may go to another host.
 * Failures become return values, and only the upload tells a missing answer from a refusal.
 */
#include "announcements/AnnouncementsAPI.h"

#include "announcements/AnnouncementImageCache.h"
#include "app/AppConfiguration.h"
#include "app/L10n.h"
#include "backend/BackendClient.h"
#include "backend/RequestIdleTimeout.h"
#include "network/CommonHeaders.h"
#include "network/DeviceIdentity.h"
#include "network/HTTPResponse.h"
#include "network/SessionKeychain.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrlQuery>

#include <chrono>
#include <memory>

namespace {

constexpr std::chrono::seconds kRequestTimeout{15};
constexpr std::chrono::seconds kImageTimeout{30};

// `answered` can be true while `head` is empty, when no HTTP response could be made from the reply
// but Qt reports no error. Callers therefore test both before they read the status.
struct Exchange {
    bool answered = false; // false: no complete answer (connection, time-out, size limit)
    std::optional<HTTPResponse> head;
    QByteArray body;
};

// Network-layer failures, as opposed to the error codes Qt sets for HTTP statuses.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    // Qt numbers connection and proxy errors below ContentAccessDenied (201), so a 404, which Qt
    // reports as ContentNotFoundError (203), is no transport failure and its status still reaches
    // the caller. ProtocolFailure (399) lies outside that range and has to be named.
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        || error == QNetworkReply::ProtocolFailure;
}

// One exchange; the session hook sees every answer that arrived. With `maxBytes`, the reply is
// aborted as soon as its announced or received body passes that size.
QCoro::Task<Exchange> send(QNetworkAccessManager &session, QNetworkRequest request, QByteArray verb, QByteArray body,
                           std::chrono::milliseconds timeout, std::optional<qint64> maxBytes = std::nullopt)
{
    // A redirect never carries the session token to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    QNetworkReply *reply = verb == "GET" ? session.get(request) : session.sendCustomRequest(request, verb, body);
    // The coroutine may be resumed from inside the reply's own finished signal, where deleting the
    // reply at once would destroy the sender while it is emitting. deleteLater() leaves that to
    // the event loop.
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply, [](QNetworkReply *r) { r->deleteLater(); });
    const std::shared_ptr<RequestIdleTimeout> idle = RequestIdleTimeout::start(reply, timeout);
    // Shared with the slots below, because the reply can outlive this coroutine frame until its
    // deferred deletion runs.
    auto tooLarge = std::make_shared<bool>(false);
    if (maxBytes) {
        // readyRead comes with every arrival (download progress is throttled by Qt and may stay
        // silent while the server pauses), and nothing is read before the end, so everything
        // received so far is available.
        const qint64 limit = *maxBytes;
        const auto check = [reply, limit, tooLarge] {
            // abort() finishes the reply and emits signals itself, so a nested call must stop
            // here.
            if (*tooLarge || reply->isFinished())
                return;
            const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
            // A reply of exactly `limit` bytes passes; one byte more aborts it. Without a
            // Content-Length header only the received bytes count. The flag is set before abort(),
            // because abort() emits finished and may resume the coroutine, which reads the flag
            // first.
            if (reply->bytesAvailable() > limit || (announced.isValid() && announced.toLongLong() > limit)) {
                *tooLarge = true;
                reply->abort();
            }
        };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, check);
        QObject::connect(reply, &QNetworkReply::readyRead, reply, check);
    }
    if (!reply->isFinished())
        co_await reply;

    Exchange exchange;
    // The untouched Exchange has `answered` false, so an oversized reply looks like a lost
    // connection to the caller.
    if (*tooLarge)
        co_return exchange;
    exchange.head = HTTPResponse::from(*reply);
    if (isTransportFailure(reply->error()) || (!exchange.head && reply->error() != QNetworkReply::NoError))
        co_return exchange;
    exchange.body = reply->readAll();
    // Head and body are already filled in on this path, so their presence alone doesn't prove a
    // complete answer.
    if (exchange.head && BackendClient::isIncomplete(verb, *exchange.head, exchange.body))
        co_return exchange;
    exchange.answered = true;
    // Comes after the checks above, so a broken, oversized or incomplete reply does not reach the
    // session hook.
    SessionKeychain::handleResponse(exchange.head, &request);
    co_return exchange;
}

// Joins with exactly one slash: base path "/v1" or "/v1/" plus "me/announcements" both give
// "/v1/me/announcements". Decoded mode takes `relative` as plain text, so a "?" in it is escaped
// into the path; fetchList() sets its query separately.
QUrl appendingPath(const QUrl &base, const QString &relative)
{
    QUrl url = base;
    QString path = base.path(QUrl::FullyDecoded);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + relative, QUrl::DecodedMode);
    return url;
}

void setLocaleHeader(QNetworkRequest &request)
{
    if (const std::optional<QString> code = L10n::currentLanguageCode())
        request.setRawHeader("X-Velor-Locale", code->toUtf8());
}

} // namespace

// `session` is kept by reference and must outlive this object and its running requests.
AnnouncementsAPI::AnnouncementsAPI(BaseURLProvider baseURL, TokenProvider token, QString clientIdentity,
                                   QNetworkAccessManager &session)
    : m_baseURL(std::move(baseURL))
    , m_token(std::move(token))
    , m_clientIdentity(std::move(clientIdentity))
    , m_session(session)
{
}

QString AnnouncementsAPI::clientIdentity(const QString &platform, const std::optional<QString> &shortVersion,
                                         const std::optional<QString> &build)
{
    const QString client = BackendClient::clientHeaderValue(shortVersion, build); // "mac/<version>(<build>)"
    // Replaces only the part before the slash: "mac/2.3.1(517)" is cut at index 3 to
    // "/2.3.1(517)", and `platform` goes in front.
    return platform + client.mid(client.indexOf(QLatin1Char('/')));
}

void AnnouncementsAPI::applyHeaders(QNetworkRequest &request) const
{
    request.setRawHeader("X-Velor-Client", m_clientIdentity.toUtf8());
    std::optional<QString> token;
    // A provider that throws counts as signed out; the request still goes out, with the locale
    // header in place of the session headers.
    try {
        token = m_token ? m_token() : std::nullopt;
    } catch (...) {
        token.reset();
    }
    if (token && !token->isEmpty()) {
        const DeviceIdentity &device = deviceIdentity();
        applyCommonHeaders(request, *token, device.deviceId, device.deviceName);
    } else {
        setLocaleHeader(request);
    }
}

QCoro::Task<std::optional<AnnouncementList>> AnnouncementsAPI::fetchList(AnnouncementPlacement placement)
{
    const std::optional<QUrl> base = m_baseURL ? m_baseURL() : std::nullopt;
    if (!base || !base->isValid())
        co_return std::nullopt;
    QUrl url = appendingPath(*base, QStringLiteral("me/announcements"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("placement"),
                       placement == AnnouncementPlacement::keyboard ? QStringLiteral("keyboard") : QStringLiteral("app"));
    url.setQuery(query);
    if (!url.isValid())
        co_return std::nullopt;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    applyHeaders(request);
    const Exchange exchange = co_await send(m_session, request, QByteArrayLiteral("GET"), {}, kRequestTimeout);
    // Other 2xx statuses also end as none; only a 200 body is parsed.
    if (!exchange.answered || !exchange.head || exchange.head->statusCode() != 200)
        co_return std::nullopt;
    co_return AnnouncementJson::readList(exchange.body);
}

QCoro::Task<bool> AnnouncementsAPI::postEvents(QList<AnnouncementEvent> events)
{
    if (events.isEmpty())
        co_return false;
    const std::optional<QUrl> base = m_baseURL ? m_baseURL() : std::nullopt;
    if (!base || !base->isValid())
        co_return true;
    QNetworkRequest request(appendingPath(*base, QStringLiteral("me/announcements/events")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    applyHeaders(request);
    const Exchange exchange = co_await send(m_session, request, QByteArrayLiteral("POST"),
                                            AnnouncementJson::writeEventsBody(events), kRequestTimeout);
    // Without a complete answer it is unknown whether the server took the events, so they are kept
    // and may be sent twice.
    if (!exchange.answered || !exchange.head)
        co_return true;
    const int status = exchange.head->statusCode();
    if (status >= 200 && status <= 299)
        co_return false;
    // Sending the same batch again would meet the same refusal, and keeping it would repeat that
    // on each upload. A 401, 429 or 503 falls through to true instead and keeps the events.
    if (status == 400 || status == 404 || status == 413 || status == 422)
        co_return false;
    co_return true;
}

std::optional<QUrl> AnnouncementsAPI::imageURL(const QString &location, const std::optional<QUrl> &baseURL)
{
    if (location.startsWith(QLatin1String("http://")) || location.startsWith(QLatin1String("https://"))) {
        const QUrl url(location, QUrl::StrictMode);
        if (url.isValid() && !url.host().isEmpty()) {
            // Like every other download: https, plain http only to this machine.
            if (!AppConfiguration::validServiceURL(location))
                return std::nullopt;
            return url;
        }
    }
    if (!baseURL || !baseURL->isValid())
        return std::nullopt;
    // A leading slash does not restart at the host root: with base path "/v1", both "/img/a.png"
    // and "img/a.png" lead to "/v1/img/a.png".
    return appendingPath(*baseURL, location.startsWith(QLatin1Char('/')) ? location.mid(1) : location);
}

QCoro::Task<std::optional<QByteArray>> AnnouncementsAPI::imageData(QString location)
{
    const std::optional<QUrl> url = imageURL(location, m_baseURL ? m_baseURL() : std::nullopt);
    if (!url)
        co_return std::nullopt;
    QNetworkRequest request(*url);
    setLocaleHeader(request);
    const Exchange exchange = co_await send(m_session, request, QByteArrayLiteral("GET"), {}, kImageTimeout,
                                            AnnouncementImageCache::kMaxImageBytes);
    if (!exchange.answered || !exchange.head || exchange.head->statusCode() != 200)
        co_return std::nullopt;
    co_return exchange.body;
}
