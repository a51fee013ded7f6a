#include "backend/StreamFailure.h"

#include "backend/TransportError.h"
#include "network/HTTPResponse.h"
#include "network/NetworkPathStatus.h"
#include "network/ServerMessage.h"
#include "network/VoiceNetworkCheck.h"

#include "platform/time/Clock.h"

#include <limits>

namespace {

// Network-layer and proxy errors, and a protocol failure, mean the exchange itself failed; the
// other codes Qt sets (content, protocol and server errors) stand for the HTTP status of an
// answer that did arrive.
bool isTransportFailure(QNetworkReply::NetworkError code)
{
    return (code > QNetworkReply::NoError && code < QNetworkReply::ContentAccessDenied)
        || code == QNetworkReply::ProtocolFailure;
}

// The answer announced a plain body of a known length and less of it arrived. (A compressed
// body's length counts the bytes on the wire, not the ones Qt hands over.)
bool isCutShort(const HTTPResponse &head, qint64 receivedBytes)
{
    if (head.statusCode() == 204 || head.statusCode() == 304)
        return false;
    if (const auto encoding = head.rawValue("Content-Encoding");
        encoding && !encoding->trimmed().isEmpty() && encoding->trimmed().compare("identity", Qt::CaseInsensitive) != 0)
        return false;
    const std::optional<QByteArray> declared = head.rawValue("Content-Length");
    bool ok = false;
    const qint64 length = declared ? declared->trimmed().toLongLong(&ok) : 0;
    return ok && length >= 0 && receivedBytes < length;
}

} // namespace

std::optional<StreamTransportError> StreamTransportError::of(const QNetworkReply &reply, qint64 receivedBytes)
{
    const std::optional<HTTPResponse> head = HTTPResponse::from(reply);
    const QNetworkReply::NetworkError code = reply.error();
    StreamTransportError error;
    error.abort = NetworkRetryPolicy::abortReason(reply);
    error.pathUnsatisfied = NetworkPathStatus::shared().isUnsatisfied();
    if (isTransportFailure(code) || (!head && code != QNetworkReply::NoError)) {
        error.code = code;
    } else if (head && isCutShort(*head, receivedBytes)) {
        // Qt does not always report a connection cut mid-body as an error.
        error.code = QNetworkReply::RemoteHostClosedError;
    } else {
        return std::nullopt;
    }
    // The text of the failure's kind (a string-table key), like every other request's.
    error.description = TransportError::description(error.classify());
    return error;
}

BackendError StreamFailure::backendError(const HTTPErrorMapper &mapHTTPError) const
{
    switch (kind) {
    case Kind::transport:
        if (VoiceNetworkCheck::networkFailures.contains(failure))
            return BackendError::connectivity(failure);
        return BackendError::network(description);
    case Kind::streamError:
        return ::backendError(*payload, Clock::shared().now());
    case Kind::httpStatus:
        // A stream follows no redirect: the server sent the request elsewhere, and that is what
        // the user reads (not that the service is busy).
        if (HTTPResponse::isRedirect(status))
            return BackendError::network(TransportError::kRedirectedText);
        return mapHTTPError ? mapHTTPError(status, body, lang) : ::mapHTTPError(status, body, lang);
    case Kind::needsScreenCapture:
        return BackendError::needsScreenCapture();
    case Kind::incomplete:
        break;
    }
    return BackendError::network(message);
}

BackendError backendError(const StreamErrorPayload &payload, const QDateTime &now)
{
    if (payload.status == 423)
        return BackendError::quotaExceeded(payload.scope.value_or(QStringLiteral("daily")), payload.resetTime(now),
                                              payload.message);
    const ServerMessage message(payload.message, payload.lang);
    switch (payload.status) {
    case 400:
        return BackendError::badRequest(message);
    case 401:
        return BackendError::unauthorized();
    case 502:
        if (payload.code == QLatin1String("stt_failed"))
            return BackendError::sttFailed();
        if (payload.code == QLatin1String("llm_failed"))
            return BackendError::llmFailed();
        break;
    default:
        break;
    }
    // The status as the payload wrote it, kept within an int.
    const int status = int(std::clamp<qint64>(payload.status, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    return BackendError::other(status, message);
}

std::optional<BackendError> backendErrorFromStreamPayload(const QString &data, const QDateTime &now)
{
    const std::optional<StreamErrorPayload> payload = StreamErrorPayload::decode(data);
    if (!payload)
        return std::nullopt;
    return backendError(*payload, now);
}
