/*
 * Checks the program's calendar store and writer against a running Evolution Data Server, with a
 * peer acting as a second client on the same bus. One test creates events through the peer and
 * reads them through the store; the other writes through the writer and asks the peer what
 * arrived. initTestCase() has to point the process at the test bus before anything opens a session
 * bus connection. Events are matched by titles with a random part, so others already on the server
 * do not disturb the counts.
 */
#include "context/CalendarAccess.h"
#include "platform/calendar/CalendarStore.h"

#include "support/EdsCalendarPeer.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUuid>
#include <QtTest>

namespace {

// Adds eight characters of a fresh UUID. The tests do not delete what they create, so a fixed
// title could match events left by an earlier run.
QString unique(const QString &title)
{
    return title + QLatin1Char(' ') + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
}

} // namespace

// The calendar store against Evolution Data Server (started by scripts/test on a bus of its own),
// with a second client that makes and reads events as a calendar application would.
class CalendarOnEdsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The address comes from whoever started the server. Skipping here, in initTestCase(),
        // skips the whole class rather than a single test.
        m_bus = qgetenv("VELOR_TEST_EDS_BUS");
        if (m_bus.isEmpty())
            QSKIP("NO EVOLUTION DATA SERVER PEER (VELOR_TEST_EDS_BUS): scripts/test starts it with peers_start_eds");
        // Before anything in this process opens the session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus);
        QVERIFY(m_peer.start(m_bus));
    }

    void readsEventsMadeElsewhere()
    {
        const QString standup = unique(QStringLiteral("Standup"));
        const QString review = unique(QStringLiteral("Review"));
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Sends one command with the event as compact JSON, which has no line breaks, and reports
        // whether the peer answered "ok". Each event lasts 1800 seconds, and the rule is added
        // only when there is one.
        const auto create = [&](const QString &summary, qint64 start, const QString &rrule) {
            QJsonObject event{{"summary", summary}, {"start", start}, {"end", start + 1800}};
            if (!rrule.isEmpty())
                event.insert(QStringLiteral("rrule"), rrule);
            return m_peer.command(QStringLiteral("create ")
                                  + QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)))
                .startsWith(QLatin1String("ok "));
        };
        // A daily rule with a count of 3, so a single created event must come back as three
        // instances.
        QVERIFY(create(standup, now + 3600, QStringLiteral("FREQ=DAILY;COUNT=3")));
        QVERIFY(create(review, now + 7200, QString()));

        // The program's own store, from its module.
        CalendarStore &store = CalendarStore::shared();
        QVERIFY(store.hasAccess());
        QStringList ids;
        // Only local calendars are read, and at least one has to exist for the query below to mean
        // anything.
        for (const CalendarStore::Calendar &calendar : store.calendars()) {
            if (calendar.kind == CalendarStore::Kind::local)
                ids << calendar.id;
        }
        QVERIFY(!ids.isEmpty());
        // The window runs from 7 days ago to 30 days ahead, wide enough for the third instance,
        // which starts in two days and one hour.
        const QDateTime from = QDateTime::currentDateTime().addDays(-7);
        const auto events = store.events(from, from.addDays(37), ids, std::chrono::seconds(60));
        // A failed query gives no value, which is not the same as an empty list, so this is
        // checked before the result is used.
        QVERIFY(events);
        QList<qint64> standups;
        int reviews = 0;
        for (const CalendarStore::Event &event : *events) {
            if (event.title == standup) {
                standups << event.start.toSecsSinceEpoch();
                QCOMPARE(event.end.toSecsSinceEpoch() - event.start.toSecsSinceEpoch(), 1800);
            }
            reviews += event.title == review ? 1 : 0;
        }
        // The order of the store's answer is not relied on.
        std::sort(standups.begin(), standups.end());
        QCOMPARE(standups, (QList<qint64>{now + 3600, now + 3600 + 86400, now + 3600 + 2 * 86400})); // every instance
        QCOMPARE(reviews, 1);
    }

    void writtenEventsReadBack()
    {
        const QString dentist = unique(QStringLiteral("Dentist"));
        const QString holiday = unique(QStringLiteral("Holiday"));
        CalendarWriter writer(CalendarStore::shared());
        // Start and end are equal, so the writer has to make it one hour long. The title and the
        // location carry blanks that must be gone when the peer reads them.
        CalendarCreateEvent timed{QStringLiteral("  ") + dentist, QStringLiteral("2026-12-28T09:00:00+08:00"),
                                  QStringLiteral("2026-12-28T09:00:00+08:00"), std::nullopt, QStringLiteral(" Clinic "),
                                  QStringLiteral("bring the card")};
        // All day with equal start and end, which becomes one day.
        CalendarCreateEvent allDay{holiday, QStringLiteral("2026-12-24T00:00:00Z"), QStringLiteral("2026-12-24T00:00:00Z"), true,
                                   std::nullopt, std::nullopt};
        // A real server answers here, so the wait is given a limit of 60 seconds.
        const auto outcome = TestHelpers::runTask(writer.createEvents({timed, allDay}), std::chrono::seconds(60));
        QCOMPARE(outcome, (CalendarWriting::Outcome{2, 0}));

        const QList<QJsonObject> timedEvents = m_peer.events(dentist);
        QCOMPARE(timedEvents.size(), 1);
        const QJsonObject &seen = timedEvents.first();
        QCOMPARE(seen.value("allDay").toBool(), false);
        // 09:00 at +08:00 is 01:00 UTC; the zone of the machine plays no part.
        QCOMPARE(seen.value("start").toInteger(), QDateTime(QDate(2026, 12, 28), QTime(1, 0), Qt::UTC).toSecsSinceEpoch());
        QCOMPARE(seen.value("end").toInteger() - seen.value("start").toInteger(), 3600);
        QCOMPARE(seen.value("location").toString(), QStringLiteral("Clinic"));
        QCOMPARE(seen.value("description").toString(), QStringLiteral("bring the card"));
        // Exactly one alarm, shown on the display 900 seconds before the start.
        QCOMPARE(seen.value("alarms").toArray(), (QJsonArray{QJsonObject{{"action", "display"}, {"offset", -900}}}));

        const QList<QJsonObject> dayEvents = m_peer.events(holiday);
        QCOMPARE(dayEvents.size(), 1);
        QCOMPARE(dayEvents.first().value("allDay").toBool(), true);
        // The end is the start of the following day, 86400 seconds on, and not the last second of
        // the same day.
        QCOMPARE(dayEvents.first().value("end").toInteger() - dayEvents.first().value("start").toInteger(), 86400);
        QCOMPARE(dayEvents.first().value("alarms").toArray().size(), 1);
    }

private:
    QByteArray m_bus;
    // Started once in initTestCase() and shared by both tests.
    EdsCalendarPeer m_peer;
};

VELOR_TEST(CalendarOnEdsTest)
#include "CalendarOnEdsTest.moc"
