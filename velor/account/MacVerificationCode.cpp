#include "account/MacVerificationCode.h"

#include <QList>

namespace {

// The ASCII digit of a decimal digit of any script; none for any other character.
std::optional<char16_t> asciiDigit(char32_t scalar)
{
    if (QChar::category(scalar) != QChar::Number_DecimalDigit)
        return std::nullopt;
    const int value = QChar::digitValue(scalar);
    if (value < 0 || value > 9)
        return std::nullopt;
    return char16_t(u'0' + value);
}

} // namespace

std::optional<QString> MacVerificationCode::asciiDigits(const QString &code)
{
    QString ascii;
    ascii.reserve(code.size());
    for (const char32_t scalar : code.toUcs4()) {
        const std::optional<char16_t> digit = asciiDigit(scalar);
        if (!digit)
            return std::nullopt;
        ascii.append(QChar(*digit));
    }
    return ascii;
}
