/*
 * Names the ways a request can fail, sorts a reply into one of them and says how long to wait
 * before a further attempt. abortReply leaves its reason on the reply as a property, and classify
 * reads it back, because Qt's own error code does not tell a deadline from a caller's cancel.
 * delayMs and errorCode depend on their arguments alone. classify itself never yields serverBusy
 * or restricted, so a caller that wants the Retry-After delay has to choose serverBusy on its own.
 */
#include "network/NetworkRetryPolicy.h"

#include "core/Json.h"
#include "core/Text.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <array>

namespace NetworkRetryPolicy {

namespace {

// Indexed by the integer value of Failure, so the names must stand in the order of the
// enumerators. A list that is too short would still compile and leave null pointers at its end.
constexpr std::array<const char *, kFailureCount> kNames = {
    "connectionLost", "offline", "connectFailed", "dnsFailed", "tlsFailed", "timedOut",
    "cancelled", "httpStatus", "serverBusy", "restricted", "other",
};

// Dynamic property of a reply that our code aborted: the AbortReason as an int.
constexpr const char *kAbortReasonProperty = "velorAbortReason";

} // namespace

QString rawValue(Failure failure)
{
    return QString::fromLatin1(kNames[std::size_t(failure)]);
}

// The reverse of rawValue, by exact comparison: case counts, and an unknown name gives none.
std::optional<Failure> fromRawValue(const QString &name)
{
    for (int i = 0; i < kFailureCount; ++i) {
        if (name == QLatin1String(kNames[std::size_t(i)]))
            return Failure(i);
    }
    return std::nullopt;
}

void abortReply(QNetworkReply *reply, AbortReason reason)
{
    if (!reply)
        return;
    // The first reason wins: a deadline that fires while a cancel is being handled stays a cancel.
    if (abortReason(*reply) == AbortReason::none)
        reply->setProperty(kAbortReasonProperty, int(reason));
    // Comes after the property is set, because abort() can emit finished() before it returns and a
    // handler may classify the reply right then.
    reply->abort();
}

AbortReason abortReason(const QNetworkReply &reply)
{
    const QVariant value = reply.property(kAbortReasonProperty);
    if (!value.isValid())
        return AbortReason::none;
    switch (value.toInt()) {
    case int(AbortReason::caller):
        return AbortReason::caller;
    case int(AbortReason::deadline):
        return AbortReason::deadline;
    default:
        return AbortReason::none;
    }
}

Failure classify(QNetworkReply::NetworkError error, int status, AbortReason abort, bool pathUnsatisfied)
{
    // A status outside 200-299 outranks everything below: a 503 whose body was cut off by the
    // deadline is httpStatus, not timedOut. 0 means that no status arrived. A 200 goes on, since
    // its transfer can still have failed.
    if (status != 0 && (status < 200 || status > 299))
        return Failure::httpStatus;
    switch (abort) {
    case AbortReason::deadline:
        return Failure::timedOut;
    case AbortReason::caller:
        return Failure::cancelled;
    case AbortReason::none:
        break;
    }
    // Reached only when no reason was recorded, as when the reply was aborted by other means than
    // abortReply.
    if (error == QNetworkReply::OperationCanceledError)
        return Failure::cancelled;

    Failure kind = Failure::other;
    switch (error) {
    case QNetworkReply::RemoteHostClosedError:
        kind = Failure::connectionLost;
        break;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        kind = Failure::offline;
        break;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        kind = Failure::connectFailed;
        break;
    case QNetworkReply::HostNotFoundError:
        kind = Failure::dnsFailed;
        break;
    case QNetworkReply::SslHandshakeFailedError:
        kind = Failure::tlsFailed;
        break;
    case QNetworkReply::TimeoutError:
        kind = Failure::timedOut;
        break;
    default:
        break;
    }

    // Transport failures are the network-layer codes (1-99) and the proxy connection codes.
    const bool transport = (error >= QNetworkReply::ConnectionRefusedError && error <= QNetworkReply::UnknownNetworkError)
        || kind == Failure::connectFailed;
    // Only transport failures are renamed: without a path, dnsFailed or a Qt timeout becomes
    // offline, while a content error stays `other`. Our own deadline and cancel returned earlier
    // and keep their kind.
    if (pathUnsatisfied && transport)
        return Failure::offline;
    return kind;
}

Failure classify(const QNetworkReply &reply, bool pathUnsatisfied)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return classify(reply.error(), status.isValid() ? status.toInt() : 0, abortReason(reply), pathUnsatisfied);
}

// `attempt` matters only for the kinds in connectFailures, which wait 1500 ms at 2 and 3000 ms
// from 3 on. serverBusy goes by `retryAfter` alone, and everything else waits 400 ms.
int delayMs(Failure failure, int attempt, const std::optional<QString> &retryAfter)
{
    if (failure == Failure::serverBusy) {
        if (!retryAfter)
            return 1000;
        const QString text = Text::trimmed(*retryAfter);
        if (text.isEmpty())
            return 1000;
        // Only plain digits count as seconds; the date form of Retry-After, a sign or a decimal
        // point gives the default of 1000 ms.
        for (const QChar c : text) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return 1000;
        }
        bool ok = false;
        const qulonglong seconds = text.toULongLong(&ok);
        // After the digit check the conversion can fail only by overflow, so a failure means a
        // very long wait and is capped like one: "4" and a 30-digit number both give 3000.
        if (!ok || seconds > 3)
            return 3000;
        // The floor acts only on "0", which waits 400 ms instead of retrying at once; "2" gives
        // 2000.
        return std::max(int(seconds) * 1000, 400);
    }
    if (connectFailures.contains(failure)) {
        if (attempt == 2)
            return 1500;
        if (attempt >= 3)
            return 3000;
    }
    return 400;
}

std::optional<QString> errorCode(const QByteArray &body)
{
    const auto json = Json::parse(body);
    if (!json || !json->is_object())
        return std::nullopt;
    const auto it = json->find("error");
    if (it == json->end())
        return std::nullopt;
    // Two shapes are read: {"error": "x"} gives "x" here, and {"error": {"code": "x"}} gives it
    // through the lookup below.
    if (auto code = Json::as<QString>(*it))
        return code;
    return Json::lenient<QString>(*it, "code");
}

} // namespace NetworkRetryPolicy
