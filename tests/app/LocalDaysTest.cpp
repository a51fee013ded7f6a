// Local calendar days from ICU's calendar agree with the C library's local time, across both
// daylight-saving changes of a zone that has them (23- and 25-hour days).

#include "app/DateText.h"

#include "support/TestRegistry.h"
#include "support/TimeZoneScope.h"

#include <QtTest>

#include <memory>

// Walks through stretches of days in one fixed zone and asks LocalDays which day each instant
// falls in. The date and bounds must match those Qt computes from the process's local time, so the
// zone scope has to be in place before any row runs. Days are half-open: startMs belongs to the
// day, endMs to the next one.
class LocalDaysTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHelpers::TimeZoneScope> m_zone;

private Q_SLOTS:
    void initTestCase() { m_zone = std::make_unique<TestHelpers::TimeZoneScope>("Europe/Berlin"); }
    void cleanupTestCase() { m_zone.reset(); }

    void daysAcrossDaylightSavingChanges_data()
    {
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<int>("hours");
        QTest::newRow("spring forward (23-hour day)") << QDateTime(QDate(2026, 3, 27), QTime(0, 0), Qt::UTC) << 24 * 5;
        QTest::newRow("fall back (25-hour day)") << QDateTime(QDate(2026, 10, 23), QTime(0, 0), Qt::UTC) << 24 * 5;
        QTest::newRow("a year's turn") << QDateTime(QDate(2026, 12, 30), QTime(0, 0), Qt::UTC) << 24 * 4;
    }
    void daysAcrossDaylightSavingChanges()
    {
        QFETCH(QDateTime, from);
        QFETCH(int, hours);
        const LocalDays days;
        // Every 20 minutes, and the last millisecond before and the first of each local midnight.
        for (qint64 ms = from.toMSecsSinceEpoch(); ms < from.addSecs(qint64(hours) * 3600).toMSecsSinceEpoch(); ms += 20 * 60'000) {
            const QDate date = QDateTime::fromMSecsSinceEpoch(ms).date();
            const qint64 start = date.startOfDay().toMSecsSinceEpoch();
            // The next midnight is found through the date, not by adding 24 hours: from midnight
            // on 29 March 2026 that would land at 01:00 on the 30th.
            const qint64 end = date.addDays(1).startOfDay().toMSecsSinceEpoch();
            for (const qint64 at : {ms, start, end - 1}) {
                const LocalDays::Day day = days.dayOf(double(at));
                QCOMPARE(day.date, date);
                QCOMPARE(day.startMs, start);
                QCOMPARE(day.endMs, end);
                QVERIFY(day.contains(at));
            }
        }
        // Noon lies well away from the night-time clock change, so it names one instant on both
        // days. The lengths must be 82,800,000 ms and 90,000,000 ms.
        const LocalDays::Day spring = days.dayOf(double(QDateTime(QDate(2026, 3, 29), QTime(12, 0)).toMSecsSinceEpoch()));
        const LocalDays::Day autumn = days.dayOf(double(QDateTime(QDate(2026, 10, 25), QTime(12, 0)).toMSecsSinceEpoch()));
        QCOMPARE(spring.endMs - spring.startMs, 23 * 3'600'000LL);
        QCOMPARE(autumn.endMs - autumn.startMs, 25 * 3'600'000LL);
    }
};

VELOR_TEST(LocalDaysTest)
#include "LocalDaysTest.moc"
