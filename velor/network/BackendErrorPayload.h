#pragma once

#include "network/ServerMessage.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// The error bodies whose content changes what the client does.
namespace BackendErrorPayload {

// A 423 answer: the account's quota for `scope` is used up until `resetAt`.
struct QuotaExceeded {
    QString scope;
    QDateTime resetAt;
    ServerMessage message;
    friend bool operator==(const QuotaExceeded &, const QuotaExceeded &) = default;
};

// The body's String keys "scope", "resetAt" and "message" (others unused); `resetAt` is an internet
// date-time with or without fractional seconds, the current time when it does not parse. None when
// the body is not such an object.
[[nodiscard]] std::optional<QuotaExceeded> quotaExceeded(const QByteArray &body, const std::optional<QString> &lang);

// A limit the server enforces on an action.
struct Gate {
    enum class Kind { knowledgeLimit };
    Kind kind = Kind::knowledgeLimit;
    ServerMessage message;
    qint64 limit = 0;
    friend bool operator==(const Gate &, const Gate &) = default;
};

// An error body {"error": {"code", "message", "limit"?}}: the code "knowledge_limit" gives the
// knowledge-limit gate ("limit" 0 when absent); any other code, or a body that does not decode,
// gives none.
[[nodiscard]] std::optional<Gate> gate(const QByteArray &body, const std::optional<QString> &lang);

} // namespace BackendErrorPayload
