/*
 * Maps a failed backend answer to one BackendError by trying body formats from the most specific
 * to the most general. Status 423 is settled first and always returns, then a knowledge-limit body
 * is looked for, and only then does errorBody read the general error object for the switch on the
 * status. A body that cannot be read still gives an error.
 */
#include "backend/HTTPErrorMapping.h"

#include "core/Json.h"
#include "network/BackendErrorPayload.h"
#include "platform/time/Clock.h"

namespace {

struct ErrorBody {
    QString code;
    QString message;
};

// {"error": {"code": String, "message": String}}, both required; none otherwise.
std::optional<ErrorBody> errorBody(const QByteArray &body)
{
    const std::optional<Json::Value> json = Json::parse(body);
    if (!json)
        return std::nullopt;
    try {
        const Json::Value &error = Json::require<Json::Value>(*json, "error");
        return ErrorBody{Json::require<QString>(error, "code"), Json::require<QString>(error, "message")};
    } catch (const Json::DecodingError &) {
        return std::nullopt;
    }
}

} // namespace

BackendError mapHTTPError(int status, const QByteArray &body, const std::optional<QString> &lang)
{
    if (status == 423) {
        if (const auto quota = BackendErrorPayload::quotaExceeded(body, lang))
            return BackendError::quotaExceeded(quota->scope, quota->resetAt, quota->message.text);
        return BackendError::quotaExceeded(QStringLiteral("daily"), Clock::shared().now(),
                                              QStringLiteral("今日额度已用完，请稍后再试"));
    }
    // This must come before the general reading: a knowledge-limit body has an "error" object as
    // well, and with status 400 it could otherwise end as badRequest.
    if (const auto gate = BackendErrorPayload::gate(body, lang); gate && gate->kind == BackendErrorPayload::Gate::Kind::knowledgeLimit)
        return BackendError::knowledgeLimit(gate->message.text, gate->limit);

    const std::optional<ErrorBody> error = errorBody(body);
    if (!error) {
        // A 401 gives unauthorized with or without a readable body, so the server's message is
        // dropped in both cases.
        if (status == 401)
            return BackendError::unauthorized();
        return BackendError::other(status, ServerMessage(BackendError::kBusyText));
    }
    ServerMessage message(error->message, lang);
    switch (status) {
    case 400:
        return BackendError::badRequest(std::move(message));
    case 401:
        return BackendError::unauthorized();
    case 502:
        // A 502 with any other code leaves the switch and becomes other(502, message).
        if (error->code == QLatin1String("stt_failed"))
            return BackendError::sttFailed();
        if (error->code == QLatin1String("llm_failed"))
            return BackendError::llmFailed();
        break;
    default:
        break;
    }
    return BackendError::other(status, std::move(message));
}
