/*
 * Builds the decimal text digit by digit, putting a comma wherever a multiple of three digits is
 * still to come.
 */
#include "app/GroupedNumberFormatter.h"

QString GroupedNumberFormatter::string(qint64 value) const
{
    // Through the unsigned magnitude, so the most negative value has a text too.
    const bool negative = value < 0;
    quint64 magnitude = negative ? quint64(0) - quint64(value) : quint64(value);
    const QString digits = QString::number(magnitude);
    QString result;
    result.reserve(digits.size() + digits.size() / 3 + 1);
    if (negative)
        result.append(QLatin1Char('-'));
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // For "1234567" the commas fall before i = 1 (6 digits left) and i = 4 (3 left); i > 0
        // keeps "123" from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            result.append(QLatin1Char(','));
        result.append(digits.at(i));
    }
    return result;
}

const GroupedNumberFormatter &groupedNumberFormatter()
{
    static const GroupedNumberFormatter formatter;
    return formatter;
}
