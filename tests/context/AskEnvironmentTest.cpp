/*
 * Drives AskEnvironment with scripted calendar and place sources and with preferences held in
 * memory, then checks which fields come filled and which switches are written back. A test hands
 * its own preferences and sources to current(); the standard preferences come into play where the
 * translation target falls back on the settings' own key. init() and cleanup() renew those
 * standard preferences around each row, so nothing stored by one row reaches the next. The time
 * text and the changed copies are checked directly, without sources.
 */
#include "context/AskContextSources.h"
#include "context/AskEnvironment.h"
#include "platform/preferences/Preferences.h"
#include "settings/SettingsKeys.h"

#include "fakes/FakeTime.h"
#include "support/TestRegistry.h"

#include <QtTest>

namespace {

// Answers with what the test puts in its fields. Only upcomingEvents() is counted, so asking for
// access leaves reads at 0 and the count shows whether the events themselves were fetched.
class ScriptedCalendar final : public CalendarReading {
public:
    bool access = true;
    QList<AskCalendarEvent> events;
    int reads = 0;
    bool hasFullAccess() override { return access; }
    QList<AskCalendarEvent> upcomingEvents() override
    {
        ++reads;
        return events;
    }
};

// The place and the authorisation are independent here: a place can be cached while authorised is
// false, which lets a test see that the authorisation decides and not the lack of a place.
class ScriptedPlace final : public PlaceReading {
public:
    bool authorised = true;
    std::optional<QString> place;
    int refreshes = 0;
    bool isAuthorised() override { return authorised; }
    void refreshIfStale() override { ++refreshes; }
    std::optional<QString> cachedDisplay() const override { return place; }
};

const AskCalendarEvent kEvent{QStringLiteral("Standup"), QStringLiteral("2026-12-18T09:30:00+08:00"),
                                 QStringLiteral("2026-12-18T09:45:00+08:00"), std::nullopt};

} // namespace

