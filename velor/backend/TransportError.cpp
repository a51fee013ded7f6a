/*
 * Gives each way an exchange can fail one common form: a failure kind, Qt's error code and, for
 * some, a text of its own. from() classifies a finished reply, while the other factories choose
 * kind and code themselves, because the reply's own error is absent or would not tell the story.
 * description() and logText() then render the result for the user and for the log.
 */
#include "backend/TransportError.h"

TransportError::TransportError(NetworkRetryPolicy::Failure failure, QNetworkReply::NetworkError code)
    : m_failure(failure), m_code(code)
{
}

// A text given here wins over the kind's description in sourceText(); an empty one falls back to
// it.
TransportError::TransportError(NetworkRetryPolicy::Failure failure, QNetworkReply::NetworkError code, QString text)
    : m_failure(failure), m_code(code), m_text(std::move(text))
{
}

TransportError TransportError::from(const QNetworkReply &reply, bool pathUnsatisfied)
{
    // Classified without the HTTP status: a reply that broke off after its head is a transport
    // failure, whatever status the head carried.
    return TransportError(NetworkRetryPolicy::classify(reply.error(), 0, NetworkRetryPolicy::abortReason(reply),
                                                       pathUnsatisfied),
                          reply.error());
}

TransportError TransportError::cancelled()
{
    return TransportError(NetworkRetryPolicy::Failure::cancelled, QNetworkReply::OperationCanceledError);
}

TransportError TransportError::incompleteBody()
{
    // The pair is set by hand, since the reply may carry no error to classify when the body was
    // cut short.
    return TransportError(NetworkRetryPolicy::Failure::connectionLost, QNetworkReply::RemoteHostClosedError);
}

TransportError TransportError::tooLarge()
{
    // The kind `other` alone would only yield the general text at the end of description(), so the
    // specific one is passed along.
    return TransportError(NetworkRetryPolicy::Failure::other, QNetworkReply::UnknownContentError, kTooLargeText);
}

TransportError TransportError::redirectedElsewhere()
{
    return TransportError(NetworkRetryPolicy::Failure::other, QNetworkReply::InsecureRedirectError, kRedirectedText);
}

QString TransportError::description(NetworkRetryPolicy::Failure failure)
{
    using NetworkRetryPolicy::Failure;
    // Without a default label, a compiler that checks enum switches can point out a kind added
    // later.
    switch (failure) {
    case Failure::connectionLost:
        return QStringLiteral("网络连接已中断。");
    case Failure::offline:
    case Failure::restricted:
        return QStringLiteral("当前没有网络连接。");
    case Failure::connectFailed:
        return QStringLiteral("无法连接到服务器。");
    case Failure::dnsFailed:
        return QStringLiteral("找不到服务器。");
    case Failure::tlsFailed:
        return QStringLiteral("无法与服务器建立安全连接。");
    case Failure::timedOut:
        return QStringLiteral("请求超时。");
    case Failure::cancelled:
        return QStringLiteral("已取消");
    case Failure::httpStatus:
    case Failure::serverBusy:
    case Failure::other:
        break;
    }
    return QStringLiteral("网络请求失败。");
}

QString TransportError::logText() const
{
    // The kind is logged beside the code because Qt reports OperationCanceledError (5) for an
    // aborted reply, whether a time-out or the caller aborted it.
    return QStringLiteral("transport failed (%1, code %2)").arg(NetworkRetryPolicy::rawValue(m_failure)).arg(int(m_code));
}
