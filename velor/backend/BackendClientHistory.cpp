// The history endpoints of the backend client.
#include "backend/BackendClient.h"

#include "backend/PathSegment.h"
#include "core/Text.h"
#include "network/WireList.h"

#include <cmath>

// True means the server answered 200. A blank request id or text returns false without sending
// anything, and each failure on the way also returns false, so callers need no error handling.
QCoro::Task<bool> BackendClient::reportUsageType(QString requestId, QString kind, QString text)
{
    if (Text::isBlank(requestId) || Text::isBlank(text))
        co_return false;
    try {
        URLRequest request = authorizedRequest(QStringLiteral("me/usage/log"), QByteArrayLiteral("POST"));
        request.timeoutInterval = 20;
        setJSONBody(request, Json::Value{{"request_id", Json::utf8(requestId)}, {"kind", Json::utf8(kind)},
                                         {"text", Json::utf8(text)}});
        const Response answer = co_await perform(std::move(request));
        co_return answer.response && answer.response->statusCode() == 200;
    } catch (...) {
        co_return false; // a usage report is never worth an error
    }
}

// The limit is passed on as given, without a range check. An answer must hold a "logs" list, while
// clearedAt may be missing and is then left empty.
QCoro::Task<BackendClient::InteractionLogs> BackendClient::fetchInteractionLogs(int limit)
{
    URLRequest request = authorizedRequest(QStringLiteral("me/interaction-logs"), QByteArrayLiteral("GET"),
                                           {{QStringLiteral("limit"), QString::number(limit)},
                                            {QStringLiteral("kinds"), QStringLiteral("dictate,ask,variants")}});
    request.timeoutInterval = 20;
    co_return co_await fetch<InteractionLogs>(std::move(request), [](const Json::Value &json) {
        return InteractionLogs{WireList::require<ServerInteractionLog>(json, "logs"), Json::optional<double>(json, "clearedAt")};
    });
}

std::optional<qint64> BackendClient::clearTimeMilliseconds(double before)
{
    const double rounded = std::round(before); // halves away from zero
    // 2^63 itself is outside the range; every double below it converts exactly.
    if (!std::isfinite(rounded) || rounded < -9223372036854775808.0 || rounded >= 9223372036854775808.0)
        return std::nullopt;
    return qint64(rounded);
}

QCoro::Task<> BackendClient::clearInteractionLogs(double before)
{
    // Converted before any request is built: an unusable time must stop the call, not go out as a
    // different limit for what gets deleted.
    const std::optional<qint64> milliseconds = clearTimeMilliseconds(before);
    if (!milliseconds)
        throw BackendError::network(QStringLiteral("历史清空时间戳异常"));
    co_await deleteInteractionLogs({QStringLiteral("me/interaction-logs")},
                                   {{QStringLiteral("before"), QString::number(*milliseconds)}});
}

// Deletes the collection or, with more components, one entry below it. An empty list, or an empty
// first component, is refused before a request is made.
QCoro::Task<> BackendClient::deleteInteractionLogs(QStringList pathComponents, QList<QPair<QString, QString>> queryItems)
{
    const QString token = sessionToken();
    if (pathComponents.isEmpty() || pathComponents.first().isEmpty())
        throw BackendError::network(QStringLiteral("历史接口地址异常"));
    // The collection path as written; the identifiers after it as one segment each.
    QString path = pathComponents.first();
    // Starts at 1 because the first component contains slashes that must stay separators. For
    // {"me/interaction-logs", "7"} the path is the first text, a slash, and then the encoded "7".
    for (qsizetype i = 1; i < pathComponents.size(); ++i)
        path += QLatin1Char('/') + pathSegment(pathComponents.at(i));
    URLRequest request = makeRequest(path, QByteArrayLiteral("DELETE"), queryItems);
    authorize(request, token);
    request.timeoutInterval = 20;
    (void)co_await fetchChecked(std::move(request));
}
