/*
 * Turns two kinds of error body into typed values. Both functions parse the body, then read its
 * fields inside a `try`, so a body that is not JSON and one with a missing required field end
 * alike, as no value and never as an exception.
 */
#include "network/BackendErrorPayload.h"

#include "core/Json.h"
#include "network/InternetDateTime.h"
#include "platform/time/Clock.h"

namespace BackendErrorPayload {

std::optional<QuotaExceeded> quotaExceeded(const QByteArray &body, const std::optional<QString> &lang)
{
    const auto json = Json::parse(body);
    if (!json)
        return std::nullopt;
    try {
        const auto scope = Json::require<QString>(*json, "scope");
        const auto resetAt = Json::require<QString>(*json, "resetAt");
        const auto message = Json::require<QString>(*json, "message");
        const auto date = InternetDateTime::parse(resetAt, InternetDateTime::Fraction::optional);
        // An unreadable date does not discard the answer: scope and message still reach the
        // caller, with the current time as the reset.
        return QuotaExceeded{scope, date ? *date : Clock::shared().now(), ServerMessage(message, lang)};
    } catch (const Json::DecodingError &) {
        return std::nullopt;
    }
}

std::optional<Gate> gate(const QByteArray &body, const std::optional<QString> &lang)
{
    const auto json = Json::parse(body);
    if (!json)
        return std::nullopt;
    try {
        const auto &error = Json::require<Json::Value>(*json, "error");
        const auto code = Json::require<QString>(error, "code");
        const auto message = Json::require<QString>(error, "message");
        const auto limit = Json::optional<qint64>(error, "limit");
        // Compared after the other fields are read, so a matching code without a message still
        // gives none.
        if (code != QLatin1String("knowledge_limit"))
            return std::nullopt;
        return Gate{Gate::Kind::knowledgeLimit, ServerMessage(message, lang), limit.value_or(0)};
    } catch (const Json::DecodingError &) {
        return std::nullopt;
    }
}

} // namespace BackendErrorPayload
