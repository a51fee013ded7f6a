/*
 * Turns one named server-sent event into a typed Event, and the data of an error event into a
 * StreamErrorPayload. The event name picks the branch in decode: a chunk has one member read from
 * its bytes, while a result is parsed whole by object and then filled in by decodeResult. Error
 * data passes through as text, to be read by StreamErrorPayload::decode and dated by resetTime.
 * Nothing is kept between events.
 */
#include "backend/DictateStream.h"

#include "core/Json.h"
#include "core/JsonMember.h"
#include "network/InternetDateTime.h"
#include "network/WireFlag.h"

namespace DictateStream {

namespace {

// Valid JSON such as [1] or 5 is turned away too, because the callers go on to read members by
// name.
std::optional<Json::Value> object(QByteArrayView data)
{
    std::optional<Json::Value> json = Json::parse(data.toByteArray());
    if (!json || !json->is_object())
        return std::nullopt;
    return json;
}

// A missing "text" throws Json::DecodingError from require, so this must run inside the try block
// in decode.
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

Event decode(QByteArrayView event, QByteArrayView data, const QString &fallbackRequestId)
{
    if (event == "chunk") {
        // Most of a stream: its one member is read straight from the bytes.
        std::optional<QString> delta = Json::stringMember(data, "delta");
        // Data {"delta":""} ends as ignored, so a chunk event from here has at least one
        // character.
        if (delta && !delta->isEmpty())
            return Event::chunk(std::move(*delta));
        return Event::ignored();
    }
    if (event == "result") {
        const std::optional<Json::Value> json = object(data);
        if (!json)
            return Event::ignored();
        try {
            return decodeResult(*json, fallbackRequestId);
        } catch (const Json::DecodingError &) {
            return Event::ignored();
        }
    }
    // The payload is not checked here: an error event whose data is not JSON still counts as an
    // error.
    if (event == "error")
        return Event::error(QString::fromUtf8(data));
    return Event::ignored();
}

} // namespace DictateStream

std::optional<StreamErrorPayload> StreamErrorPayload::decode(const QString &data)
{
    return decodeUtf8(data.toUtf8());
}

// All or nothing: {"message":"x","status":429} gives a payload with the four optional fields
// empty, while the same object without "status" gives none.
std::optional<StreamErrorPayload> StreamErrorPayload::decodeUtf8(QByteArrayView data)
{
    const std::optional<Json::Value> json = Json::parse(data.toByteArray());
    if (!json || !json->is_object())
        return std::nullopt;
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
    if (resetAt) {
        if (const std::optional<QDateTime> parsed = InternetDateTime::parse(*resetAt, InternetDateTime::Fraction::optional))
            return *parsed;
    }
    return now;
}
