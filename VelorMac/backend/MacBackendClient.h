#pragma once

#include "backend/HTTPErrorMapping.h"
#include "backend/MacBackendError.h"
#include "backend/URLRequest.h"
#include "core/CancelToken.h"
#include "core/Json.h"
#include "network/HTTPResponse.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class StreamingURLSession;

// The one client of the backend API. Every backend operation is a coroutine on it; this class
// holds what they all share: building a request (base URL + path, time-out, headers), sending it
// with the session and data-version hooks, checking the status and decoding the answer strictly,
// and turning every failure into a MacBackendError.
//
// An endpoint is written in a few lines:
//
//     QCoro::Task<UserStats> MacBackendClient::fetchStats()
//     {
//         URLRequest request = authorizedRequest(QStringLiteral("me/stats")); // token errors pass
//         request.timeoutInterval = 15;
//         co_return co_await fetch<UserStats>(std::move(request), &UserStats::decode);
//     }
//
// A client keeps no state per request and lives on the GUI thread, where all its coroutines run.
// Each client has a network manager and router of its own (streaming()), configured like the
// session it was built from. Requests in flight keep that manager alive, so a client may go away
// while its requests finish.
class MacBackendClient : public QObject {
    Q_OBJECT

public:
    using BaseURLProvider = std::function<QUrl()>;
    // The current session token. Throws its own error when there is none (MacSessionTokenError for
    // the stored session); an authenticated operation passes that error on unchanged.
    using SessionTokenReader = std::function<QString()>;

    // The application's client: backendBaseURL(), the stored session, the shared network manager.
    explicit MacBackendClient(QObject *parent = nullptr);
    MacBackendClient(BaseURLProvider baseURLProvider, SessionTokenReader getSessionToken,
                     const QNetworkAccessManager &session, QObject *parent = nullptr);
    ~MacBackendClient() override;

    // The defaults: backendBaseURL() and the valid token of the stored session.
    [[nodiscard]] static QUrl defaultBaseURL();
    [[nodiscard]] static QString storedSessionToken();

    // The base URL now (asked afresh for every request).
    [[nodiscard]] QUrl baseURL() const;
    // The client's own network manager and router. Stream operations create their tasks here and
    // hold streamingSession() while their task runs.
    [[nodiscard]] StreamingURLSession &streaming() { return *m_streaming; }
    [[nodiscard]] std::shared_ptr<StreamingURLSession> streamingSession() const { return m_streaming; }

    // --- Building a request ----------------------------------------------------------------------

    // The session token from the reader; its error passes unchanged and nothing is sent.
    [[nodiscard]] QString sessionToken() const;

    // A request for `path` below the base URL: the path is appended as given (several segments
    // keep their slashes; identifiers go through pathSegment()), the query items are set when
    // there are any, the time-out is 60 s. The base URL must be https (http only on a loopback
    // host); otherwise MacBackendError::network("服务器地址无效") and nothing is sent.
    [[nodiscard]] URLRequest makeRequest(const QString &path, const QByteArray &method = QByteArrayLiteral("GET"),
                                         const QList<QPair<QString, QString>> &queryItems = {}) const;

    // The common headers of an authenticated request (applyCommonHeaders with the device identity).
    static void authorize(URLRequest &request, const QString &token);
    // sessionToken(), makeRequest() and authorize() in that order.
    [[nodiscard]] URLRequest authorizedRequest(const QString &path, const QByteArray &method = QByteArrayLiteral("GET"),
                                               const QList<QPair<QString, QString>> &queryItems = {}) const;
    // "X-Tz-Offset" and "X-Velor-Client": the usage and voice requests.
    static void setUsageHeaders(URLRequest &request);
    // "X-Velor-Locale" = the UI language's code when there is one: the unauthenticated sign-in
    // requests and GET config (authenticated requests get it with the common headers).
    static void setLocaleHeader(URLRequest &request);
    // A JSON body with "Content-Type: application/json". The values are written as the platform's
    // encoder writes them (Json::encode, members in the value's order).
    static void setJSONBody(URLRequest &request, const Json::Value &body);
    static void setJSONBody(URLRequest &request, const Json::Ordered &body);

    // The request with the bearer token read afresh (when it carries one); everything else, the
    // request id and the body included, stays. A retry sends this, so an attempt after a rotation
    // never carries the rotated-away token. The reader's error passes unchanged.
    [[nodiscard]] URLRequest reauthorized(URLRequest request) const;

    // --- Sending ---------------------------------------------------------------------------------

    struct Response {
        QByteArray body;
        // The head of the answer; none when the answer was not an HTTP response.
        std::optional<HTTPResponse> response;
    };

