// The statistics card's figures and the usage heatmap's geometry, levels, month labels and
// tooltip.

#include "history/HistoryStats.h"
#include "history/UsageHeatmapGrid.h"

#include "fakes/FakeTime.h"

#include "support/L10nScope.h"
#include "support/TestRegistry.h"

#include <QtTest>

// Checks the pure calculations behind the statistics card and the heatmap, then the heatmap view
// object on top of them. HistoryStats::compute and the UsageHeatmapLayout functions receive the
// day and the buckets as arguments, so those tests need no clock; only UsageHeatmapGrid runs under
// a fake one. A slot ending in _data fills the table whose rows Qt Test feeds one by one to the
// slot of the same name. Where month labels or tooltip text are compared, the language scope is
// set up before the call that builds the text.
Q_DECLARE_METATYPE(HistoryDailyBucket)

namespace {

// 2026-03-11 is a Wednesday.
const QDate kToday(2026, 3, 11);

// Offsets are days relative to kToday, negative for the past. Order and repeats are kept and each
// bucket gets the same total, so joining two lists gives one day several buckets.
QList<HistoryDailyBucket> activeOn(const QList<int> &offsets, qint64 total = 10)
{
    QList<HistoryDailyBucket> buckets;
    for (const int offset : offsets)
        buckets.append({kToday.addDays(offset), total});
    return buckets;
}

} // namespace

class HistoryStatsCardTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void streaks_data()
    {
        QTest::addColumn<QList<HistoryDailyBucket>>("buckets");
        QTest::addColumn<int>("activeDays");
        QTest::addColumn<int>("currentStreak");
        QTest::addColumn<int>("longestStreak");
        QTest::newRow("none") << QList<HistoryDailyBucket>() << 0 << 0 << 0;
        QTest::newRow("only zero totals") << activeOn({0, -1}, 0) << 0 << 0 << 0;
        // Offsets 0 to -4 are five days in a row and -10 to -16 are seven, so 12 days are active
        // and the longest streak is not the current one.
        QTest::newRow("five now, seven earlier")
            << activeOn({0, -1, -2, -3, -4, -10, -11, -12, -13, -14, -15, -16}) << 12 << 5 << 7;
        // Today has no bucket yet, but the run of two ending yesterday still counts as current.
        QTest::newRow("yesterday keeps the streak alive") << activeOn({-1, -2}) << 2 << 2 << 2;
        QTest::newRow("two days ago ends it") << activeOn({-2}) << 1 << 0 << 1;
        // The day arrives with totals 0, 5 and 7. It must count once, neither lost to the zero
        // bucket nor counted again for the second positive one.
        QTest::newRow("one day twice") << (activeOn({0}, 0) + activeOn({0}, 5) + activeOn({0}, 7)) << 1 << 1 << 1;
        QTest::newRow("future day ignored") << activeOn({1, 0}) << 1 << 1 << 1;
        QTest::newRow("apart days") << activeOn({0, -2, -4}) << 3 << 1 << 1;
        // Only the half year counts: the 182nd day back and earlier days do not.
        QTest::newRow("beyond the half year") << activeOn({0, -181, -182, -183, -184, -300}) << 2 << 1 << 1;
    }

    void streaks()
    {
        QFETCH(QList<HistoryDailyBucket>, buckets);
        QFETCH(int, activeDays);
        QFETCH(int, currentStreak);
        QFETCH(int, longestStreak);
        const HistoryStats stats = HistoryStats::compute(buckets, kToday);
        QCOMPARE(stats.activeDays, activeDays);
        QCOMPARE(stats.currentStreak, currentStreak);
        QCOMPARE(stats.longestStreak, longestStreak);
    }

    void wordTotalCoversHalfAYear()
    {
        // Today and the 181 days before it count; the 182nd day back and the future do not.
        QList<HistoryDailyBucket> buckets{{kToday, 12000}, {kToday.addDays(-181), 345}, {kToday.addDays(-182), 99},
                                             {kToday.addDays(1), 7}, {kToday.addDays(-365), 1000}};
        const HistoryStats stats = HistoryStats::compute(buckets, kToday);
        // 12000 + 345 = 12345; the 99, 7 and 1000 lie outside the window, and any one of them
        // would change the sum.
        QCOMPARE(stats.wordTotal, qint64(12345));
        QCOMPARE(stats.wordTotalText(), QStringLiteral("12,345"));
        QCOMPARE(HistoryStats::compute({}, kToday).wordTotalText(), QStringLiteral("0"));
        // The heatmap still gets every day, a later bucket of a day replacing an earlier one.
        QCOMPARE(stats.usageByDay.size(), size_t(5));
        QCOMPARE(HistoryStats::compute(activeOn({0}, 3) + activeOn({0}, 8), kToday).usageByDay.at(kToday), qint64(8));
    }

    void weeks_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("maxWeeks");
        QTest::addColumn<int>("weeks");
        QTest::addColumn<double>("gap");
        // A width of 0 gives 26 columns rather than none, and the gap stays at the spacing of 3.
        QTest::newRow("first layout pass") << 0.0 << 53 << 26 << 3.0;
        // 53 cells of 13 and 52 gaps of 3 take 689 + 156 = 845.
        QTest::newRow("exact fit") << 845.0 << 53 << 53 << 3.0;
        // 25 columns need 397 and 26 would need 413. The width left beside the cells is spread
        // over the gaps: (400 - 25 × 13) / 24 = 3.125.
        QTest::newRow("spread") << 400.0 << 53 << 25 << 3.125;
        // Only 3 columns fit in 50, but 8 is the lower limit. Eight cells alone take 104, so the
        // gap stays at 3 and the grid is wider than the space.
        QTest::newRow("too narrow") << 50.0 << 53 << 8 << 3.0;
        QTest::newRow("very wide") << 2000.0 << 53 << 53 << (2000.0 - 53 * 13) / 52;
        QTest::newRow("maxWeeks under 8 wins") << 400.0 << 5 << 5 << (400.0 - 65) / 4;
        // With one column there is no gap to share the rest of the width, and dividing by columns
        // - 1 would divide by zero.
        QTest::newRow("one column keeps the spacing") << 400.0 << 1 << 1 << 3.0;
    }

    void weeks()
    {
        QFETCH(double, width);
        QFETCH(int, maxWeeks);
        QFETCH(int, weeks);
        QFETCH(double, gap);
        const int n = UsageHeatmapLayout::weeks(width, maxWeeks, 13, 3);
        QCOMPARE(n, weeks);
        // The gap is worked out from the column count just returned, so the two functions are
        // checked as a pair.
        QCOMPARE(UsageHeatmapLayout::columnGap(width, n, 13, 3), gap);
    }

    void gridEndsWithThisWeek()
    {
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        const UsageHeatmapLayout::Grid grid =
            UsageHeatmapLayout::grid(53, kToday, {{kToday, 40}, {kToday.addDays(-1), 10}, {kToday.addDays(2), 999}});
        QCOMPARE(int(grid.columns.size()), 53);
        const auto &last = grid.columns.back();
        QCOMPARE(last[0], std::optional(QDate(2026, 3, 8))); // Sunday
        QCOMPARE(last[3], std::optional(kToday));            // Wednesday
        // Thursday to Saturday are still to come: their cells exist but hold no date.
        QVERIFY(!last[4] && !last[5] && !last[6]);
        QCOMPARE(grid.columns.front()[0], std::optional(QDate(2026, 3, 8).addDays(-7 * 52)));
        QCOMPARE(grid.peak, qint64(40)); // the future day is not shown and does not count
    }

    // What the caption "近半年" names, the grid shows: today and the 181 days before it, in the
    // weeks they take, and nothing earlier.
    void heatmapSpansTheHalfYear_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("weeks");
        QTest::addColumn<QString>("firstLabel");
        // 2026-03-11 (Wednesday): the first day 2025-09-11 is a Thursday of the week of Sunday
        // 2025-09-07, 26 weeks before this one.
        QTest::newRow("Wednesday") << kToday << 27 << "9月";
        // 2026-03-14 (Saturday): the first day 2025-09-14 is a Sunday, 26 columns hold the span.
        QTest::newRow("Saturday") << QDate(2026, 3, 14) << 26 << "9月";
        // 2026-03-01 (Sunday): the first day 2025-09-01 is a Monday.
        QTest::newRow("Sunday") << QDate(2026, 3, 1) << 27 << "9月";
    }

    void heatmapSpansTheHalfYear()
    {
        QFETCH(QDate, today);
        QFETCH(int, weeks);
        QFETCH(QString, firstLabel);
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        // Today is itself one of the window's days, hence one less than its length.
        const QDate firstDay = today.addDays(-(HistoryStats::kWindowDays - 1));
        QCOMPARE(UsageHeatmapLayout::weeksSpanning(firstDay, today), weeks);
        // The two totals outside the span are far above 5, so either one leaking in would show in
        // the peak. For the Wednesday and Sunday rows the day before the span shares the first
        // column's week, so days must be cut off within a column, not just by whole weeks.
        const std::map<QDate, qint64> usage{{today, 5}, {firstDay, 3}, {firstDay.addDays(-1), 900}, {today.addDays(-300), 800}};
        const UsageHeatmapLayout::Grid grid = UsageHeatmapLayout::grid(weeks, today, usage, firstDay);
        QList<QDate> shown;
        // Columns run from oldest to newest and each from Sunday to Saturday, so the flattened
        // list is in date order; the first and last checks below rely on that.
        for (const auto &column : grid.columns) {
            for (const std::optional<QDate> &day : column) {
                if (day)
                    shown << *day;
            }
        }
        QCOMPARE(shown.size(), HistoryStats::kWindowDays);
        QCOMPARE(shown.first(), firstDay);
        QCOMPARE(shown.last(), today);
        // The days before the span neither show nor set the scale.
        QCOMPARE(grid.peak, qint64(5));
        // In the Sunday row, column 0 belongs to the week of 2025-08-31, a day outside the span.
        // The label must follow the first day shown, September 1, and not the start of the week.
        QCOMPARE(grid.monthLabels.begin()->first, 0);
        QCOMPARE(grid.monthLabels.begin()->second, firstLabel);
    }

    // The view's grid: however wide, no more columns than the span takes; narrower, the latest
    // weeks that fit.
    void heatmapGridFollowsItsSpan_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("spanDays");
        QTest::addColumn<int>("weeks");
        QTest::addColumn<int>("days");
        QTest::newRow("wide, half a year") << 1200.0 << 182 << 27 << 182;
        // A span of 0 sets no limit, so the grid grows to 53 weeks; the last one lacks Thursday to
        // Saturday.
        QTest::newRow("wide, no span") << 1200.0 << 0 << 53 << 53 * 7 - 3;
        // 17 full weeks and Sunday to Wednesday of this one; the span's older weeks are dropped.
        QTest::newRow("narrow, half a year") << 300.0 << 182 << 18 << 17 * 7 + 4;
    }

    void heatmapGridFollowsItsSpan()
    {
        QFETCH(double, width);
        QFETCH(int, spanDays);
        QFETCH(int, weeks);
        QFETCH(int, days);
        FakeTimeScope time;
        // The grid is given no date and takes today from this clock. Noon local time keeps it well
        // inside kToday.
        time.clock.setWallMs(QDateTime(kToday, QTime(12, 0)).toMSecsSinceEpoch());
        UsageHeatmapGrid grid;
        // The property is set by name: a misspelt one would compile and merely create a dynamic
        // property, leaving the span unset.
        grid.setProperty("spanDays", spanDays);
        grid.setAvailableWidth(width);
        QCOMPARE(grid.weeks(), weeks);
        QCOMPARE(grid.days().size(), days);
        QCOMPARE(grid.days().last().toMap().value(QStringLiteral("date")).toString(), kToday.toString(Qt::ISODate));
    }

    void levels_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<qint64>("peak");
        QTest::addColumn<int>("level");
        QTest::newRow("peak") << qint64(100) << qint64(100) << 4;
        QTest::newRow("just above 0.66") << qint64(67) << qint64(100) << 4;
        // The bounds are exclusive: a share exactly on 0.66, 0.33 or 0.1 gets the level below it.
        QTest::newRow("exactly 0.66") << qint64(66) << qint64(100) << 3;
        QTest::newRow("exactly 0.33") << qint64(33) << qint64(100) << 2;
        QTest::newRow("just above 0.1") << qint64(11) << qint64(100) << 2;
        QTest::newRow("exactly 0.1") << qint64(10) << qint64(100) << 1;
        QTest::newRow("zero") << qint64(0) << qint64(100) << 0;
        // A peak of 0 must give level 0 without a division by it.
        QTest::newRow("all zero") << qint64(0) << qint64(0) << 0;
    }

    void levels()
    {
        QFETCH(qint64, count);
        QFETCH(qint64, peak);
        QFETCH(int, level);
        QCOMPARE(UsageHeatmapLayout::level(count, peak), level);
    }

    void monthLabelsStayThreeColumnsApart()
    {
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        // Week starts of the columns with today 2026-03-11 and 6 weeks: Feb 1, 8, 15, 22, Mar 1, 8.
        auto grid = UsageHeatmapLayout::grid(6, kToday, {});
        QCOMPARE(grid.monthLabels, (std::map<int, QString>{{0, QStringLiteral("2月")}, {4, QStringLiteral("3月")}}));
        // 2026-05-06: columns start Apr 19, Apr 26, May 3: April shows in two columns only and
        // yields to May.
        grid = UsageHeatmapLayout::grid(3, QDate(2026, 5, 6), {});
        // The week of Apr 26 also holds May 1 and 2, yet May's label sits on column 2, because a
        // column counts for the month of its first day.
        QCOMPARE(grid.monthLabels, (std::map<int, QString>{{2, QStringLiteral("5月")}}));
    }

    void tooltip_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("row");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        // Text "3月5日 · 1234 字" is 13 characters: width 13 × 13 + 28 = 197.
        QTest::newRow("left edge, top half") << 0 << 0 << 0.0 << 19.0;
        // Centred on its cell, the box would start at 52 × 16 + 6.5 - 98.5 = 740 and end at 937,
        // so it is pushed back to end at 845. The left edge row is held at 0 in the same way,
        // instead of -92.
        QTest::newRow("right edge, bottom half") << 52 << 6 << 845.0 - 197 << 6 * 16.0 - 36;
        // Centred: the cell's middle is 26 × 16 + 6.5 and half the width is 98.5, so x is 324.
        // Rows 0 to 3 put the box 19 below the cell's top, rows 4 to 6 put it 36 above.
        QTest::newRow("middle, Wednesday below") << 26 << 3 << 26 * 16.0 + 6.5 - 98.5 << 3 * 16.0 + 19;
        QTest::newRow("middle, Thursday above") << 26 << 4 << 26 * 16.0 + 6.5 - 98.5 << 4 * 16.0 - 36;
    }

    void tooltip()
    {
        QFETCH(int, column);
        QFETCH(int, row);
        QFETCH(double, x);
        QFETCH(double, y);
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        // The date is the same for every row of the table and is not derived from column and row,
        // so text and width stay fixed and only the position varies.
        const auto tip = UsageHeatmapLayout::tooltip(QDate(2026, 3, 5), column, row, 1234, 845, 13, 3, 3);
        QCOMPARE(tip.text, QStringLiteral("3月5日 · 1234 字"));
        QCOMPARE(tip.width, 197.0);
        QCOMPARE(tip.x, x);
        QCOMPARE(tip.y, y);
    }

    void tooltipInEnglish()
    {
        TestHelpers::L10nScope english(AppLanguage::english);
        const auto tip = UsageHeatmapLayout::tooltip(QDate(2026, 3, 5), 0, 0, 1234, 845, 13, 3, 3);
        QCOMPARE(tip.text, QStringLiteral("Mar 5 · 1234 characters"));
    }
};

// The class with Q_OBJECT is declared in this .cpp, so its generated moc code has to be included
// below it.
VELOR_TEST(HistoryStatsCardTest)
#include "HistoryStatsCardTest.moc"
