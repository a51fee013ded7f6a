/*
 * Runs the calendar fetcher and the calendar writer against a store in memory, with the process
 * pinned to the Shanghai zone because the expected texts carry +08:00. On the reading side, events
 * go from the store's calendars through upcomingEvents(), which picks, sorts and cuts them, or
 * through a preparation on a worker thread that a later read uses up. On the writing side,
 * proposals with text dates go through makeEvent() into the store, and the outcome counts what was
 * saved. The store counts its queries and notes their thread, which tells a prepared answer from a
 * fresh one.
 */
#include "context/CalendarAccess.h"

#include "fakes/FakeTime.h"
#include "fakes/InMemoryCalendarStore.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QtTest>

#include <ctime>
#include <memory>
#include <thread>

namespace {

using Event = CalendarStore::Event;
using Kind = CalendarStore::Kind;

// Now: 2025-03-04 09:30 in Shanghai.
const QDateTime kNow = QDateTime(QDate(2025, 3, 4), QTime(1, 30), Qt::UTC);

// Times are minutes from kNow, negative for the past: a start of -10 with a length of 30 runs from
// 09:20 to 09:50 in Shanghai.
Event occurrence(const QString &title, qint64 startMinutes, qint64 lengthMinutes = 30, std::optional<QString> location = {})
{
    return Event{title, std::move(location), kNow.addSecs(startMinutes * 60), kNow.addSecs((startMinutes + lengthMinutes) * 60), false};
}

// Start and end stay text, as the writer has to parse them. The last two fields are the location
// and the notes, left absent here.
CalendarCreateEvent proposal(const QString &title, const QString &start, const QString &end, std::optional<bool> allDay = {})
{
    return CalendarCreateEvent{title, start, end, allDay, std::nullopt, std::nullopt};
}

} // namespace

// Makes the type known to Qt's meta-type system, through which test columns are stored and
// fetched. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(CalendarCreateEvent)

