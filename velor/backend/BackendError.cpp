/*
 * Builds the backend failures and turns them into three texts: a Chinese source text, a translated
 * text for the user and a line for the log. The factories fill the fields their kind uses and
 * leave the rest at their defaults; the text methods then switch on the kind and read those same
 * fields. m_text and m_number serve several kinds, so their values mean something only together
 * with the kind.
 */
#include "backend/BackendError.h"

#include "app/L10n.h"

#include <algorithm>

namespace {

const QString kRateLimitTemplate = QStringLiteral("操作太频繁，请 {0} 秒后再试");

// A wait below one second is shown as 1: 0 and -5 both give "1", while 30 gives "30". This adjusts
// the texts alone; number() still returns the value the error was made with.
QString rateLimitSeconds(qint64 retryAfter)
{
    return QString::number(std::max<qint64>(retryAfter, 1));
}

} // namespace

BackendError BackendError::badRequest(ServerMessage message)
{
    BackendError error(Kind::badRequest);
    error.m_serverMessage = std::move(message);
    return error;
}

BackendError BackendError::network(QString text)
{
    BackendError error(Kind::network);
    error.m_text = std::move(text);
    return error;
}

BackendError BackendError::connectivity(NetworkRetryPolicy::Failure failure)
{
    BackendError error(Kind::connectivity);
    error.m_failure = failure;
    return error;
}

BackendError BackendError::other(int status, ServerMessage message)
{
    BackendError error(Kind::other);
    error.m_number = status;
    error.m_serverMessage = std::move(message);
    return error;
}

BackendError BackendError::quotaExceeded(QString scope, QDateTime resetAt, QString message)
{
    BackendError error(Kind::quotaExceeded);
    error.m_scope = std::move(scope);
    error.m_resetAt = std::move(resetAt);
    error.m_text = std::move(message);
    return error;
}

BackendError BackendError::rateLimited(qint64 retryAfter)
{
    BackendError error(Kind::rateLimited);
    error.m_number = retryAfter;
    return error;
}

BackendError BackendError::knowledgeLimit(QString message, qint64 limit)
{
    BackendError error(Kind::knowledgeLimit);
    error.m_text = std::move(message);
    error.m_number = limit;
    return error;
}

BackendError BackendError::unauthorized() { return BackendError(Kind::unauthorized); }
BackendError BackendError::sttFailed() { return BackendError(Kind::sttFailed); }
BackendError BackendError::llmFailed() { return BackendError(Kind::llmFailed); }
BackendError BackendError::needsScreenCapture() { return BackendError(Kind::needsScreenCapture); }

// message() looks the returned text up in the string table, so the literals here have to match the
// table's keys exactly; a changed character would leave the text untranslated.
QString BackendError::sourceText() const
{
    using NetworkRetryPolicy::Failure;
    switch (m_kind) {
    case Kind::badRequest:
        return m_serverMessage.displayText(QStringLiteral("这次没有成功，请再试一次"));
    case Kind::network:
        return m_text;
    case Kind::connectivity:
        // These two kinds get the advice to connect first; the remaining ones, a time-out among
        // them, get the text about a poor connection.
        if (m_failure == Failure::offline || m_failure == Failure::restricted)
            return QStringLiteral("没有网络，请联网后再试");
        return QStringLiteral("网络连接不佳，请稍后再试");
    case Kind::other:
        return m_serverMessage.displayText(kBusyText);
    case Kind::quotaExceeded:
    case Kind::knowledgeLimit:
        return m_text;
    case Kind::rateLimited:
        // Substituted untranslated; message() translates the template first.
        return L10n::substitute(kRateLimitTemplate, {rateLimitSeconds(m_number)});
    case Kind::unauthorized:
        return QStringLiteral("请先登录 Velor 后再使用");
    case Kind::sttFailed:
    case Kind::llmFailed:
        return kBusyText;
    case Kind::needsScreenCapture:
        return QStringLiteral("需要补截屏幕后重试");
    }
    // Reached only when m_kind matches no case above. Without a default label, a compiler can warn
    // when a new Kind has no text yet.
    return kBusyText;
}

QString BackendError::message() const
{
    // Has to come before the general path: sourceText() already has the seconds filled in, so its
    // result would no longer match the template's key.
    if (m_kind == Kind::rateLimited)
        return L10n::format(kRateLimitTemplate, {rateLimitSeconds(m_number)});
    return L10n::format(sourceText());
}

// Leaves the server's own wording out for badRequest, other, quotaExceeded and knowledgeLimit, and
// logs the status, scope or limit instead.
QString BackendError::logText() const
{
    switch (m_kind) {
    case Kind::badRequest:
        return QStringLiteral("HTTP 400 bad request");
    case Kind::network:
        return QStringLiteral("network failure: ") + ErrorSourceText::logText();
    case Kind::connectivity:
        return QStringLiteral("connection failed (%1)").arg(NetworkRetryPolicy::rawValue(m_failure));
    case Kind::other:
        return QStringLiteral("HTTP %1").arg(m_number);
    case Kind::quotaExceeded:
        return QStringLiteral("HTTP 423 quota exceeded scope=%1").arg(m_scope);
    case Kind::rateLimited:
        return QStringLiteral("rate limited, retry after %1 s").arg(rateLimitSeconds(m_number));
    case Kind::knowledgeLimit:
        return QStringLiteral("knowledge item limit reached limit=%1").arg(m_number);
    case Kind::unauthorized:
        return QStringLiteral("HTTP 401 not signed in");
    case Kind::sttFailed:
        return QStringLiteral("the server's speech recognition failed");
    case Kind::llmFailed:
        return QStringLiteral("the server's language model failed");
    case Kind::needsScreenCapture:
        return QStringLiteral("the server needs a screen capture");
    }
    return QStringLiteral("backend failure");
}

// Compares the fields whatever the kind; those a kind does not use hold their defaults on both
// sides and change nothing. Two rateLimited errors made with 0 and 1 seconds are unequal although
// their texts are the same.
bool operator==(const BackendError &a, const BackendError &b)
{
    return a.m_kind == b.m_kind && a.m_serverMessage == b.m_serverMessage && a.m_text == b.m_text
        && a.m_scope == b.m_scope && a.m_resetAt == b.m_resetAt && a.m_failure == b.m_failure
        && a.m_number == b.m_number;
}
