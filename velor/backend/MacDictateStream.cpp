/*
 * Decodes the events of a dictation stream from QString names and data, and reads error payloads
 * and their reset time. In decode both chunk and result data go through object, which parses the
 * whole text, and decodeResult then fills the result. Decoding errors are caught before they reach
 * the caller, which sees an ignored event or an empty optional instead. An error event carries its
 * data on as text for StreamErrorPayload::decode.
 */
#include "backend/MacDictateStream.h"

#include "core/Json.h"
#include "network/InternetDateTime.h"
#include "network/WireFlag.h"

namespace MacDictateStream {

namespace {

// None covers both text that does not parse and JSON whose top level is not an object.
std::optional<Json::Value> object(const QString &data)
{
    std::optional<Json::Value> json = Json::parse(data.toUtf8());
    if (!json || !json->is_object())
        return std::nullopt;
    return json;
}

// Only "text" is required. With {"text":"hi","asrMs":120} the other two timings are 0 and the
// request id is the fallback.
Event decodeResult(const Json::Value &json, const QString &fallbackRequestId)
{
    BackendDictateResult result;
    result.text = Json::require<QString>(json, "text");
    result.timing.asrMs = Json::optional<qint64>(json, "asrMs").value_or(0);
    result.timing.polishMs = Json::optional<qint64>(json, "polishMs").value_or(0);
    result.timing.totalMs = Json::optional<qint64>(json, "totalMs").value_or(0);
    result.requestId = Json::optional<QString>(json, "requestId").value_or(fallbackRequestId);
    result.snippetName = Json::optional<QString>(json, "snippetName");
    result.notEdit = WireFlag::read(json, "notEdit");
    result.truncated = WireFlag::read(json, "truncated");
    return Event::finalResult(std::move(result));
}

} // namespace

Event decode(const QString &event, const QString &data, const QString &fallbackRequestId)
{
    if (event == QLatin1String("chunk")) {
        const std::optional<Json::Value> json = object(data);
        if (!json)
            return Event::ignored();
        // A "delta" of the wrong kind throws; the empty handler lets control fall through to
        // ignored, the same end as an absent or empty delta.
        try {
            const std::optional<QString> delta = Json::optional<QString>(*json, "delta");
            if (delta && !delta->isEmpty())
                return Event::chunk(*delta);
        } catch (const Json::DecodingError &) {
        }
        return Event::ignored();
    }
    if (event == QLatin1String("result")) {
        const std::optional<Json::Value> json = object(data);
        if (!json)
            return Event::ignored();
        // A result without "text" is dropped here as ignored, so the stream's reader sees no
        // result from it.
        try {
            return decodeResult(*json, fallbackRequestId);
        } catch (const Json::DecodingError &) {
            return Event::ignored();
        }
    }
    if (event == QLatin1String("error"))
        return Event::error(data);
    return Event::ignored();
}

} // namespace MacDictateStream

std::optional<StreamErrorPayload> StreamErrorPayload::decode(const QString &data)
{
    const std::optional<Json::Value> json = Json::parse(data.toUtf8());
    if (!json || !json->is_object())
        return std::nullopt;
    // The fields are filled one by one, but a throw discards the half-filled payload, so a caller
    // never gets a partial one.
    try {
        StreamErrorPayload payload;
        payload.code = Json::optional<QString>(*json, "code");
        payload.message = Json::require<QString>(*json, "message");
        payload.status = Json::require<qint64>(*json, "status");
        payload.scope = Json::optional<QString>(*json, "scope");
        payload.resetAt = Json::optional<QString>(*json, "resetAt");
        payload.lang = Json::optional<QString>(*json, "lang");
        return payload;
    } catch (const Json::DecodingError &) {
        return std::nullopt;
    }
}

QDateTime StreamErrorPayload::resetTime(const QDateTime &now) const
{
    // An unreadable "resetAt" falls through to `now`, just like an absent one.
    if (resetAt) {
        if (const std::optional<QDateTime> parsed = InternetDateTime::parse(*resetAt, InternetDateTime::Fraction::optional))
            return *parsed;
    }
    return now;
}
