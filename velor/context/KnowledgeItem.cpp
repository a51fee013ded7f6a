/*
 * Converts a knowledge item to and from JSON and answers what can still be done with it. decode
 * rejects an item with a bad id, kind or date by throwing, and encode writes the fields back under
 * the same names. The predicates look at the kind first, then at which texts are blank.
 * truncatedForStorage returns a shortened copy and leaves the item itself unchanged. Equality
 * treats canonically equivalent Unicode texts as the same.
 */
#include "context/KnowledgeItem.h"

#include "context/KnowledgeTimestamp.h"
#include "core/Text.h"

#include <QUrl>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace {

using Json::DecodingError;

QUuid readUuid(const QString &text)
{
    static const QString nil = QStringLiteral("00000000-0000-0000-0000-000000000000");
    const QUuid uuid = QUuid::fromString(text);
    // fromString gives the null UUID for text it cannot parse, so a null result counts as valid
    // only when the text really spells the nil UUID. The length check rejects the form in braces,
    // which has 38 characters.
    if (text.size() != 36 || (uuid.isNull() && text != nil))
        throw DecodingError(DecodingError::Kind::dataCorrupted, "id");
    return uuid;
}

} // namespace

QString KnowledgeItem::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::url:
        return QStringLiteral("url");
    case Kind::text:
        return QStringLiteral("text");
    case Kind::file:
        return QStringLiteral("file");
    case Kind::fileImage:
        return QStringLiteral("fileImage");
    }
    return {};
}

std::optional<KnowledgeItem::Kind> KnowledgeItem::kindFromRawValue(const QString &text)
{
    // A new kind must be added here as well as to rawValue, or stored items of that kind fail to
    // decode.
    for (Kind kind : {Kind::url, Kind::text, Kind::file, Kind::fileImage}) {
        if (rawValue(kind) == text)
            return kind;
    }
    return std::nullopt;
}

