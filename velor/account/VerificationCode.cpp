/*
 * Recognises numerals of many scripts and rewrites them as ASCII digits. Codes are handled by
 * grapheme cluster and judged by the cluster's first code point through ICU's numeric properties.
 * Phone numbers go code point by code point through the stricter decimalDigit().
 */
#include "account/VerificationCode.h"

#include "core/Text.h"

#include <unicode/uchar.h>

#include <cmath>

namespace {

// The ASCII digit of a decimal digit of any script; none for any other code point.
std::optional<char16_t> decimalDigit(char32_t scalar)
{
    // The category test shuts out numerals such as "①", which have a digit value but are not
    // decimal digits.
    if (QChar::category(scalar) != QChar::Number_DecimalDigit)
        return std::nullopt;
    const int value = QChar::digitValue(scalar);
    if (value < 0 || value > 9)
        return std::nullopt;
    return char16_t(u'0' + value);
}

// An empty view yields code point 0, which is no numeral.
char32_t firstScalar(QStringView character) { return character.toUcs4().value(0); }

bool isNumeral(char32_t scalar)
{
    return u_getIntPropertyValue(UChar32(scalar), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

} // namespace

QStringList VerificationCode::numericCharacters(const QString &text)
{
    QStringList kept;
    const std::vector<qsizetype> bounds = Text::graphemeBoundaries(text);
    // Two neighbouring bounds enclose one character, hence the stop before the last bound.
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        const QStringView character = QStringView(text).sliced(bounds[i], bounds[i + 1] - bounds[i]);
        if (isNumeral(firstScalar(character)))
            kept.append(character.toString());
    }
    return kept;
}

bool VerificationCode::isComplete(const QString &text, int count)
{
    // Both counts are needed: "12a3456" holds six numerals but seven characters, so it is not
    // complete.
    return Text::graphemeCount(text) == count && numericCharacters(text).size() == count;
}

std::optional<QString> VerificationCode::asciiCode(const QString &code)
{
    QString ascii;
    const std::vector<qsizetype> bounds = Text::graphemeBoundaries(code);
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        const char32_t scalar = firstScalar(QStringView(code).sliced(bounds[i], bounds[i + 1] - bounds[i]));
        if (!isNumeral(scalar))
            return std::nullopt;
        const double value = u_getNumericValue(UChar32(scalar));
        // "½" gives 0.5 and fails the floor test; "⑩" gives 10 and fails the range test.
        if (value == U_NO_NUMERIC_VALUE || value < 0 || value > 9 || value != std::floor(value))
            return std::nullopt;
        ascii.append(QChar(char16_t(u'0' + int(value))));
    }
    return ascii;
}

std::optional<QString> VerificationCode::asciiDigits(const QString &text)
{
    QString ascii;
    ascii.reserve(text.size());
    // Each code point must pass, so a "+", a space or a combining mark after a digit refuses the
    // whole text. Empty text gives an empty string, not none.
    for (const char32_t scalar : text.toUcs4()) {
        const std::optional<char16_t> digit = decimalDigit(scalar);
        if (!digit)
            return std::nullopt;
        ascii.append(QChar(*digit));
    }
    return ascii;
}
