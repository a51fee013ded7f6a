#include "window/SidebarUsage.h"

#include "app/GroupedNumberFormatter.h"
#include "app/L10n.h"

#include <algorithm>

namespace {

QString grouped(qint64 value)
{
    const QString text = groupedNumberFormatter().string(value);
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

double sidebarUsageRatio(const QuotaWindow &window)
{
    const double used = static_cast<double>(std::max<qint64>(window.used, 0));
    const double limit = window.limit > 0 ? static_cast<double>(window.limit) : 1.0;
    return std::min(used / limit, 1.0);
}