QString KnowledgeItem::idText() const
{
    // This spelling is both the stored "id" and the name of the item's folder under kb-images, so
    // changing it would lose track of existing picture folders.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

KnowledgeItem KnowledgeItem::decode(const Json::Value &json, DateRule rule)
{
    KnowledgeItem item;
    item.id = readUuid(Json::require<QString>(json, "id"));
    const auto kind = kindFromRawValue(Json::require<QString>(json, "kind"));
    if (!kind)
        throw DecodingError(DecodingError::Kind::dataCorrupted, "kind");
    item.kind = *kind;
    item.title = Json::require<QString>(json, "title");
    // Taken as raw JSON because its form depends on the rule: KnowledgeTimestamp interprets it for
    // one, and otherwise it must be a number.
    const Json::Value &addedAt = Json::require<Json::Value>(json, "addedAt");
    if (rule == DateRule::knowledgeTimestamp) {
        item.addedAt = KnowledgeTimestamp::decodeDate(addedAt);
    } else {
        const auto seconds = Json::as<double>(addedAt);
        if (!seconds)
            throw DecodingError(DecodingError::Kind::typeMismatch, "addedAt");
        item.addedAt = *seconds;
    }
    item.source = Json::optional<QString>(json, "source");
    item.url = Json::optional<QString>(json, "url");
    item.extractedText = Json::optional<QString>(json, "extractedText");
    item.extractedByteCount = Json::optional<qint64>(json, "extractedByteCount");
    item.fileName = Json::optional<QString>(json, "fileName");
    item.pageCount = Json::optional<qint64>(json, "pageCount");
    item.renderedPagePaths = Json::optional<QStringList>(json, "renderedPagePaths");
    item.summary = Json::optional<QString>(json, "summary");
    return item;
}

Json::Ordered KnowledgeItem::encode() const
{
    Json::Ordered json = Json::Ordered::object();
    json["id"] = Json::utf8(idText());
    json["kind"] = Json::utf8(rawValue(kind));
    json["title"] = Json::utf8(title);
    json["addedAt"] = addedAt;
    // An absent value writes no key at all, while a present but empty text is written as an empty
    // string.
    const auto text = [&json](const char *key, const std::optional<QString> &value) {
        if (value)
            json[key] = Json::utf8(*value);
    };
    text("source", source);
    text("url", url);
    text("extractedText", extractedText);
    if (extractedByteCount)
        json["extractedByteCount"] = *extractedByteCount;
    text("fileName", fileName);
    if (pageCount)
        json["pageCount"] = *pageCount;
    // An empty list is still written, as an empty array, so it stays distinct from an absent one.
    if (renderedPagePaths) {
        Json::Ordered paths = Json::Ordered::array();
        for (const QString &path : *renderedPagePaths)
            paths.push_back(Json::utf8(path));
        json["renderedPagePaths"] = std::move(paths);
    }
    text("summary", summary);
    return json;
}

namespace {

bool isBlank(const std::optional<QString> &text)
{
    return !text || Text::isBlank(*text);
}

// The Unicode lower-case mapping, whatever the user's locale.
QString lowerCased(const QString &text)
{
    // QChar and UChar are both 16-bit UTF-16 units, hence the casts. The root locale keeps "I"
    // mapping to "i" even for a Turkish user.
    icu::UnicodeString unicode(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
    unicode.toLower(icu::Locale::getRoot());
    // The length is passed because ICU's buffer need not end in a null.
    return QString(reinterpret_cast<const QChar *>(unicode.getBuffer()), unicode.length());
}

} // namespace

bool KnowledgeItem::isSyncable() const
{
    switch (kind) {
    case Kind::url:
        return !isBlank(url);
    case Kind::text:
    case Kind::file:
        return !isBlank(extractedText);
    case Kind::fileImage:
        return false;
    }
    return false;
}

bool KnowledgeItem::isSummarizable() const
{
    switch (kind) {
    case Kind::url:
        return !isBlank(url);
    case Kind::text:
    case Kind::file:
        // Tests for empty, not blank: a text of three spaces is summarizable here but not
        // syncable.
        return extractedText && !extractedText->isEmpty();
    case Kind::fileImage:
        return false;
    }
    return false;
}

bool KnowledgeItem::needsSummary() const
{
    if (!isSummarizable())
        return false;
    // A link also needs work while its page text is missing, even if it already has a summary.
    if (kind == Kind::url)
        return isBlank(summary) || isBlank(extractedText);
    return isBlank(summary);
}

bool KnowledgeItem::needsURLFill() const
{
    return kind == Kind::url && !isBlank(url) && isBlank(extractedText);
}

bool KnowledgeItem::hasPlaceholderTitle() const
{
    if (kind != Kind::url || !url)
        return false;
    const QString address = Text::trimmed(*url);
    if (address.isEmpty())
        return false;
    const QString titleKey = lowerCased(Text::trimmed(title));
    if (titleKey == lowerCased(address))
        return true;
    const QUrl parsed(address, QUrl::StrictMode);
    // An address without a scheme, such as "example.com/a", parses with an empty host, so for it
    // only the full comparison above can match.
    if (!parsed.isValid() || parsed.host().isEmpty())
        return false;
    return lowerCased(parsed.host()) == titleKey;
}

KnowledgeItem KnowledgeItem::truncatedForStorage() const
{
    constexpr qsizetype kTitleLimit = 120;
    constexpr qsizetype kTextLimit = 32768;
    // The mark stored with a cut text: data kept in the item, the same in every language.
    static const QString suffix = QStringLiteral("\n\n...(已截取)"); // l10n-ignore

    bool titleChanged = false;
    QString newTitle = title;
    const QString trimmedTitle = Text::trimmed(title);
    // Trimming decides whether to cut but is not itself a change: a title of 130 units that trims
    // to 118 is kept with its spaces.
    if (trimmedTitle.size() > kTitleLimit) {
        // Trimmed again because the cut may fall just after a space.
        newTitle = Text::trimmed(Text::prefixUtf16(trimmedTitle, kTitleLimit));
        titleChanged = newTitle != title;
    }
    bool textChanged = false;
    std::optional<QString> newText = extractedText;
    if (extractedText) {
        const QString trimmedText = Text::trimmed(*extractedText);
        if (trimmedText.size() > kTextLimit) {
            // The mark takes 10 units, so the prefix gets 32758 and the two together stay within
            // 32768. A second call therefore finds nothing to cut.
            newText = Text::prefixUtf16(trimmedText, kTextLimit - suffix.size()) + suffix;
            textChanged = newText != extractedText;
        }
    }
    if (!titleChanged && !textChanged)
        return *this;
    KnowledgeItem result = *this;
    result.title = newTitle;
    result.extractedText = newText;
    // Counts the UTF-8 bytes of the cut text including the mark. When only the title changed, the
    // earlier count stays.
    if (textChanged)
        result.extractedByteCount = qint64(newText->toUtf8().size());
    return result;
}

namespace {

bool sameText(const QString &a, const QString &b)
{
    // "é" as U+00E9 equals "e" followed by U+0301. The plain comparison comes first so that
    // identical texts need no normalization.
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

bool sameText(const std::optional<QString> &a, const std::optional<QString> &b)
{
    // An absent text equals only another absent one, not an empty text.
    return a.has_value() == b.has_value() && (!a || sameText(*a, *b));
}

bool sameTexts(const std::optional<QStringList> &a, const std::optional<QStringList> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    if (!a)
        return true;
    if (a->size() != b->size())
        return false;
    // Order matters: the same paths listed in a different order are not equal.
    for (qsizetype i = 0; i < a->size(); ++i) {
        if (!sameText(a->at(i), b->at(i)))
            return false;
    }
    return true;
}

} // namespace

bool operator==(const KnowledgeItem &a, const KnowledgeItem &b)
{
    // && stops at the first difference, so the cheap fields come first and the extracted text,
    // which can be very long, comes last. A new field must be added here, or changes to it go
    // unnoticed.
    return a.id == b.id && a.kind == b.kind && a.addedAt == b.addedAt && a.extractedByteCount == b.extractedByteCount
           && a.pageCount == b.pageCount && sameText(a.title, b.title) && sameText(a.source, b.source) && sameText(a.url, b.url)
           && sameText(a.fileName, b.fileName) && sameText(a.summary, b.summary) && sameTexts(a.renderedPagePaths, b.renderedPagePaths)
           && sameText(a.extractedText, b.extractedText);
}
