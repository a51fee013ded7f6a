/*
 * Builds the day's usage text from a quota record, with separate wording for accounts that have no
 * limit.
 */
#include "window/SidebarUsage.h"

#include "app/GroupedNumberFormatter.h"
#include "app/L10n.h"

namespace {

QString grouped(qint64 value)
{
    const QString text = groupedNumberFormatter().string(value);
    // Without this fallback, an empty formatter result would leave a gap in the sentence.
    return text.isEmpty() ? QString::number(value) : text;
}

} // namespace

QString todayUsageText(const QuotaSnapshot &quota)
{
    const QString used = grouped(quota.daily.used);
    if (quota.unlimited)
        return L10n::format(QStringLiteral("今日 {0}"), {L10n::format(QStringLiteral("{0} 字"), {used})});
    return L10n::format(QStringLiteral("今日 {0} / {1} 字"), {used, grouped(quota.daily.limit)});
}
