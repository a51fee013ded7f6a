#include "backend/StreamFailure.h"

#include "network/HTTPResponse.h"
#include "network/NetworkPathStatus.h"

namespace {

// Qt's codes for a response that arrived with an error status (content, protocol and server
// errors), as opposed to the connection failing.
bool isStatusCode(QNetworkReply::NetworkError code)
{
    return code >= QNetworkReply::ContentAccessDenied && code <= QNetworkReply::UnknownServerError;
}

} // namespace

std::optional<StreamTransportError> StreamTransportError::of(const QNetworkReply &reply, qint64 receivedBytes)
{
    const QVariant statusAttribute = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    const QNetworkReply::NetworkError code = reply.error();
    StreamTransportError error;
    error.abort = NetworkRetryPolicy::abortReason(reply);
    error.pathUnsatisfied = NetworkPathStatus::shared().isUnsatisfied();
    if (code == QNetworkReply::NoError || (status != 0 && (status < 200 || status > 299) && isStatusCode(code))) {
        // Qt sometimes reports a connection cut mid-body as no error: a body shorter than its
        // announced length did not arrive whole. (A compressed body's length counts the bytes on
        // the wire, not the ones Qt hands over, so only a plain body is measured.)
        const std::optional<HTTPResponse> head = HTTPResponse::from(reply);
        const std::optional<QByteArray> encoding = head ? head->rawValue("Content-Encoding") : std::nullopt;
        const bool plain = !encoding || encoding->trimmed().isEmpty() || encoding->trimmed().toLower() == "identity";
        const std::optional<QByteArray> length = head && plain ? head->rawValue("Content-Length") : std::nullopt;
        bool ok = false;
        const qint64 expected = length ? length->trimmed().toLongLong(&ok) : 0;
        if (!ok || receivedBytes >= expected)
            return std::nullopt;
        error.code = QNetworkReply::RemoteHostClosedError;
        error.description = QStringLiteral("Connection closed");
        return error;
    }
    error.code = code;
    error.description = reply.errorString();
    return error;
}