// The ask environment: the two switches, the time text, the translation target and the copies.
class AskEnvironmentTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each data row, not once per function. The standard preferences are
    // set by plain pointer, so m_standard has to keep the object alive until cleanup().
    void init()
    {
        m_standard = Preferences::inMemory();
        Preferences::setStandard(m_standard.get());
    }
    void cleanup()
    {
        // The pointer is taken back before the object is destroyed; the other way round, the
        // standard would for a moment point to a destroyed object.
        Preferences::setStandard(nullptr);
        m_standard.reset();
    }

    // The first three columns are what the sources answer, the last three what must follow. The
    // calendar switch follows access alone, and the location switch follows the place's
    // authorisation; neither affects the other.
    void switches_data()
    {
        QTest::addColumn<bool>("calendarAccess");
        QTest::addColumn<bool>("haveEvents");
        QTest::addColumn<bool>("placeAuthorised");
        QTest::addColumn<bool>("calendarOn");  // the switch afterwards
        QTest::addColumn<bool>("locationOn");
        QTest::addColumn<bool>("eventsSent");
        QTest::newRow("access and events") << true << true << true << true << true << true;
        // An empty calendar is no reason to turn the switch off: it stays on, and the events are
        // absent rather than an empty list.
        QTest::newRow("no events: absent") << true << false << true << true << true << false;
        QTest::newRow("no calendar access") << false << true << true << false << true << false;
        QTest::newRow("place not authorised") << true << true << false << true << false << true;
        QTest::newRow("nothing allowed") << false << false << false << false << false << false;
    }
    void switches()
    {
        QFETCH(bool, calendarAccess);
        QFETCH(bool, haveEvents);
        QFETCH(bool, placeAuthorised);
        QFETCH(bool, calendarOn);
        QFETCH(bool, locationOn);
        QFETCH(bool, eventsSent);
        auto defaults = Preferences::inMemory();
        // Both switches start on, so a false found afterwards was written by current().
        defaults->setValue(AskEnvironment::kCalendarEnabledKey, true);
        defaults->setValue(AskEnvironment::kLocationEnabledKey, true);
        ScriptedCalendar calendar;
        calendar.access = calendarAccess;
        if (haveEvents)
            calendar.events = {kEvent};
        ScriptedPlace place;
        place.authorised = placeAuthorised;
        // Set in every row, also where the place is not authorised; there the locale must still be
        // absent.
        place.place = QStringLiteral("中国, 上海市");

        const AskEnvironment environment = AskEnvironment::current(defaults.get(), {&calendar, &place});
        // The stored value is an optional, so a refused source must leave an explicit false
        // behind; a removed key would not compare equal.
        QCOMPARE(defaults->boolValue(AskEnvironment::kCalendarEnabledKey), std::optional<bool>(calendarOn));
        QCOMPARE(defaults->boolValue(AskEnvironment::kLocationEnabledKey), std::optional<bool>(locationOn));
        QCOMPARE(environment.events.has_value(), eventsSent);
        // Without access the events are not even asked for, and with it they are read once.
        QCOMPARE(calendar.reads, calendarAccess ? 1 : 0);
        QCOMPARE(environment.locale, placeAuthorised ? place.place : std::nullopt);
        QCOMPARE(place.refreshes, placeAuthorised ? 1 : 0);
        QVERIFY(environment.time.has_value());

        // Switches off: nothing is read and nothing is written; a missing source counts as no access.
        auto off = Preferences::inMemory();
        const AskEnvironment quiet = AskEnvironment::current(off.get(), {});
        QVERIFY(!quiet.events && !quiet.locale);
        QVERIFY(!off->boolValue(AskEnvironment::kCalendarEnabledKey));
    }

    // The local time uses the full offset, but the label shows whole hours, cut towards zero:
    // Kolkata's 01:30 + 5:30 gives 07:00 and UTC+5. St Johns' 01:30 - 3:30 gives 22:00 on the day
    // before, so the date and the weekday change too, and the label is UTC-3, not UTC-4.
    void timeText_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("expected");
        // 2025-03-04 01:30 UTC, a Tuesday.
        QTest::newRow("Shanghai") << QByteArray("Asia/Shanghai") << QStringLiteral("2025-03-04 星期二 09:30 UTC+8");
        QTest::newRow("Kolkata +5:30") << QByteArray("Asia/Kolkata") << QStringLiteral("2025-03-04 星期二 07:00 UTC+5");
        QTest::newRow("St Johns -3:30") << QByteArray("America/St_Johns") << QStringLiteral("2025-03-03 星期一 22:00 UTC-3");
        QTest::newRow("UTC") << QByteArray("UTC") << QStringLiteral("2025-03-04 星期二 01:30 UTC+0");
        // An offset of -30 minutes cuts to 0 and takes the plus sign; rounding down would give
        // UTC-1, the same as the next row.
        QTest::newRow("minus 30 minutes") << QByteArray("GMT-00:30") << QStringLiteral("2025-03-04 星期二 01:00 UTC+0");
        QTest::newRow("minus one hour") << QByteArray("GMT-01:00") << QStringLiteral("2025-03-04 星期二 00:30 UTC-1");
    }
    void timeText()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, expected);
        const double moment = double(QDateTime(QDate(2025, 3, 4), QTime(1, 30), Qt::UTC).toMSecsSinceEpoch());
        QCOMPARE(AskEnvironment::timeString(moment, zone), expected);
    }

    // The moment comes from the fake clock and the zone from the TZ variable of the process.
    void timeTextFollowsTheSystemZone()
    {
        FakeTimeScope time;
        time.clock.setWallMs(QDateTime(QDate(2025, 3, 4), QTime(1, 30), Qt::UTC).toMSecsSinceEpoch());
        // A null byte array means TZ was not set, which differs from set but empty; the restoring
        // line needs that difference.
        const QByteArray saved = qgetenv("TZ");
        qputenv("TZ", "Asia/Shanghai");
        const QString text = AskEnvironment::currentTimeString();
        saved.isNull() ? qunsetenv("TZ") : qputenv("TZ", saved);
        // Compared only after TZ is restored: a failing QCOMPARE returns from the function at once
        // and would leave the zone changed for later tests.
        QCOMPARE(text, QStringLiteral("2025-03-04 星期二 09:30 UTC+8"));
    }

    void translationTarget_data()
    {
        QTest::addColumn<QString>("stored");   // in the given preferences; null: none
        QTest::addColumn<QString>("settings"); // the settings' own key; null: none
        QTest::addColumn<QString>("expected"); // code; null: absent
        QTest::newRow("stored") << QStringLiteral("ja") << QStringLiteral("en") << QStringLiteral("ja");
        QTest::newRow("invalid stored: the settings' target") << QStringLiteral("xx") << QStringLiteral("en")
                                                              << QStringLiteral("en");
        // Automatic is a valid choice and ends the search, so the settings' "en" is not used; an
        // invalid code such as "xx" does fall through to it.
        QTest::newRow("automatic is absent") << QStringLiteral("auto") << QStringLiteral("en") << QString();
        QTest::newRow("nothing") << QString() << QString() << QString();
    }
    void translationTarget()
    {
        QFETCH(QString, stored);
        QFETCH(QString, settings);
        QFETCH(QString, expected);
        auto defaults = Preferences::inMemory();
        if (!stored.isNull())
            defaults->setValue(SettingsKeys::kAskContextTranslationTargetKey, stored);
        // This key goes into the standard preferences, not into the ones handed to current().
        if (!settings.isNull())
            m_standard->setValue(SettingsKeys::kTranslationTargetKey, settings);
        const auto target = AskEnvironment::current(defaults.get(), {}).translationTargetLanguage;
        // Both sides are turned into optional codes, so an absent target compares with an absent
        // expectation and not with an empty string.
        QCOMPARE(target ? std::optional<QString>(TranslationTargetLanguages::code(*target)) : std::nullopt,
                 expected.isNull() ? std::nullopt : std::optional<QString>(expected));
        // Without preferences only the time and the settings' target are filled.
        const AskEnvironment bare = AskEnvironment::current(nullptr, {});
        // The stored choice is out of reach here, so the settings' key alone decides. In the
        // automatic row the target was absent above, yet it is present here, from "en".
        QCOMPARE(bare.translationTargetLanguage.has_value(), !settings.isNull());
    }

    // Each with... call returns a changed copy and leaves base as it was, so all checks can start
    // from the same object.
    void copies()
    {
        AskEnvironment base;
        base.time = QStringLiteral("t");
        base.clipboardImagePath = QStringLiteral("/clip.jpg");
        base.screenContextImagePath = QStringLiteral("/screen.jpg");
        base.frontmostAppBundleId = QStringLiteral("org.example.Editor");
        base.frontmostAppName = QStringLiteral("Editor");

        QCOMPARE(base.withClipboardImagePath(std::nullopt), base);
        QCOMPARE(base.withClipboardImagePath(QStringLiteral("/b.jpg")).clipboardImagePath, std::optional<QString>("/b.jpg"));
        // Passing nothing means different things: for the clipboard image it keeps the path
        // already there, as checked above, while for the screen image it clears it.
        QVERIFY(!base.withScreenContextImagePath(std::nullopt).screenContextImagePath);
        // The id and the name are replaced as a pair. The missing id clears the editor's, so the
        // new name does not end up beside another application's id.
        const AskEnvironment app = base.withFrontmostApp(std::nullopt, QStringLiteral("Term"));
        QVERIFY(!app.frontmostAppBundleId);
        QCOMPARE(app.frontmostAppName, std::optional<QString>("Term"));
        QCOMPARE(app.time, base.time);
        QCOMPARE(app.clipboardImagePath, base.clipboardImagePath);
    }

private:
    std::unique_ptr<Preferences> m_standard;
};

// The class carries Q_OBJECT inside a .cpp file, so the moc output has to be included at the end
// of this same file, after the class is defined.
VELOR_TEST(AskEnvironmentTest)
#include "AskEnvironmentTest.moc"
