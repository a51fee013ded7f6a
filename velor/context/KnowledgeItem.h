#pragma once

#include "core/Json.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// One knowledge item of the user's context library: a web link, a typed text, a document's text,
// or a document kept as page images. The JSON keys are the field names; the backend and the
// local files both carry this form.
struct KnowledgeItem {
    enum class Kind { url, text, file, fileImage };

    QUuid id; // written as upper-case text, read in any case
    Kind kind = Kind::text;
    QString title;
    double addedAt = 0; // seconds since 2001-01-01 00:00:00 UTC, the client's own date encoding
    std::optional<QString> source;
    std::optional<QString> url;
    std::optional<QString> extractedText;
    std::optional<qint64> extractedByteCount;
    std::optional<QString> fileName;
    std::optional<qint64> pageCount;
    std::optional<QStringList> renderedPagePaths; // absolute, or relative to the data container
    std::optional<QString> summary;

    // How "addedAt" is read: the client's own encoding (a number of seconds since 2001), or the
    // rule of the backend's knowledge answers (KnowledgeTimestamp).
    enum class DateRule { referenceDate, knowledgeTimestamp };

    // "id" (a UUID text), "kind" ("url", "text", "file", "fileImage"), "title" and "addedAt" (a
    // number) are required; the optional keys may be missing or null; a value of the wrong kind
    // fails. Throws Json::DecodingError.
    [[nodiscard]] static KnowledgeItem decode(const Json::Value &json, DateRule rule = DateRule::referenceDate);
    // The four required keys, then each optional key only when present; "addedAt" as seconds since
    // 2001.
    [[nodiscard]] Json::Ordered encode() const;

    [[nodiscard]] static QString rawValue(Kind kind);
    [[nodiscard]] static std::optional<Kind> kindFromRawValue(const QString &text);
    // The id as the backend and the files carry it: upper-case, without braces.
    [[nodiscard]] QString idText() const;

    // The copy the knowledge list stores: a title over 120 UTF-16 units once trimmed is cut to 120
    // (whole characters) and trimmed again; a text over 32768 units once trimmed is cut to
    // 32758 and given "\n\n...(已截取)", and its byte count becomes the cut text's UTF-8 length.
    // Whatever is within its limit stays exactly as it was.
    [[nodiscard]] KnowledgeItem truncatedForStorage() const;

    // The rules the store, the knowledge sync and the library page share. An absent text counts as
    // empty; blank means empty once trimmed.
    // Takes part in the server sync: a url item with a url, a text or file item with text.
    [[nodiscard]] bool isSyncable() const;
    // The server can summarise it: a url item with a url, a text or file item whose text is not
    // empty (spaces count).
    [[nodiscard]] bool isSummarizable() const;
    // Summarisable and without a summary (a url item also while its page text is blank).
    [[nodiscard]] bool needsSummary() const;
    // A url item whose page text has not been fetched yet.
    [[nodiscard]] bool needsURLFill() const;
    // A url item titled with its address or exactly its host (trimmed, lower-cased).
    [[nodiscard]] bool hasPlaceholderTitle() const;

    // All twelve fields; an absent text differs from an empty one; texts compare as Unicode texts
    // (canonically equivalent ones are equal).
    friend bool operator==(const KnowledgeItem &a, const KnowledgeItem &b);
};
