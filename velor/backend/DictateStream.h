#pragma once

#include "network/BackendDictateResult.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <optional>

// The events of a streamed dictation answer: "chunk" (partial text), "result" (the finished text)
// and "error". Each event's data is one JSON object; keys other than the ones read are ignored.
namespace DictateStream {

struct Event {
    enum class Kind { chunk, result, error, ignored };

    Kind kind = Kind::ignored;
    QString text;                               // chunk: the delta; error: the data text unchanged
    std::optional<BackendDictateResult> result; // result

    [[nodiscard]] static Event chunk(QString delta) { return {Kind::chunk, std::move(delta), std::nullopt}; }
    [[nodiscard]] static Event finalResult(BackendDictateResult result) { return {Kind::result, {}, std::move(result)}; }
    [[nodiscard]] static Event error(QString payload) { return {Kind::error, std::move(payload), std::nullopt}; }
    [[nodiscard]] static Event ignored() { return {}; }

    friend bool operator==(const Event &, const Event &) = default;
};

// One event by its exact name (case matters), from the event's UTF-8 bytes:
//  - "chunk" {"delta"?}: chunk(delta) when the delta is present and not empty (kept as sent);
//  - "result" {"text", "asrMs"?, "polishMs"?, "totalMs"?, "requestId"?, "snippetName"?, "notEdit"?,
//    "truncated"?}: the result; timings 0 and flags false when absent, `fallbackRequestId` when
//    the data names no request id;
//  - "error": the data text unchanged, mapped later (see StreamErrorPayload);
//  - anything else, and data that does not decode: ignored. Never fails.
[[nodiscard]] Event decode(QByteArrayView event, QByteArrayView data, const QString &fallbackRequestId);

} // namespace DictateStream

// The payload of an "error" event of a dictation or ask stream. "status" is the status the server
// means; the HTTP status of such a stream is 200.
struct StreamErrorPayload {
    std::optional<QString> code;
    QString message;
    qint64 status = 0;
    std::optional<QString> scope;
    std::optional<QString> resetAt;
    std::optional<QString> lang;

    // None when the text is not a JSON object with a string "message" and an integer "status"
    // (optional keys of another kind fail it too).
    [[nodiscard]] static std::optional<StreamErrorPayload> decode(const QString &data);
    // The same, of the payload's UTF-8 bytes.
    [[nodiscard]] static std::optional<StreamErrorPayload> decodeUtf8(QByteArrayView data);

    // "resetAt" as an internet date-time with or without fractional seconds; `now` when absent or
    // unreadable.
    [[nodiscard]] QDateTime resetTime(const QDateTime &now) const;

    friend bool operator==(const StreamErrorPayload &, const StreamErrorPayload &) = default;
};
