/*
 * Picks the term to announce out of the backend's answer to an outcome report, and shortens a long
 * one for display.
 */
#include "delivery/DictLearnNotice.h"

#include "core/Json.h"
#include "core/Text.h"

#include <QStringList>

namespace DictLearnNotice {

std::optional<QString> decodeTerms(const QByteArray &body)
{
    QStringList terms;
    try {
        const Json::Value json = Json::parseOrThrow(body);
        const auto items = Json::optional<Json::Value>(json, "autoAddedTerms");
        if (!items)
            return std::nullopt;
        if (!items->is_array())
            return std::nullopt;
        for (const Json::Value &item : *items)
            terms.append(Json::require<QString>(item, "term"));
    } catch (const Json::DecodingError &) {
        return std::nullopt;
    }
    for (const QString &term : terms) {
        const QString trimmed = Text::trimmed(term);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return std::nullopt;
}

QString shortTerm(const QString &term)
{
    if (Text::graphemeCount(term) < 15)
        return term;
    // The shortened form has 15 characters, 7 + 1 + 7: a term of 15 loses just its middle one and
    // a term of 20 its middle 6, so shortening never makes a term longer.
    return Text::prefixGraphemes(term, 7) + QChar(0x2026) + Text::suffixGraphemes(term, 7);
}

} // namespace DictLearnNotice
