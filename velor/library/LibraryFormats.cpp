/*
 * Turns byte counts and moments into display text, keeping no state. Both size functions walk up
 * from the smallest unit and return at the first threshold that holds. One compares the raw byte
 * count, the other the rounded figure it is about to show.
 */
#include "library/LibraryFormats.h"

#include "app/AppLanguage.h"
#include "app/DateText.h"
#include "app/L10n.h"

#include <QLocale>

#include <cmath>

namespace {

// Seconds from 1970-01-01 to 2001-01-01, both UTC.
constexpr double kSecondsFrom1970To2001 = 978307200.0;

// `value` with at most `decimals` decimals, trailing zeros of the fraction dropped, in `locale`.
QString trimmedDecimal(double value, int decimals, const QLocale &locale)
{
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(value * scale) / scale;
    for (int shown = 0; shown < decimals; ++shown) {
        const double step = std::pow(10.0, shown);
        // Stops at the fewest decimals that lose nothing; the tolerance absorbs binary error. With
        // two decimals allowed, 2.5 fails at 0 and passes at 1, because 25 is whole.
        if (std::abs(std::round(rounded * step) - rounded * step) < 1e-9)
            return locale.toString(rounded, 'f', shown);
    }
    return locale.toString(rounded, 'f', decimals);
}

} // namespace

namespace LibraryFormats {

QString formattedByteCount(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1048576)
        return QString::asprintf("%.1f KB", double(bytes) / 1024.0);
    return QString::asprintf("%.1f MB", double(bytes) / 1048576.0);
}

QString fileStyleByteCount(qint64 bytes)
{
    const QLocale locale(AppLanguages::code(L10n::currentLanguage()));
    if (bytes < 1000)
        return L10n::format(QStringLiteral("{0} 字节"), {locale.toString(bytes)});
    const double kilobytes = double(bytes) / 1000.0;
    // Tests the rounded figure, so "1000 KB" cannot appear: 999500 bytes round to 1000 and become
    // "1 MB".
    if (std::round(kilobytes) < 1000)
        return locale.toString(qint64(std::round(kilobytes))) + QStringLiteral(" KB");
    const double megabytes = kilobytes / 1000.0;
    // The same at one decimal: 999960000 bytes round to 1000.0 MB and become "1 GB".
    if (std::round(megabytes * 10) < 10000)
        return trimmedDecimal(megabytes, 1, locale) + QStringLiteral(" MB");
    return trimmedDecimal(megabytes / 1000.0, 2, locale) + QStringLiteral(" GB");
}

QString abbreviatedDateTime(double secondsSince2001)
{
    const DateFormatter formatter(QStringLiteral("yMMMdjmm"), DateFormatter::Form::skeleton);
    return formatter.format((secondsSince2001 + kSecondsFrom1970To2001) * 1000.0);
}

} // namespace LibraryFormats
