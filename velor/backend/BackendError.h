#pragma once

#include "core/VelorError.h"
#include "network/NetworkRetryPolicy.h"
#include "network/ServerMessage.h"

#include <QDateTime>
#include <QString>

// Every failure of a backend operation. Each case carries what its texts need:
// sourceText() is the simplified-Chinese text (a string-table key, or a text the server or the
// network layer wrote), message() the text shown to the user in the interface language.
class BackendError final : public ErrorSourceText {
public:
    enum class Kind {
        badRequest,         // HTTP 400 with the server's reason
        network,            // a text to show as it is: the client's own, or a transport or decoding failure
        connectivity,       // a classified connection failure, the deadline's time-out included
        other,              // any other HTTP failure
        quotaExceeded,      // HTTP 423: the account's quota is used up
        rateLimited,        // too many attempts; the operation read the retry time itself
        knowledgeLimit,     // the account's knowledge-item limit is reached
        unauthorized,       // not signed in, or the session was refused (HTTP 401)
        sttFailed,          // the server's speech recognition failed
        llmFailed,          // the server's language model failed
        needsScreenCapture, // the server needs a screen capture before it can answer
    };

    [[nodiscard]] static BackendError badRequest(ServerMessage message);
    [[nodiscard]] static BackendError network(QString text);
    [[nodiscard]] static BackendError connectivity(NetworkRetryPolicy::Failure failure);
    [[nodiscard]] static BackendError other(int status, ServerMessage message);
    [[nodiscard]] static BackendError quotaExceeded(QString scope, QDateTime resetAt, QString message);
    [[nodiscard]] static BackendError rateLimited(qint64 retryAfter);
    [[nodiscard]] static BackendError knowledgeLimit(QString message, qint64 limit);
    [[nodiscard]] static BackendError unauthorized();
    [[nodiscard]] static BackendError sttFailed();
    [[nodiscard]] static BackendError llmFailed();
    [[nodiscard]] static BackendError needsScreenCapture();

    [[nodiscard]] Kind kind() const { return m_kind; }
    // badRequest, other: the server's message.
    [[nodiscard]] const ServerMessage &serverMessage() const { return m_serverMessage; }
    // network: its text; quotaExceeded, knowledgeLimit: their message; scope of quotaExceeded.
    [[nodiscard]] const QString &text() const { return m_text; }
    [[nodiscard]] const QString &scope() const { return m_scope; }
    [[nodiscard]] const QDateTime &resetAt() const { return m_resetAt; }
    // connectivity: the failure kind.
    [[nodiscard]] NetworkRetryPolicy::Failure failure() const { return m_failure; }
    // other: the HTTP status; rateLimited: seconds to wait; knowledgeLimit: the limit.
    [[nodiscard]] qint64 number() const { return m_number; }

    [[nodiscard]] QString sourceText() const override;
    // The description shown to the user: rateLimited fills its seconds into the translated
    // template; every other case is its source text translated (server texts and transport
    // descriptions without a table entry show as they are).
    [[nodiscard]] QString message() const override;
    // The HTTP status or the connection failure's kind ("HTTP 404", "connection failed (timedOut)").
    [[nodiscard]] QString logText() const override;

    friend bool operator==(const BackendError &a, const BackendError &b);

    // Texts shared with other parts of the client.
    static inline const QString kBusyText = QStringLiteral("现在使用的人比较多，请稍等几秒再试");
    static inline const QString kBadResponseText = QStringLiteral("服务器响应异常");

private:
    explicit BackendError(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    ServerMessage m_serverMessage;
    QString m_text;
    QString m_scope;
    QDateTime m_resetAt;
    NetworkRetryPolicy::Failure m_failure = NetworkRetryPolicy::Failure::other;
    qint64 m_number = 0;
};
