/*
 * Sorts a failed push into the kinds the sync engine tells apart, using the HTTP status and, for
 * 400 and 403, the error code in the body.
 */
#include "sync/PhrasePushError.h"

#include "core/Json.h"

#include <optional>

namespace {

// {"error": code}
std::optional<QString> flatCode(const std::optional<Json::Value> &json)
{
    if (!json)
        return std::nullopt;
    return Json::lenient<QString>(*json, "error");
}

// {"error": {"code": code}}
std::optional<QString> nestedCode(const std::optional<Json::Value> &json)
{
    if (!json)
        return std::nullopt;
    const auto error = Json::lenient<Json::Value>(*json, "error");
    if (!error)
        return std::nullopt;
    return Json::lenient<QString>(*error, "code");
}

} // namespace

// m_what is built by description(), which reads m_kind and m_text, so both have to stay declared
// before it. Keeping the bytes in the object gives what() a pointer that lives as long as the
// error.
PhrasePushError::PhrasePushError(Kind kind, QString text)
    : m_kind(kind), m_text(std::move(text)), m_what(description().toUtf8())
{
}

PhrasePushError PhrasePushError::from(int status, const QByteArray &body)
{
    const std::optional<Json::Value> json = Json::parse(body);
    switch (status) {
    case 400: {
        // A body without a readable code still counts as a refusal, as "bad_request", so the
        // engine splits or drops the mutation rather than repeating it.
        const QString code = flatCode(json).value_or(nestedCode(json).value_or(QStringLiteral("bad_request")));
        if (code == QStringLiteral("mutation_conflict"))
            return conflict();
        return rejected(code);
    }
    case 403:
        return failed(QStringLiteral("HTTP 403 ") + nestedCode(json).value_or(flatCode(json).value_or(QString())));
    case 404:
        return unsupported();
    case 413:
        return rejected(QStringLiteral("too_large"));
    default:
        // Server errors such as 500 land here and leave the mutation queued for a later pass.
        return failed(QStringLiteral("HTTP ") + QString::number(status));
    }
}

QString PhrasePushError::description() const
{
    switch (m_kind) {
    case Kind::rejected:
        return QStringLiteral("rejected(\"%1\")").arg(m_text);
    case Kind::failed:
        return QStringLiteral("failed(\"%1\")").arg(m_text);
    case Kind::unsupported:
        return QStringLiteral("unsupported");
    case Kind::conflict:
        return QStringLiteral("conflict");
    }
    return {};
}
