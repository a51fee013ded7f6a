/*
 * Turns per-day usage totals into the statistics figures and the heatmap's geometry. compute
 * gathers the figures in one pass over the buckets and leaves the streaks to VelorInsights. Its
 * per-day map has the form grid takes, and grid finds the peak that level scales a day's count
 * against. The layout functions keep no state, so tooltip must get the same cell, spacing and
 * column gap as the drawn squares.
 */
#include "history/HistoryStats.h"

#include "app/DateText.h"
#include "app/GroupedNumberFormatter.h"
#include "app/L10n.h"

#include <QDateTime>

#include <algorithm>

HistoryStats HistoryStats::compute(const QList<HistoryDailyBucket> &buckets, QDate today)
{
    HistoryStats stats;
    QSet<QDate> active;
    // The window includes today, hence the minus one.
    const QDate firstCounted = today.addDays(-(kWindowDays - 1));
    for (const HistoryDailyBucket &bucket : buckets) {
        if (!bucket.date.isValid())
            continue;
        stats.usageByDay[bucket.date] = bucket.total;
        if (bucket.date >= firstCounted && bucket.date <= today)
            stats.wordTotal += bucket.total;
        // The set merges several buckets of one day; one positive bucket is enough to make the day
        // active.
        if (bucket.total > 0)
            active.insert(bucket.date);
    }
    const VelorInsights::Streaks streaks = VelorInsights::streaks(active, today);
    stats.activeDays = int(streaks.active);
    stats.currentStreak = int(streaks.current);
    stats.longestStreak = int(streaks.longest);
    return stats;
}

QString HistoryStats::wordTotalText() const
{
    const QString grouped = groupedNumberFormatter().string(wordTotal);
    return grouped.isEmpty() ? QString::number(wordTotal) : grouped;
}

int UsageHeatmapLayout::weeks(double width, int maxWeeks, double cell, double spacing)
{
    if (width <= 0)
        return 26;
    // n columns need only n - 1 gaps, so one spacing is added to the width first: width 106, cell
    // 10, spacing 2 gives 108 / 12 = 9 columns.
    const int fit = int((width + spacing) / (cell + spacing));
    return std::min(std::max(fit, 8), maxWeeks);
}

double UsageHeatmapLayout::columnGap(double width, int weeks, double cell, double spacing)
{
    // One column has no gap to spread: keep the least one rather than divide by zero.
    if (weeks <= 1)
        return spacing;
    // Width 190 with 10 columns of 10 leaves 90 for 9 gaps, 10 each. Columns that don't fit keep
    // the minimum spacing and run past the width.
    return std::max(spacing, (width - weeks * cell) / (weeks - 1));
}

namespace {

QDate weekStartOf(QDate day)
{
    // Qt numbers Monday 1 to Sunday 7, so the remainder is the days since Sunday: 3 for a
    // Wednesday, 0 for a Sunday.
    return day.addDays(-(day.dayOfWeek() % 7)); // weeks start on Sunday
}

} // namespace

int UsageHeatmapLayout::weeksSpanning(QDate firstDay, QDate today)
{
    if (!firstDay.isValid() || firstDay > today)
        return 1;
    // Both ends are Sundays, so the division is exact; a Saturday and the Sunday after it span two
    // columns.
    return int(weekStartOf(firstDay).daysTo(weekStartOf(today)) / 7) + 1;
}

UsageHeatmapLayout::Grid UsageHeatmapLayout::grid(int weeks, QDate today, const std::map<QDate, qint64> &usageByDay,
                                                  QDate firstDay)
{
    Grid grid;
    grid.weeks = std::max(weeks, 0);
    const QDate first = weekStartOf(today).addDays(-7LL * (grid.weeks - 1));
    grid.columns.resize(size_t(grid.weeks));
    const DateFormatter monthFormat(L10n::format(QStringLiteral("M月")));
    std::optional<int> lastLabel;
    int previousMonth = 0;
    for (int column = 0; column < grid.weeks; ++column) {
        const QDate weekStart = first.addDays(7LL * column);
        for (int row = 0; row < 7; ++row) {
            const QDate day = weekStart.addDays(row);
            // A skipped day stays empty in its column and can't raise the peak.
            if (day > today || (firstDay.isValid() && day < firstDay))
                continue;
            grid.columns[size_t(column)][size_t(row)] = day;
            const auto found = usageByDay.find(day);
            if (found != usageByDay.end())
                grid.peak = std::max(grid.peak, found->second);
        }
        // The label names the month of the first day the column shows.
        const QDate labelDay = firstDay.isValid() && weekStart < firstDay ? firstDay : weekStart;
        // Counting months across years keeps December and January apart: 2024-12 is 24300, 2025-01
        // is 24301.
        const int month = labelDay.year() * 12 + labelDay.month();
        if (column == 0 || month != previousMonth) {
            // A label less than three columns after the previous one replaces it: with labels due
            // at columns 0 and 2, only the one at 2 stays.
            if (lastLabel && column - *lastLabel < 3)
                grid.monthLabels.erase(*lastLabel);
            grid.monthLabels[column] = monthFormat.format(labelDay.startOfDay());
            lastLabel = column;
        }
        previousMonth = month;
    }
    return grid;
}

int UsageHeatmapLayout::level(qint64 count, qint64 peak)
{
    if (count <= 0 || peak <= 0)
        return 0;
    const double ratio = double(count) / double(peak);
    if (ratio > 0.66)
        return 4;
    if (ratio > 0.33)
        return 3;
    if (ratio > 0.1)
        return 2;
    // A positive count gets at least 1, so a day with little use still differs from an empty one.
    return 1;
}

UsageHeatmapLayout::Tooltip UsageHeatmapLayout::tooltip(QDate day, int column, int row, qint64 count, double width,
                                                              double cell, double spacing, double columnGap)
{
    Tooltip tooltip;
    const DateFormatter dayFormat(L10n::format(QStringLiteral("M月d日")));
    tooltip.text = L10n::format(QStringLiteral("{0} · {1} 字"), {dayFormat.format(day.startOfDay()), count});
    tooltip.width = 13.0 * double(tooltip.text.size()) + 28.0;
    const double centre = column * (cell + columnGap) + cell / 2;
    // The inner maximum keeps the upper bound from going negative, so a tooltip wider than the
    // area starts at 0.
    tooltip.x = std::min(std::max(centre - tooltip.width / 2, 0.0), std::max(0.0, width - tooltip.width));
    const double top = row * (cell + spacing);
    // Rows 0 to 3 put the tooltip 6 below the square, later rows above it with 30 allowed for its
    // height: row 4 with cell 10 and spacing 2 gives 48 - 36 = 12.
    tooltip.y = std::max(0.0, row <= 3 ? top + cell + 6 : top - 30 - 6);
    return tooltip;
}
