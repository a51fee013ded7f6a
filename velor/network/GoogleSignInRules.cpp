/*
 * Builds the start request and challenge of a Google sign-in, reads its callback links and probes
 * whether the network answers. isCallbackFor and parseCallback both go through readCallback, so
 * they agree on which links count. Code that waits for a link has to ask isCallbackFor first,
 * because parseCallback turns a foreign link into a plain failure and the difference is lost. The
 * probe is independent of the rest and owns its reply, its deadline and, when none is given, its
 * session.
 */
#include "network/GoogleSignInRules.h"

#include "app/AppConfiguration.h"
#include "network/HTTPResponse.h"
#include "network/NetworkRetryPolicy.h"

#include "platform/time/Scheduler.h"

#include <QCoroNetworkReply>
#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

namespace GoogleSignInRules {

namespace {

constexpr qsizetype kTicketLength = 43;

bool isTicket(const QString &ticket)
{
    if (ticket.size() != kTicketLength)
        return false;
    // Spelled out as ASCII ranges because Qt's letter and digit tests would also accept characters
    // of other scripts.
    for (const QChar c : ticket) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')
            || u == u'-' || u == u'_';
        if (!allowed)
            return false;
    }
    return true;
}

CallbackResult failure(GoogleSignInError::Kind kind)
{
    return CallbackResult{std::nullopt, kind};
}

// What a link says to a wait for `intent`: nothing (not such a callback), a ticket, or an error.
struct Reading {
    enum class Kind { foreign, ticket, error };
    Kind kind = Kind::foreign;
    QString ticket;
    GoogleSignInError::Kind error = GoogleSignInError::Kind::failed;
};

// The order of the checks decides the reading: a link with both "error=cancelled" and a valid
// ticket is a cancellation. A malformed ticket reads as foreign rather than as an error, so it
// does not end the wait.
Reading readCallback(const QUrl &url, const QString &intent)
{
    using Kind = GoogleSignInError::Kind;
    if (!isCallbackLink(url))
        return {};

    // The first item of each name wins; an item without "=" reads as empty.
    const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    auto item = [&items](QLatin1String name) -> std::optional<QString> {
        for (const auto &[key, value] : items) {
            if (key == name)
                return value;
        }
        return std::nullopt;
    };

    // A link without this item passes, but "intent=" counts as present and empty, which differs
    // from "login" and makes the link foreign.
    if (const auto given = item(QLatin1String("intent")); given && *given != intent)
        return {};
    if (const auto error = item(QLatin1String("error")); error && !error->isEmpty())
        return {Reading::Kind::error, {}, *error == QLatin1String("cancelled") ? Kind::cancelled : Kind::failed};
    if (const auto ticket = item(QLatin1String("ticket")); ticket && isTicket(*ticket))
        return {Reading::Kind::ticket, *ticket, Kind::failed};
    return {};
}

} // namespace

QByteArray StartRequest::encode() const
{
    Json::Ordered json;
    json["platform"] = Json::utf8(platform);
    json["intent"] = Json::utf8(intent);
    json["returnTo"] = Json::utf8(returnTo);
    json["challenge"] = Json::utf8(challenge);
    return Json::encode(json);
}

QString challenge(const QString &verifier)
{
    const QByteArray digest = QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256);
    // The 32 digest bytes encode to 44 characters, the last of them "="; dropping it leaves 43.
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool isCallbackLink(const QUrl &url)
{
    return url.isValid() && url.host() == QLatin1String("auth") && url.path() == QLatin1String("/google");
}

bool isCallbackFor(const QUrl &url, const QString &intent)
{
    return readCallback(url, intent).kind != Reading::Kind::foreign;
}

CallbackResult parseCallback(const QUrl &url, const QString &intent)
{
    const Reading reading = readCallback(url, intent);
    switch (reading.kind) {
    case Reading::Kind::ticket:
        // The kind means nothing beside a ticket. It repeats the field's default so that results
        // with equal tickets compare equal.
        return CallbackResult{reading.ticket, GoogleSignInError::Kind::failed};
    case Reading::Kind::error:
        return failure(reading.error);
    case Reading::Kind::foreign:
        break;
    }
    return failure(GoogleSignInError::Kind::failed);
}

QCoro::Task<bool> probeReachability(std::chrono::milliseconds timeout, QNetworkAccessManager *session)
{
    return probeReachability(connectivityCheckURL(), timeout, session);
}

QCoro::Task<bool> probeReachability(QUrl endpoint, std::chrono::milliseconds timeout, QNetworkAccessManager *session)
{
    if (!endpoint.isValid() || endpoint.host().isEmpty())
        co_return false;

    QNetworkRequest request(endpoint);
    // An answer from a cache would report a network that may be gone.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // A redirect is already an answer; following it could fail at another host and turn a true
    // result into false.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Cache-Control", "no-cache");
    request.setRawHeader("Pragma", "no-cache");

    // Set only when the session is ours to dispose of; a session passed in is left alone at the
    // end.
    QNetworkAccessManager *ownSession = session ? nullptr : new QNetworkAccessManager();
    QNetworkReply *reply = (session ? session : ownSession)->get(request);
    // Aborting finishes the reply, which is what resumes the co_await below when no answer comes
    // in time.
    ScheduledCall deadline = Scheduler::shared().after(timeout, reply, [reply] {
        NetworkRetryPolicy::abortReply(reply, NetworkRetryPolicy::AbortReason::deadline);
    });
    co_await reply;
    deadline.cancel();
    // Only the presence of a status counts, not reply->error(): a 302 or a 500 is reachable, a
    // refused connection has no status and is not.
    const bool reachable = HTTPResponse::from(*reply).has_value();
    // Deferred rather than deleted at once, since the coroutine may be resuming from inside the
    // reply's own finished signal.
    reply->deleteLater();
    if (ownSession)
        ownSession->deleteLater();
    co_return reachable;
}

} // namespace GoogleSignInRules
