// The insights card's pure rules: the duration text, the headline sentences and their text, the
// streaks (checked against Python's zoneinfo in two time zones), the figure runs, the heatmap's
// columns, levels and month marks, and the sheet's day counts.

#include "app/DateText.h"
#include "history/HistoryStore.h"
#include "window/InsightsCard.h"
#include "window/InsightsShareSheet.h"
#include "window/VelorInsights.h"

#include "support/L10nScope.h"
#include "support/TestRegistry.h"
#include "support/TimeZoneScope.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>


using VelorInsights::Sentence;
using Kind = VelorInsights::Sentence::Kind;

namespace {

// Local moments (days back from today, hour, minute) in a zone, and the streaks of their days, as
// Python's zoneinfo works them out.
const char *kStreaksReference = R"PY(
import sys, json, datetime, zoneinfo
tz = zoneinfo.ZoneInfo(sys.argv[1])
now = int(sys.argv[2]) / 1000
moments = json.loads(sys.argv[3])
today = datetime.datetime.fromtimestamp(now, tz).date()
ms, days = [], set()
for back, h, m in moments:
    d = today - datetime.timedelta(days=back)
    t = datetime.datetime(d.year, d.month, d.day, h, m, tzinfo=tz)
    ms.append(int(t.timestamp() * 1000))
    days.add(datetime.datetime.fromtimestamp(t.timestamp(), tz).date())
one = datetime.timedelta(days=1)
start = today - 181 * one
D = {d for d in days if start <= d <= today}
run = longest = 0
d = start
while d <= today:
    run = run + 1 if d in D else 0
    longest = max(longest, run)
    d += one
cur, c = 0, (today if today in D else today - one)
while c in D:
    cur += 1
    c -= one
print(json.dumps({"ms": ms, "active": len(D), "current": cur, "longest": longest}))
)PY";

using Moments = QList<QList<int>>; // (days back, hour, minute)

} // namespace

