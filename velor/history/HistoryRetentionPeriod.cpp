/*
 * Converts the retention setting between its stored words and the enum, and an enum value into the
 * span of history it keeps. fromName() and name() are inverses over the same four words, so a word
 * changed in one must change in the other. keptSeconds() is derived from keptDays(), which alone
 * decides which periods have a limit.
 */
#include "history/HistoryRetentionPeriod.h"

namespace HistoryRetention {

std::optional<HistoryRetentionPeriod> fromName(const QString &name)
{
    if (name == QLatin1String("forever"))
        return HistoryRetentionPeriod::keepForever;
    if (name == QLatin1String("days30"))
        return HistoryRetentionPeriod::days30;
    if (name == QLatin1String("days7"))
        return HistoryRetentionPeriod::days7;
    if (name == QLatin1String("off"))
        return HistoryRetentionPeriod::off;
    return std::nullopt;
}

QString name(HistoryRetentionPeriod period)
{
    switch (period) {
    case HistoryRetentionPeriod::keepForever:
        return QStringLiteral("forever");
    case HistoryRetentionPeriod::days30:
        return QStringLiteral("days30");
    case HistoryRetentionPeriod::days7:
        return QStringLiteral("days7");
    case HistoryRetentionPeriod::off:
        return QStringLiteral("off");
    }
    // Reached only by a value outside the enum, such as one made by a cast; the result is a text
    // that fromName() does not accept.
    return {};
}

std::optional<int> keptDays(HistoryRetentionPeriod period)
{
    switch (period) {
    case HistoryRetentionPeriod::days30:
        return 30;
    case HistoryRetentionPeriod::days7:
        return 7;
    case HistoryRetentionPeriod::keepForever:
    case HistoryRetentionPeriod::off:
        break;
    }
    return std::nullopt;
}

std::optional<qint64> keptSeconds(HistoryRetentionPeriod period)
{
    if (const auto days = keptDays(period))
        return qint64(*days) * 86'400;
    return std::nullopt;
}

} // namespace HistoryRetention
