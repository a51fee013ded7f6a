/*
 * Reads a date-time from left to right: 19 characters at fixed positions, an optional fraction,
 * then a mandatory zone. Both helpers check the length before they touch a character, so a short
 * text fails instead of being read past its end. After the fixed part `pos` carries the reading
 * place, and it must end exactly at the end of the text. Digits are only collected on the way;
 * whether they form a real date and time is left to QDate and QTime.
 */
#include "network/InternetDateTime.h"

namespace InternetDateTime {

namespace {

// Reads exactly `count` ASCII digits at `pos`.
bool digits(QStringView text, qsizetype pos, int count, int &value)
{
    if (pos + count > text.size())
        return false;
    value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text[pos + i];
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c.unicode() - u'0');
    }
    return true;
}

bool at(QStringView text, qsizetype pos, char16_t expected)
{
    return pos < text.size() && text[pos] == expected;
}

} // namespace

std::optional<QDateTime> parse(QStringView text, Fraction fraction)
{
    int year, month, day, hour, minute, second;
    if (!digits(text, 0, 4, year) || !at(text, 4, u'-') || !digits(text, 5, 2, month) || !at(text, 7, u'-')
        || !digits(text, 8, 2, day) || !(at(text, 10, u'T') || at(text, 10, u't')) || !digits(text, 11, 2, hour)
        || !at(text, 13, u':') || !digits(text, 14, 2, minute) || !at(text, 16, u':') || !digits(text, 17, 2, second))
        return std::nullopt;
    qsizetype pos = 19;

    int milliseconds = 0;
    if (at(text, pos, u'.')) {
        if (fraction == Fraction::rejected)
            return std::nullopt;
        ++pos;
        int count = 0;
        while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
            // Later digits are counted but dropped, which also keeps the number from overflowing:
            // ".123999" gives 123.
            if (count < 3)
                milliseconds = milliseconds * 10 + (text[pos].unicode() - u'0');
            ++count;
            ++pos;
        }
        if (count == 0)
            return std::nullopt;
        // Scales a short fraction to thousandths: ".25" leaves 25 with a count of 2, and one more
        // step makes it 250.
        for (int i = count; i < 3; ++i)
            milliseconds *= 10;
    }

    int offsetSeconds = 0;
    if (at(text, pos, u'Z') || at(text, pos, u'z')) {
        ++pos;
    } else if (at(text, pos, u'+') || at(text, pos, u'-')) {
        const int sign = text[pos] == u'-' ? -1 : 1;
        int offsetHours, offsetMinutes;
        if (!digits(text, pos + 1, 2, offsetHours) || !at(text, pos + 3, u':') || !digits(text, pos + 4, 2, offsetMinutes)
            || offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        // The sign applies to the whole sum, so "-00:30" gives -1800 although its hours are zero;
        // "+08:00" gives 28800.
        offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;

    const QDate date(year, month, day);
    const QTime time(hour, minute, second, milliseconds);
    // Turns away month 13, 30 February and hour 24. A second of 60 is refused as well, since QTime
    // ends at 59.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QDateTime local(date, time, Qt::OffsetFromUTC, offsetSeconds);
    if (!local.isValid())
        return std::nullopt;
    return local.toUTC();
}

} // namespace InternetDateTime
