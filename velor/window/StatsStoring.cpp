/*
 * Turns the store's optional values into keyed maps for views and answers feature questions by
 * key. It holds no state: each map is built afresh from the virtual getters.
 */
#include "window/StatsStoring.h"

bool StatsStoring::featureOn(const QString &key) const
{
    const auto feature = serverFeatureFromKey(key);
    // A key that matches no known feature reads as on, without a look at the account record.
    return !feature || isFeatureOn(*feature);
}

namespace {

QVariantMap windowForView(const QuotaWindow &window)
{
    return {{QStringLiteral("used"), window.used}, {QStringLiteral("limit"), window.limit}};
}

} // namespace

QVariantMap StatsStoring::statsForView() const
{
    const auto totals = stats();
    if (!totals)
        return {};
    return {{QStringLiteral("totalDictateSeconds"), totals->totalDictateSeconds},
            {QStringLiteral("totalCharsAllTime"), totals->totalCharsAllTime},
            {QStringLiteral("secondsSavedAllTime"), totals->secondsSavedAllTime},
            {QStringLiteral("averageCharsPerMinute"), totals->averageCharsPerMinute},
            {QStringLiteral("dictateCount"), totals->dictateCount}};
}

QVariantMap StatsStoring::quotaForView() const
{
    const auto record = quota();
    if (!record)
        return {};
    QVariantMap map{{QStringLiteral("daily"), windowForView(record->daily)},
                    {QStringLiteral("weekly"), windowForView(record->weekly)},
                    {QStringLiteral("unlimited"), record->unlimited}};
    // The key is left out when there is no name, so a view must allow for its absence.
    if (record->displayName)
        map.insert(QStringLiteral("displayName"), *record->displayName);
    return map;
}
