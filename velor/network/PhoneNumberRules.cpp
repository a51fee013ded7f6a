/*
 * Judges typed phone numbers with two independent checks that both strip separators first: one
 * yields a complete mainland number or nothing, the other reports input that can no longer become
 * one. A half-typed number satisfies neither, so false from the second check does not mean the
 * number is complete.
 */
#include "network/PhoneNumberRules.h"

#include <QRegularExpression>

namespace {

QString withoutCharacters(const QString &text, bool alsoParentheses)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (c.isSpace() || c == u'-' || (alsoParentheses && (c == u'(' || c == u')')))
            continue;
        result += c;
    }
    return result;
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// "1" followed by 3-9 at `pos`.
bool mobileFollows(const QString &text, qsizetype pos)
{
    return text.size() >= pos + 2 && text[pos] == u'1' && text[pos + 1] >= u'3' && text[pos + 1] <= u'9';
}

} // namespace

std::optional<QString> normalizedMainlandPhone(const QString &text)
{
    // The lookahead does not consume the digits it tests: "8613..." loses only "86".
    static const QRegularExpression prefix(QStringLiteral("^(\\+86|0086|86)(?=1[3-9])"));
    static const QRegularExpression mobile(QRegularExpression::anchoredPattern(QStringLiteral("1[3-9][0-9]{9}")));
    QString number = withoutCharacters(text, false);
    number.remove(prefix);
    if (!mobile.match(number).hasMatch())
        return std::nullopt;
    return number;
}

bool isNonMainlandPhone(const QString &text)
{
    QString number = withoutCharacters(text, true);
    // startsWith is asked of the constant, so "+", "+8" and "00" count as beginnings and are not
    // judged yet.
    if (number.isEmpty() || QStringLiteral("+86").startsWith(number) || QStringLiteral("0086").startsWith(number))
        return false;
    if (number.startsWith(QLatin1String("+86")))
        number.remove(0, 3);
    else if (number.startsWith(QLatin1String("0086")))
        number.remove(0, 4);
    else if (number.startsWith(QLatin1String("86")) && mobileFollows(number, 2))
        number.remove(0, 2);
    else if (number.startsWith(u'+') || number.startsWith(QLatin1String("00")))
        return true;

    for (const QChar c : number) {
        if (!isDigit(c))
            return true;
    }
    if (!number.isEmpty() && number[0] != u'1')
        return true;
    // Only ASCII digits are left here, so this means 0, 1 or 2: "12" is refused, a lone "1" stays
    // open.
    if (number.size() >= 2 && number[1] < u'3')
        return true;
    return number.size() > 11;
}
