#pragma once

#include "history/HistoryStore.h"
#include "window/VelorInsights.h"

#include <QDate>
#include <array>
#include <QList>
#include <QPointF>
#include <QString>

#include <map>
#include <optional>
#include <vector>

// The figures of the history page's statistics card, from the per-day usage totals.
struct HistoryStats {
    // The days the figures count: today and the 181 days before it (the card's "近半年"), the
    // same window as the streaks of the insights card, so the two never disagree.
    static constexpr int kWindowDays = VelorInsights::kStreakWindowDays;

    std::map<QDate, qint64> usageByDay; // a later bucket of a day replaces an earlier one
    int activeDays = 0;
    int currentStreak = 0; // alive through the end of the day after the last active day
    int longestStreak = 0;
    qint64 wordTotal = 0;

    // Only the buckets of the last kWindowDays days count; zero-total buckets never count toward
    // the days and streaks, and several buckets of one day count as one day. The heatmap's
    // usageByDay keeps every bucket.
    [[nodiscard]] static HistoryStats compute(const QList<HistoryDailyBucket> &buckets, QDate today);
    // The word total grouped with "," (12,345).
    [[nodiscard]] QString wordTotalText() const;
};

// The usage heatmap's geometry and colouring: one column per week (Sunday first, the last column
// the current week), one row per weekday, month labels under the grid, and the tooltip of a day.
class UsageHeatmapLayout {
public:
    struct Grid {
        int weeks = 0;
        double columnGap = 0;
        std::vector<std::array<std::optional<QDate>, 7>> columns; // none: a day after today
        qint64 peak = 0;
        std::map<int, QString> monthLabels; // column → label
    };
    struct Tooltip {
        QString text;
        double x = 0;
        double y = 0;
        double width = 0;
    };

    // 26 for a width of 0 or less; otherwise as many columns as fit, at least 8, at most maxWeeks
    // (the lower bound first, so a maxWeeks under 8 wins).
    [[nodiscard]] static int weeks(double width, int maxWeeks, double cell, double spacing);
    // The gap between columns: they spread to fill the width, never closer than `spacing`.
    [[nodiscard]] static double columnGap(double width, int weeks, double cell, double spacing);
    // The columns from the week of `firstDay` to the week of `today`: what it takes to show every
    // day of that span.
    [[nodiscard]] static int weeksSpanning(QDate firstDay, QDate today);
    // The grid for `weeks` columns ending with the week of `today`; labels in the interface language.
    // Days before a valid `firstDay` are left out as the days after today are, and a column's label
    // names the month of its first day shown.
    [[nodiscard]] static Grid grid(int weeks, QDate today, const std::map<QDate, qint64> &usageByDay,
                                   QDate firstDay = {});
    // 0 … 4 from the ratio to the peak (> 0.66, > 0.33, > 0.1).
    [[nodiscard]] static int level(qint64 count, qint64 peak);
    // "3月5日 · 1234 字", placed over the hovered square and kept inside `width`.
    [[nodiscard]] static Tooltip tooltip(QDate day, int column, int row, qint64 count, double width, double cell,
                                         double spacing, double columnGap);
};