    // Sends the request on the client's network manager and waits for the whole answer. Redirects
    // are followed only within the request's origin (scheme, host and port), so a bearer token
    // never reaches another host; a redirect elsewhere is the answer itself. When an answer
    // arrives, before anything looks at its status and on the GUI thread: the session hook
    // (SessionKeychain::handleResponse: a 401 clears the stored session, rotation headers store
    // the new token) and the data-version hook (SyncVersions::ingest). Throws TransportError when
    // no complete answer arrives: the connection failed or broke off (a body shorter than its
    // Content-Length included), nothing happened for the request's time-out (timedOut), or
    // `cancel` fired (cancelled; a token already cancelled sends nothing).
    [[nodiscard]] QCoro::Task<Response> perform(URLRequest request, CancelToken cancel = {});

    // The two response hooks, for code that receives answers itself (the event-stream
    // collectors). Call on the GUI thread, never while holding a lock of your own.
    static void handleResponseHooks(const std::optional<HTTPResponse> &response, const QNetworkRequest &sentRequest);

    // A body cut short: the answer announced its length (Content-Length) and less arrived. Qt 6.4
    // does not always report a connection cut mid-body as an error, so perform() checks. Never for
    // answers without a body (HEAD, 204, 304) or whose announced length is not the body's (a
    // compressed body that Qt decompressed).
    [[nodiscard]] static bool isIncomplete(const QByteArray &method, const HTTPResponse &head, const QByteArray &body);

    enum class Success { status200, any2xx };
    // The answer when it is a success: not an HTTP response gives network("服务器响应异常"); a
    // status other than 200 (any2xx: outside 200...299) gives mapHTTPError of it.
    [[nodiscard]] static Response checked(Response response, Success success = Success::status200);

    // perform() and checked(), with every failure as a MacBackendError: a transport failure or any
    // other error becomes network(its description).
    [[nodiscard]] QCoro::Task<Response> fetchChecked(URLRequest request, Success success = Success::status200,
                                                     CancelToken cancel = {});

    // fetchChecked() and the body decoded strictly by `decode` (T decode(const Json::Value &), a
    // record's static decode). A body that does not decode gives network(the decoder's text).
    template<typename T, typename Decode>
    [[nodiscard]] QCoro::Task<T> fetch(URLRequest request, Decode decode, CancelToken cancel = {})
    {
        const Response response = co_await fetchChecked(std::move(request), Success::status200, std::move(cancel));
        co_return decodeBody<T>(response.body, decode);
    }

    template<typename T, typename Decode>
    [[nodiscard]] static T decodeBody(const QByteArray &body, Decode decode)
    {
        try {
            return decode(Json::parseOrThrow(body));
        } catch (...) {
            throw normalized(std::current_exception());
        }
    }

    // The exchange of a voice request that answers with one JSON body: the same request is sent
    // again (with the token read afresh) while the retry gates allow it: after a transport failure
    // (waitBeforeRetry) and after a 429 "server_busy" answer (waitBeforeServerBusyRetry), logging
    // under `label`. Returns the last answer, whatever its status; throws the last TransportError
    // when the gates give up, or the token reader's error.
    [[nodiscard]] QCoro::Task<Response> performWithRetries(URLRequest request, QString label, CancelToken cancel = {});

    // --- Errors ----------------------------------------------------------------------------------

    // mapHTTPError (HTTPErrorMapping.h).
    [[nodiscard]] MacBackendError mapHTTPError(int status, const QByteArray &body, const std::optional<QString> &lang) const;
    // The mapping for a collector to keep: it holds this client weakly; once the client is gone it
    // answers other(status, busy text).
    [[nodiscard]] HTTPErrorMapper httpErrorMapper() const;
    // An error as the request/response endpoints report it: a MacBackendError as it is, anything
    // else network(its description).
    [[nodiscard]] static MacBackendError normalized(std::exception_ptr error);

    // --- Header values ---------------------------------------------------------------------------

    // "X-Tz-Offset": the local time zone's offset from UTC now, "Z" for none, else "+05:45" / "-03:30".
    [[nodiscard]] static QString timeZoneOffsetHeaderValue();
    [[nodiscard]] static QString timeZoneOffsetHeaderValue(int offsetSeconds);
    // "X-Velor-Client": "mac/<short version>(<build>)", "?" for a missing version; the backend
    // tells clients apart by this form. Worked out once.
    [[nodiscard]] static const QString &clientHeaderValue();
    [[nodiscard]] static QString clientHeaderValue(const std::optional<QString> &shortVersion,
                                                   const std::optional<QString> &build);

private:
    [[nodiscard]] static URLRequest reauthorized(URLRequest request, const SessionTokenReader &reader);

    BaseURLProvider m_baseURLProvider;
    SessionTokenReader m_getSessionToken;
    std::shared_ptr<StreamingURLSession> m_streaming;
};
