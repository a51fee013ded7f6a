/*
 * Orders texts by code point and turns the re-rank enums into raw texts and back. The comparison
 * operators of NextWordUserEntry in the header rest on compareByScalars. The parsers find a value
 * by comparing the input with rawValue, and the hash of a RerankKey is built from the same raw
 * texts, so a changed spelling reaches parsing and hashing together.
 */
#include "context/KeyboardSuggestionRecords.h"

#include <QStringView>

int compareByScalars(const QString &a, const QString &b)
{
    // UTF-16 order differs from scalar order only where a surrogate meets a unit of U+E000..U+FFFF:
    // compare decoded scalars.
    qsizetype i = 0;
    qsizetype j = 0;
    // Reads one scalar and moves index past it, by two units for a surrogate pair. An unpaired
    // surrogate counts as its own unit value, so malformed text still has a fixed order.
    const auto scalarAt = [](const QString &text, qsizetype &index) -> char32_t {
        const QChar c = text[index++];
        if (c.isHighSurrogate() && index < text.size() && text[index].isLowSurrogate())
            return QChar::surrogateToUcs4(c, text[index++]);
        return c.unicode();
    };
    // U+FF5E against U+1F600 (units D83D DE00) gives -1, although by units D83D would come first.
    while (i < a.size() && j < b.size()) {
        const char32_t x = scalarAt(a, i);
        const char32_t y = scalarAt(b, j);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

QString KeyboardSuggestTelemetry::rawValue(RerankVerdict verdict)
{
    switch (verdict) {
    case RerankVerdict::nochange:
        return QStringLiteral("nochange");
    case RerankVerdict::resort:
        return QStringLiteral("resort");
    case RerankVerdict::disturb:
        return QStringLiteral("disturb");
    }
    return {};
}

QString KeyboardSuggestTelemetry::rawValue(RerankTrigger trigger)
{
    switch (trigger) {
    case RerankTrigger::automatic:
        return QStringLiteral("auto");
    case RerankTrigger::scroll:
        return QStringLiteral("scroll");
    case RerankTrigger::shadow:
        return QStringLiteral("shadow");
    }
    return {};
}

std::optional<KeyboardSuggestTelemetry::RerankVerdict> KeyboardSuggestTelemetry::verdictFromRawValue(const QString &text)
{
    // Matches case-sensitively. A new verdict must be added to this list as well as to rawValue,
    // or its text parses to none.
    for (const RerankVerdict verdict : {RerankVerdict::nochange, RerankVerdict::resort, RerankVerdict::disturb}) {
        if (rawValue(verdict) == text)
            return verdict;
    }
    return std::nullopt;
}

std::optional<KeyboardSuggestTelemetry::RerankTrigger> KeyboardSuggestTelemetry::triggerFromRawValue(const QString &text)
{
    for (const RerankTrigger trigger : {RerankTrigger::automatic, RerankTrigger::scroll, RerankTrigger::shadow}) {
        if (rawValue(trigger) == text)
            return trigger;
    }
    return std::nullopt;
}

size_t qHash(const KeyboardSuggestTelemetry::RerankKey &key, size_t seed)
{
    return qHashMulti(seed, KeyboardSuggestTelemetry::rawValue(key.verdict), KeyboardSuggestTelemetry::rawValue(key.trigger));
}