// The rules are called directly, with no window: each table pairs inputs with the exact result.
// Texts depend on the interface language and streaks on the time zone, so those tests set a scope
// first. The streaks are checked twice, against the table and against a Python process.
class InsightsTablesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void durationText_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        // A negative duration is neither clamped nor turned into minutes: it keeps its sign and
        // the seconds unit.
        QTest::newRow("negative stays negative") << qint64(-5) << QStringLiteral("-5 秒");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("0 秒");
        QTest::newRow("59 s") << qint64(59) << QStringLiteral("59 秒");
        QTest::newRow("60 s") << qint64(60) << QStringLiteral("1 分");
        // Minutes are rounded down: 3599 s is 59 minutes and 59 seconds, and the seconds are
        // dropped.
        QTest::newRow("3599 s") << qint64(3599) << QStringLiteral("59 分");
        // A part that is zero is left out, so a full hour has no "0 分" behind it; 3660 s, one
        // minute more, shows both parts.
        QTest::newRow("3600 s") << qint64(3600) << QStringLiteral("1 小时");
        QTest::newRow("3660 s") << qint64(3660) << QStringLiteral("1 小时 1 分");
        QTest::newRow("7200 s") << qint64(7200) << QStringLiteral("2 小时");
        // 11400 = 3 × 3600 + 600, so 3 hours and 10 minutes.
        QTest::newRow("11400 s") << qint64(11400) << QStringLiteral("3 小时 10 分");
    }
    void durationText()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        // The units are translated, so the expected texts hold in simplified Chinese only.
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        QCOMPARE(VelorInsights::durationText(seconds), text);
    }

    // A count of -1 in this table stands for a sentence that has no count, as the fallback has.
    void sentences_data()
    {
        QTest::addColumn<qint64>("savedSeconds");
        QTest::addColumn<qint64>("chars");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QList<qint64>>("counts");
        QTest::newRow("no statistics") << qint64(0) << qint64(0) << QStringList{"fallback"} << QList<qint64>{-1};
        // Both values are one below the smallest that earns a sentence; the next two rows raise
        // each of them by one.
        QTest::newRow("479 s and 119 characters") << qint64(479) << qint64(119) << QStringList{"fallback"} << QList<qint64>{-1};
        QTest::newRow("480 s") << qint64(480) << qint64(0) << QStringList{"song"} << QList<qint64>{2};
        QTest::newRow("120 characters") << qint64(0) << qint64(120) << QStringList{"post"} << QList<qint64>{2};
        // Time and words each give one sentence, the time's first: 190 minutes make 4 episodes and
        // 45,000 characters make 22 articles.
        QTest::newRow("both") << qint64(11400) << qint64(45000) << QStringList{"episode", "article"} << QList<qint64>{4, 22};
        // The next row counts 120 films in 14400 minutes, 120 minutes apiece. 239 minutes hold
        // only one whole film, so the sentence turns to episodes, 5 of them.
        QTest::newRow("239 minutes: episodes, not one film") << qint64(239 * 60) << qint64(0) << QStringList{"episode"}
                                                             << QList<qint64>{5};
        QTest::newRow("14400 minutes") << qint64(14400 * 60) << qint64(0) << QStringList{"movie"} << QList<qint64>{120};
        QTest::newRow("negative both") << qint64(-600) << qint64(-500) << QStringList{"fallback"} << QList<qint64>{-1};
        // A negative time only loses the time sentence; the characters still earn theirs, and the
        // fallback stays away.
        QTest::newRow("negative time, words") << qint64(-600) << qint64(100000) << QStringList{"novel"} << QList<qint64>{2};
    }
    void sentences()
    {
        QFETCH(qint64, savedSeconds);
        QFETCH(qint64, chars);
        QFETCH(QStringList, ids);
        QFETCH(QList<qint64>, counts);
        const QList<Sentence> list = VelorInsights::sentences(savedSeconds, chars);
        QStringList gotIds;
        QList<qint64> gotCounts;
        for (const Sentence &sentence : list) {
            gotIds.append(sentence.id);
            gotCounts.append(sentence.count.value_or(-1));
            // The expected kind is worked out from the id. An id not named here is taken for a
            // words sentence, so a new time sentence has to be added to this list.
            QCOMPARE(sentence.kind, sentence.id == QLatin1String("fallback") ? Kind::fallback
                                    : (sentence.id == QLatin1String("movie") || sentence.id == QLatin1String("episode")
                                       || sentence.id == QLatin1String("run") || sentence.id == QLatin1String("song"))
                                        ? Kind::time
                                        : Kind::words);
        }
        // Comparing whole lists checks the order and the number of sentences too, not just that
        // each one is present.
        QCOMPARE(gotIds, ids);
        QCOMPARE(gotCounts, counts);
    }

    void sentenceTexts()
    {
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        // Index 0 is the time sentence and index 1 the words sentence, the order the "both" row
        // above fixes.
        const QList<Sentence> both = VelorInsights::sentences(11400, 45000);
        QCOMPARE(VelorInsights::sentenceText(both[0], 11400, 45000), QStringLiteral("省下的 3 小时 10 分，够追 4 集剧。"));
        QCOMPARE(VelorInsights::sentenceText(both[1], 11400, 45000), QStringLiteral("说出的 45,000 字，差不多是 22 篇公众号文章。"));
        // Without statistics the list is not empty: it holds the fallback, whose text quotes the
        // character count, here 0.
        const QList<Sentence> none = VelorInsights::sentences(0, 0);
        QCOMPARE(VelorInsights::sentenceText(none[0], 0, 0), QStringLiteral("从第一句开始，你已经说出 0 字。"));
        // From here to the end of the test English lies over the Chinese scope; the two end in
        // reverse order. 480 s reads as 8 min.
        TestHelpers::L10nScope english(AppLanguage::english);
        QCOMPARE(VelorInsights::sentenceText(VelorInsights::sentences(480, 0)[0], 480, 0),
                 QStringLiteral("The 8 min I saved, enough to hear 2 songs."));
    }

    // Each expected triple is active days, current streak, longest streak. The same cases run in
    // both zones, so their results may not depend on the zone.
    void streaksAgainstZoneinfo_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<Moments>("moments");
        QTest::addColumn<VelorInsights::Streaks>("expected");
        // The window is today and the 181 days before it: of 182, 181 and 180 days back and
        // tomorrow (-1), only 181 and 180 count, giving {2, 0, 2}. A current streak may end
        // yesterday, so one day back gives 1 but two days back gives 0. In the last case days 3 to
        // 6 form the longest run, 4, while today stands alone, so the current streak is 1.
        const struct {
            const char *name;
            Moments moments;
            VelorInsights::Streaks expected;
        } cases[] = {
            {"none", {}, {0, 0, 0}},
            {"only today", {{0, 9, 0}}, {1, 1, 1}},
            {"only yesterday", {{1, 23, 30}}, {1, 1, 1}},
            {"only the day before yesterday", {{2, 0, 30}}, {1, 0, 1}},
            {"outside the window", {{182, 12, 0}, {-1, 12, 0}, {181, 12, 0}, {180, 0, 30}}, {2, 0, 2}},
            {"two times in one day", {{1, 0, 30}, {1, 23, 30}, {0, 12, 0}}, {2, 2, 2}},
            {"a run across the clock change", {{3, 12, 0}, {4, 23, 30}, {5, 0, 30}, {6, 12, 0}, {0, 8, 0}}, {5, 1, 4}},
        };
        for (const QByteArray &zone : {QByteArrayLiteral("Europe/Berlin"), QByteArrayLiteral("America/Sao_Paulo")}) {
            for (const auto &row : cases)
                QTest::addRow("%s, %s", zone.constData(), row.name) << zone << row.moments << row.expected;
        }
    }
    // Python turns the local moments into milliseconds and counts their streaks; the same
    // milliseconds then go to streaks(). Both sides thus judge identical instants, and a
    // difference can only come from how days are assigned and counted. The fixed "now", 21:15 UTC,
    // is 22:15 in Berlin and 18:15 in São Paulo, the 28th in both.
    void streaksAgainstZoneinfo()
    {
        QFETCH(QByteArray, zone);
        QFETCH(Moments, moments);
        QFETCH(VelorInsights::Streaks, expected);
        // Set before LocalDays is built and kept to the end of the test; Python is told its zone
        // by argument instead.
        const TestHelpers::TimeZoneScope scope(zone);
        // Three days after Berlin's clocks went back.
        const qint64 nowMs = QDateTime(QDate(2026, 10, 28), QTime(21, 15), Qt::UTC).toMSecsSinceEpoch();
        QJsonArray wire;
        for (const QList<int> &moment : moments)
            wire.append(QJsonArray{moment[0], moment[1], moment[2]});
        QProcess python;
        python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(kStreaksReference), QString::fromLatin1(zone),
                                                 QString::number(nowMs), QString::fromUtf8(QJsonDocument(wire).toJson())});
        // False on a timeout and also when python3 cannot be started, so a machine without it
        // fails this test and does not skip it.
        QVERIFY(python.waitForFinished(60'000));
        // Checked before the output is read: after a Python error there would be no JSON, and
        // missing values would read as 0, which the "none" case expects.
        QCOMPARE(python.exitCode(), 0);
        const QJsonObject reference = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
        // Milliseconds since 1970 fit a double exactly, so nothing is rounded on the way.
        QList<double> activeMs;
        for (const QJsonValue &ms : reference.value(QStringLiteral("ms")).toArray())
            activeMs.append(ms.toDouble());
        const LocalDays calendar;
        const VelorInsights::Streaks got = VelorInsights::streaks(activeMs, double(nowMs), calendar);
        const VelorInsights::Streaks python3{reference.value(QStringLiteral("active")).toInteger(),
                                             reference.value(QStringLiteral("current")).toInteger(),
                                             reference.value(QStringLiteral("longest")).toInteger()};
        // The first comparison guards against wrong calendar work, the second against a reference
        // script that shares the same mistake.
        QCOMPARE(got, python3);
        QCOMPARE(got, expected);
    }

    // 175 days are 25 weeks. The last of the 26 columns starts the week that holds today, so the
    // first starts 25 weeks earlier: 4 May 2026 with Monday first, 3 May with Sunday first.
    void heatmapColumnsStartOnTheFirstWeekday_data()
    {
        QTest::addColumn<int>("firstDay");
        QTest::addColumn<QDate>("firstColumn");
        // Wednesday 28 October 2026.
        QTest::newRow("Monday first") << int(Qt::Monday) << QDate(2026, 10, 26).addDays(-175);
        QTest::newRow("Sunday first") << int(Qt::Sunday) << QDate(2026, 10, 25).addDays(-175);
    }
    void heatmapColumnsStartOnTheFirstWeekday()
    {
        QFETCH(int, firstDay);
        QFETCH(QDate, firstColumn);
        const QDate today(2026, 10, 28);
        const QList<QDate> columns = InsightsCard::heatmapColumns(today, Qt::DayOfWeek(firstDay));
        QCOMPARE(columns.size(), 26);
        QCOMPARE(columns.first(), firstColumn);
        QCOMPARE(columns.first().dayOfWeek(), firstDay);
        // Today falls within the last column's seven days, its first day included, so no column
        // lies wholly in the future.
        QVERIFY(columns.last() <= today && columns.last().addDays(7) > today);
        for (int c = 1; c < columns.size(); ++c)
            QCOMPARE(columns[c - 1].daysTo(columns[c]), 7);
    }

    // The parts joined give the text back, spaces included. A comma or a point belongs to a number
    // when it stands between digits, as in "1,234,567" and "1.5"; a comma before the first digit
    // is plain text.
    void runs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<QList<bool>>("numbers");
        QTest::newRow("grouped characters") << QStringLiteral("1,234,567 字") << QStringList{"1,234,567", " 字"}
                                            << QList<bool>{true, false};
        QTest::newRow("leading comma") << QStringLiteral(",5") << QStringList{",", "5"} << QList<bool>{false, true};
        QTest::newRow("hours and minutes") << QStringLiteral("3 小时 10 分") << QStringList{"3", " 小时 ", "10", " 分"}
                                           << QList<bool>{true, false, true, false};
        QTest::newRow("decimal point, trailing dot") << QStringLiteral("1.5 km.") << QStringList{"1.5", " km."}
                                                     << QList<bool>{true, false};
    }
    void runs()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, parts);
        QFETCH(QList<bool>, numbers);
        QStringList gotParts;
        QList<bool> gotNumbers;
        for (const InsightsCard::ValueRun &run : InsightsCard::runs(text)) {
            gotParts.append(run.text);
            gotNumbers.append(run.number);
        }
        QCOMPARE(gotParts, parts);
        QCOMPARE(gotNumbers, numbers);
    }

    // The text splits into "我的", " Velor\r\n" and "好": the space before the Latin word and the
    // line break after it stay in the word's run, with no runs of their own.
    void mixedFontRunsAndBreaks()
    {
        const QList<InsightsCard::TextRun> runs = InsightsCard::mixedFontRuns(QStringLiteral("我的 Velor\r\n好"));
        QCOMPARE(runs.size(), 3);
        QCOMPARE(runs[1], (InsightsCard::TextRun{QStringLiteral(" Velor\r\n"), true}));
        // Only the first comma gets a break, and the comma stays on the upper line. After the
        // English comma the break takes the place of the space, so the second line does not start
        // with a blank.
        QCOMPARE(InsightsCard::sentenceWithBreak(QStringLiteral("甲，乙，丙")), QStringLiteral("甲，\n乙，丙"));
        QCOMPARE(InsightsCard::sentenceWithBreak(QStringLiteral("The 8 min I saved, enough, really")),
                 QStringLiteral("The 8 min I saved,\nenough, really"));
        QCOMPARE(InsightsCard::sentenceWithBreak(QStringLiteral("no comma here")), QStringLiteral("no comma here"));
    }

    // A month is marked at the first column whose date falls in it. From 2 March, column 4 is 30
    // March and column 5 is 6 April, so April stands at 5. From 27 March, column 1 is 3 April.
    void monthMarks_data()
    {
        QTest::addColumn<QDate>("firstColumn");
        QTest::addColumn<QList<int>>("columns");
        QTest::addColumn<QStringList>("labels");
        // Column 0 on the 2nd: March is labelled there; April at its first week (col 5), May (col 9) …
        QTest::newRow("starts on the 2nd") << QDate(2026, 3, 2) << QList<int>{0, 5, 9, 13, 18, 22}
                                           << QStringList{"Mar", "Apr", "May", "Jun", "Jul", "Aug"};
        // Column 0 on the 27th: March is not labelled; April is, at column 1.
        QTest::newRow("starts on the 27th") << QDate(2026, 3, 27) << QList<int>{1, 5, 10, 14, 19, 23}
                                            << QStringList{"Apr", "May", "Jun", "Jul", "Aug", "Sep"};
    }
    void monthMarks()
    {
        QFETCH(QDate, firstColumn);
        QFETCH(QList<int>, columns);
        QFETCH(QStringList, labels);
        QList<QDate> weeks;
        // 26 weekly dates, the same shape as heatmapColumns() returns.
        for (int k = 0; k < 26; ++k)
            weeks.append(firstColumn.addDays(7 * k));
        QList<int> gotColumns;
        QStringList gotLabels;
        for (const InsightsCard::MonthMark &mark : InsightsCard::monthMarks(weeks, QStringLiteral("en"))) {
            gotColumns.append(mark.column);
            gotLabels.append(mark.label);
        }
        QCOMPARE(gotColumns, columns);
        QCOMPARE(gotLabels, labels);
        // A label fewer than 3 columns after the previous one is dropped.
        const QList<QDate> close{QDate(2026, 3, 23), QDate(2026, 3, 30), QDate(2026, 4, 6), QDate(2026, 4, 13), QDate(2026, 5, 4)};
        // April begins at column 2 and May at column 4. That is only two columns on, so May is
        // dropped and April is the one mark left.
        const QList<InsightsCard::MonthMark> marks = InsightsCard::monthMarks(close, QStringLiteral("en"));
        QCOMPARE(marks.size(), 1);
        QCOMPARE(marks[0].column, 2);
    }

    // The share of the maximum picks one of a few fixed steps: 1/20 = 0.05 gives 0.22, 3/20 = 0.15
    // gives 0.38, 7/20 = 0.35 gives 0.62 and a full share 0.92. Zero and negative counts get 0.06,
    // so an empty day is still faintly drawn.
    void cellLevels_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<qint64>("maxCount");
        QTest::addColumn<double>("opacity");
        QTest::newRow("1 of 1") << qint64(1) << qint64(1) << 0.92;
        QTest::newRow("1 of 20") << qint64(1) << qint64(20) << 0.22;
        QTest::newRow("3 of 20") << qint64(3) << qint64(20) << 0.38;
        QTest::newRow("7 of 20") << qint64(7) << qint64(20) << 0.62;
        QTest::newRow("none") << qint64(0) << qint64(20) << 0.06;
        QTest::newRow("negative") << qint64(-3) << qint64(1) << 0.06;
    }
    void cellLevels()
    {
        QFETCH(qint64, count);
        QFETCH(qint64, maxCount);
        QFETCH(double, opacity);
        QCOMPARE(InsightsCard::cellOpacity(count, maxCount), opacity);
        const QColor colour = InsightsCard::cellColor(count, maxCount);
        // The level shows in the alpha alone: red, green and blue stay those of the ink, and the
        // mask leaves alpha out of the comparison.
        QCOMPARE(colour.rgb() & 0xFFFFFF, InsightsCard::inkColor().rgb() & 0xFFFFFF);
        // QColor stores alpha as an integer, so the value read back is slightly off and needs a
        // tolerance.
        QVERIFY(qAbs(colour.alphaF() - opacity) < 0.01);
    }
    // An empty map gives 1 and not 0, so the maximum can serve as a divisor. The day in 2020 lies
    // far outside the 26 columns shown in 2026, yet its 40 still sets the scale.
    void maxCountOverTheWholeMap()
    {
        QCOMPARE(InsightsCard::maxCount({}), 1);
        QCOMPARE(InsightsCard::maxCount({{QDate(2026, 1, 1), 1}}), 1);
        QCOMPARE(InsightsCard::maxCount({{QDate(2020, 1, 1), 40}, {QDate(2026, 1, 1), 3}}), 40);
    }

    // Entries for the same day are added up: 3 + 4 = 7 for 27 October. Text that is no date, and a
    // day that does not exist such as 30 February, is dropped without disturbing the rest. A day
    // with a count of 0 keeps its entry.
    void dayCountsFromServer()
    {
        const QList<DailyUsageBucket> server{{QStringLiteral("2026-10-27"), 3},  {QStringLiteral("not a date"), 9},
                                             {QStringLiteral("2026-10-27"), 4},  {QStringLiteral("2026-02-30"), 5},
                                             {QStringLiteral("2026-10-28"), 0}};
        const std::map<QDate, qint64> counts = InsightsShareSheet::dayCounts(server);
        const std::map<QDate, qint64> expected{{QDate(2026, 10, 27), 7}, {QDate(2026, 10, 28), 0}};
        QCOMPARE(counts, expected);
        // Local buckets carry real dates, so nothing is parsed; repeated days are summed in the
        // same way, 2 + 5 = 7, and the input's order does not matter.
        const QList<HistoryDailyBucket> local{{QDate(2026, 10, 27), 2}, {QDate(2026, 10, 27), 5}, {QDate(2026, 10, 26), 1}};
        const std::map<QDate, qint64> fromLocal{{QDate(2026, 10, 26), 1}, {QDate(2026, 10, 27), 7}};
        QCOMPARE(InsightsShareSheet::dayCounts(local), fromLocal);
    }
};

// The include on the next line brings in the class's meta-object code, through which QtTest finds
// the slots and their _data partners by name.
VELOR_TEST(InsightsTablesTest)
#include "InsightsTablesTest.moc"