// Reading the events around now and adding proposed events, on a calendar store in memory.
class CalendarAccessTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before all tests. tzset() makes the C library take up the changed TZ; without it
    // local times could still be worked out in the old zone.
    void initTestCase()
    {
        m_savedZone = qgetenv("TZ");
        qputenv("TZ", "Asia/Shanghai");
        tzset();
    }
    void cleanupTestCase()
    {
        // A null value means TZ was not set before, so it is removed again rather than set to an
        // empty text.
        m_savedZone.isNull() ? qunsetenv("TZ") : qputenv("TZ", m_savedZone);
        tzset();
    }

    void aroundNow()
    {
        FakeTimeScope time;
        time.clock.setWallMs(kNow.toMSecsSinceEpoch());
        InMemoryCalendarStore store;
        // Local, CalDAV and Exchange calendars count; subscribed and birthday ones do not. Their
        // events below start 1 and 2 minutes from now, so they would show up near the front if
        // they were let in.
        store.calendarList = {{QStringLiteral("home"), Kind::local},      {QStringLiteral("work"), Kind::caldav},
                              {QStringLiteral("office"), Kind::exchange}, {QStringLiteral("holidays"), Kind::subscribed},
                              {QStringLiteral("birthdays"), Kind::birthdays}};
        QList<Event> home;
        // The number in the title is the place in time: "future 00" starts in 10 minutes, "future
        // 01" in 70. They are added from 29 down to 0, so the fetcher has to sort them.
        for (int i = 0; i < 30; ++i) // ending in the future, given out of order
            home.append(occurrence(QStringLiteral("future %1").arg(29 - i, 2, 10, QLatin1Char('0')), 60 * (29 - i) + 10));
        // "past 0" is the oldest, starting 520 minutes ago, and "past 7" the latest, starting 100
        // minutes ago and ended 70 minutes ago. Only the last five, 3 to 7, are expected back.
        for (int i = 0; i < 8; ++i) // ended
            home.append(occurrence(QStringLiteral("past %1").arg(i), -60 * (8 - i) - 40));
        home.append(occurrence(QStringLiteral("running"), -10, 30)); // in progress: current
        home.append(occurrence(QStringLiteral("  "), 5));              // blank: skipped
        store.eventsByCalendar.insert(QStringLiteral("home"), home);
        store.eventsByCalendar.insert(QStringLiteral("holidays"), {occurrence(QStringLiteral("holiday"), 1)});
        store.eventsByCalendar.insert(QStringLiteral("birthdays"), {occurrence(QStringLiteral("birthday"), 2)});
        // Title and location are longer than their limits, and the title has blanks around it.
        store.eventsByCalendar.insert(QStringLiteral("office"), {occurrence(QStringLiteral("  ") + QString(100, QLatin1Char('t')) + QStringLiteral(" "), 3, 30, QString(50, QLatin1Char('r')))});

        CalendarFetcher fetcher(store);
        const QList<AskCalendarEvent> events = fetcher.upcomingEvents();
        QStringList titles;
        // Nine characters hold all of "future 00" and cut the long office title down to nine
        // letters.
        for (const AskCalendarEvent &each : events)
            titles << each.title.left(9);
        // Ended events come first, oldest to newest, then the current ones by start: running at
        // -10 and office at +3. The blank one at +5 gives no entry but still uses up one of the 20
        // places.
        QStringList expected{"past 3", "past 4", "past 5", "past 6", "past 7", "running", "ttttttttt"};
        // 20 current events: the running one, the blank one (counted, then skipped), the Exchange
        // one, and the first 17 future ones.
        for (int i = 0; i < 17; ++i)
            expected << QStringLiteral("future %1").arg(i, 2, 10, QLatin1Char('0'));
        QCOMPARE(titles, expected);
        // Index 6 follows the five ended events and the running one at index 5.
        const AskCalendarEvent &office = events.at(6);
        // Blanks are trimmed before the cut to 60; cutting first would spend two places on the
        // leading blanks and leave 58 letters.
        QCOMPARE(office.title, QString(60, QLatin1Char('t')));
        QCOMPARE(office.location, std::optional<QString>(QString(40, QLatin1Char('r'))));
        QVERIFY(!events.at(5).location);
        // Times are written in local time with the zone's offset, here 10 minutes before 09:30.
        QCOMPARE(events.at(5).start, QStringLiteral("2025-03-04T09:20:00+08:00"));
        QCOMPARE(events.at(5).end, QStringLiteral("2025-03-04T09:50:00+08:00"));

        // No access, or no calendar of the kinds that count: nothing, and nothing queried.
        store.calendarList = {{QStringLiteral("holidays"), Kind::subscribed}};
        QVERIFY(fetcher.upcomingEvents().isEmpty());
        store.access = false;
        QVERIFY(fetcher.upcomingEvents().isEmpty());
        // The one query is that of the first read, which covered all its calendars together.
        QCOMPARE(store.queries.load(), 1);
    }

    // The fetcher going while its query runs (the program quitting as a round starts) waits for the
    // query, and the preparation resuming afterwards writes nothing into it.
    void aFetcherGoingWhileItsQueryRunsWaitsForIt()
    {
        InMemoryCalendarStore store;
        store.calendarList = {{QStringLiteral("home"), Kind::local}};
        // Starts with nothing to acquire, so the query hangs until the releaser thread lets it go.
        QSemaphore gate;
        store.gate = &gate;
        // Held by pointer so that the test can choose the moment of destruction while the
        // preparation is still running.
        auto fetcher = std::make_unique<CalendarFetcher>(store);
        auto preparing = fetcher->prepareUpcomingEvents();
        // The query must have begun before the fetcher is destroyed, or the case under test would
        // not arise.
        QVERIFY(QTest::qWaitFor([&] { return store.queries.load() == 1; }, TestHelpers::kSettleTimeoutMs));
        std::thread releaser([&] {
            // Lets the destructor start waiting first; it waits as long as the query takes.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            gate.release();
        });
        // Blocks this thread until the query is over, which is why the release has to come from
        // another thread.
        fetcher.reset();
        // A std::thread destroyed without being joined ends the program, and this one also uses
        // the gate on this stack.
        releaser.join();
        // The finished query's answer reaches the preparation, which ends without touching the
        // fetcher (under ASan a write into it is caught).
        QVERIFY(QTest::qWaitFor([&] { return preparing.isReady(); }, TestHelpers::kSettleTimeoutMs));
    }

    // A round reads the calendar on a worker thread first: the reading on the GUI thread right after
    // answers with what it read, once, and only while it is fresh.
    void preparedEventsServeTheNextRead()
    {
        FakeTimeScope time;
        time.clock.setWallMs(kNow.toMSecsSinceEpoch());
        InMemoryCalendarStore store;
        store.calendarList = {{QStringLiteral("home"), Kind::local}};
        store.eventsByCalendar.insert(QStringLiteral("home"), {occurrence(QStringLiteral("standup"), 60)});
        CalendarFetcher fetcher(store);
        TestHelpers::runTask(fetcher.prepareUpcomingEvents());
        QCOMPARE(store.queries.load(), 1);
        // The preparation must not query on the thread that asked for it.
        QVERIFY(store.queriedOn.load() != QThread::currentThread());
        // Access and events as read then, without asking the store again.
        store.access = false;
        // True although the store now refuses: the answer is the prepared one. Asking for access
        // does not use the preparation up, while reading the events on the next line does.
        QVERIFY(fetcher.hasFullAccess());
        QCOMPARE(fetcher.upcomingEvents().size(), 1);
        QCOMPARE(store.queries.load(), 1);
        // Used once: the next reading asks the store.
        QVERIFY(!fetcher.hasFullAccess());
        // Refused access stops the read before any query, so the count further down rises by one
        // only, for the read after access returns.
        QVERIFY(fetcher.upcomingEvents().isEmpty());
        store.access = true;
        QCOMPARE(fetcher.upcomingEvents().size(), 1);
        QCOMPARE(store.queries.load(), 2);
        // An unprepared read queries on the calling thread itself.
        QCOMPARE(store.queriedOn.load(), QThread::currentThread());
        // A preparation older than its bound is not used.
        TestHelpers::runTask(fetcher.prepareUpcomingEvents());
        // The old preparation still holds one event and the store now has none, so an empty answer
        // shows that the store was asked again.
        store.eventsByCalendar.clear();
        // One millisecond past the bound, which is given in seconds.
        time.clock.advance(std::chrono::milliseconds(qint64(CalendarFetcher::kPreparedSeconds * 1000) + 1));
        QVERIFY(fetcher.upcomingEvents().isEmpty());
        // Two from before, the third by the second preparation, the fourth by the read that found
        // it too old.
        QCOMPARE(store.queries.load(), 4);
    }

    // The last two columns are the proposals saved and those tried but not saved. Missing access
    // or a missing default calendar counts every proposal as not added.
    void writerCounts_data()
    {
        QTest::addColumn<QList<CalendarCreateEvent>>("proposals");
        QTest::addColumn<bool>("access");
        QTest::addColumn<bool>("hasDefault");
        QTest::addColumn<int>("added");
        QTest::addColumn<int>("notAdded");
        const CalendarCreateEvent good = proposal("Lunch", "2025-03-04T12:00:00+08:00", "2025-03-04T13:00:00+08:00");
        // An empty list gives 0 and 0 even without access, so it is not reported as a failure.
        QTest::newRow("none, without asking") << QList<CalendarCreateEvent>{} << false << true << 0 << 0;
        QTest::newRow("no access") << QList<CalendarCreateEvent>{good, good} << false << true << 0 << 2;
        QTest::newRow("no default calendar") << QList<CalendarCreateEvent>{good} << true << false << 0 << 1;
        // The five proposals past the limit of 20 are dropped and appear in neither count.
        QTest::newRow("25 proposed: 20 tried") << QList<CalendarCreateEvent>(25, good) << true << true << 20 << 0;
        // One failure does not stop the others: the good proposal is saved, while the date without
        // a time, the blank title and the title the store refuses make three not added.
        QTest::newRow("bare date, blank title, refused save")
            << QList<CalendarCreateEvent>{good, proposal("Trip", "2025-03-04", "2025-03-05"), proposal("  ", good.start, good.end),
                                          proposal("refused", good.start, good.end)}
            << true << true << 1 << 3;
    }
    void writerCounts()
    {
        QFETCH(QList<CalendarCreateEvent>, proposals);
        QFETCH(bool, access);
        QFETCH(bool, hasDefault);
        QFETCH(int, added);
        QFETCH(int, notAdded);
        InMemoryCalendarStore store;
        store.access = access;
        store.refusedTitle = QStringLiteral("refused");
        if (hasDefault)
            store.defaultId = QStringLiteral("home");
        CalendarWriter writer(store);
        const auto outcome = TestHelpers::runTask(writer.createEvents(proposals));
        // The extra brackets keep the macro from splitting the braced value at its comma.
        QCOMPARE(outcome, (CalendarWriting::Outcome{added, notAdded}));
        // What was counted as not added must leave nothing in the store.
        QCOMPARE(store.saved.size(), added);
    }

    void eventFields_data()
    {
        QTest::addColumn<CalendarCreateEvent>("proposal");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        // 04:00 UTC is 12:00 at +08:00, so the rows can be written in either form and compared as
        // the same moment.
        const QDateTime noon(QDate(2025, 3, 4), QTime(4, 0), Qt::UTC);
        QTest::newRow("as given") << proposal("a", "2025-03-04T12:00:00+08:00", "2025-03-04T13:30:00+08:00") << noon
                                  << noon.addSecs(5400);
        // The fraction is read as a decimal part, not as a number of milliseconds: .5 is 500 ms,
        // just as .250 is 250 ms.
        QTest::newRow("fractions and Z") << proposal("a", "2025-03-04T04:00:00.250Z", "2025-03-04T05:00:00.5Z")
                                         << noon.addMSecs(250) << noon.addSecs(3600).addMSecs(500);
        // An end that is not after the start is replaced: by start plus one hour, or by start plus
        // one day for an all-day event.
        QTest::newRow("end equals start: one hour") << proposal("a", "2025-03-04T12:00:00+08:00", "2025-03-04T12:00:00+08:00")
                                                    << noon << noon.addSecs(3600);
        QTest::newRow("end before start, all day: one day")
            << proposal("a", "2025-03-04T12:00:00+08:00", "2025-03-04T11:00:00+08:00", true) << noon << noon.addDays(1);
    }
    void eventFields()
    {
        QFETCH(CalendarCreateEvent, proposal);
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        const auto event = CalendarWriter::makeEvent(proposal);
        QVERIFY(event);
        QCOMPARE(event->start, start);
        QCOMPARE(event->end, end);
        QCOMPARE(event->allDay, proposal.allDay.value_or(false));
        // Negative means before the start: each event gets an alarm 15 minutes ahead.
        QCOMPARE(event->alarmOffsetSeconds, -900);
    }

    // Title and location are cut to 80 and notes to 500, after trimming. The title uses a
    // character that takes several bytes in UTF-8, so the limit is seen to count characters and
    // not bytes.
    void textCuts()
    {
        CalendarCreateEvent long_ = proposal(QStringLiteral(" ") + QString(90, QChar(0x6587)) + QStringLiteral(" "),
                                             "2025-03-04T12:00:00+08:00", "2025-03-04T13:00:00+08:00");
        long_.location = QString(90, QLatin1Char('l'));
        long_.notes = QStringLiteral("\n") + QString(600, QLatin1Char('n'));
        const auto event = CalendarWriter::makeEvent(long_);
        QVERIFY(event);
        QCOMPARE(event->title, QString(80, QChar(0x6587)));
        QCOMPARE(event->location, std::optional<QString>(QString(80, QLatin1Char('l'))));
        QCOMPARE(event->notes, std::optional<QString>(QString(500, QLatin1Char('n'))));
        // Text of blanks alone becomes absent rather than empty. Only a blank title makes the
        // whole event fail.
        long_.location = QStringLiteral("  ");
        long_.notes = QStringLiteral("\t");
        const auto blank = CalendarWriter::makeEvent(long_);
        QVERIFY(!blank->location && !blank->notes);
    }

private:
    QByteArray m_savedZone;
};

VELOR_TEST(CalendarAccessTest)
#include "CalendarAccessTest.moc"
