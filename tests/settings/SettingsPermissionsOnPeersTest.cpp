#include "context/MacLocationGeocoder.h"
#include "settings/MacContextPermissionStatus.h"
#include "settings/MacSettingsPageModel.h"

#include "platform/calendar/CalendarStore.h"
#include "platform/desktop/LaunchAtLogin.h"
#include "platform/location/linux/GeoClueLocationService.h"
#include "platform/preferences/Preferences.h"
#include "platform/session/SessionEvents.h"

#include "fakes/FakeLaunchAtLogin.h"
#include "fakes/FakeSessionEvents.h"
#include "fakes/RecordingPrivacySettingsOpener.h"
#include "fakes/ScriptedLocation.h"
#include "support/GeoCluePeer.h"
#include "support/PrivateDBus.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QDBusConnection>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

using Pane = PrivacySettingsOpener::Pane;

// The page over the given location service and calendar reader, with in-memory preferences and
// the recording panel opener; nothing else.
class PageOnPeers {
public:
    PageOnPeers(LocationService &location, MacContextPermissionStatus::CalendarReader calendar)
        : geocoder(location, reverse), permissions(location, std::move(calendar))
    {
        Preferences::setStandard(preferences.get());
        LaunchAtLogin::setShared(&login);
        SessionEvents::setShared(&session);
        MacSettingsPageServices services;
        services.defaults = preferences.get();
        services.geocoder = &geocoder;
        services.permissions = &permissions;
        services.privacyPanes = &panes;
        page = std::make_unique<MacSettingsPageModel>(std::move(services));
    }
    ~PageOnPeers()
    {
        page.reset();
        SessionEvents::setShared(nullptr);
        LaunchAtLogin::setShared(nullptr);
        Preferences::setStandard(nullptr);
    }
    PageOnPeers(const PageOnPeers &) = delete;
    PageOnPeers &operator=(const PageOnPeers &) = delete;

    // The page appears; returns once the permission reads it started have answered.
    void appear()
    {
        page->refreshOnAppear();
        settle();
    }
    void settle() { (void)TestHelpers::waitForValue([this] { return permissions.refreshing(); }, false); }

    std::unique_ptr<Preferences> preferences = Preferences::inMemory();
    FakeLaunchAtLogin login;
    FakeSessionEvents session;
    ScriptedGeocoder reverse;
    MacLocationGeocoder geocoder;
    MacContextPermissionStatus permissions;
    RecordingPrivacySettingsOpener panes;
    std::unique_ptr<MacSettingsPageModel> page;
};

} // namespace

// The ask-context rows of the settings page against real peers: GeoClue scripted on a private bus
// (or no GeoClue there), and Evolution Data Server as scripts/test starts it (or a bus without it).
class SettingsPermissionsOnPeersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void locationOnGeoClue_data()
    {
        QTest::addColumn<QStringList>("peer");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("settled");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("paneOpened");

        // Authorised while GeoClue exists, until it refuses a client this run.
        QTest::newRow("GeoClue serves") << QStringList{"serve", "31.23", "121.47"} << "authorized" << "authorized" << true << false;
        QTest::newRow("GeoClue refuses") << QStringList{"refuse"} << "authorized" << "denied" << false << false;
        QTest::newRow("no GeoClue") << QStringList{} << "denied" << "denied" << false << true;
    }
    void locationOnGeoClue()
    {
        QFETCH(QStringList, peer);
        QFETCH(QString, shown);
        QFETCH(QString, settled);
        QFETCH(bool, stored);
        QFETCH(bool, paneOpened);
        PrivateDBus bus;
        if (bus.address().isEmpty())
            QSKIP("no dbus-daemon");
        const QString name = QStringLiteral("velor-settings-geoclue-") + QString::fromLatin1(QTest::currentDataTag());
        {
            GeoCluePeer geoClue;
            if (!peer.isEmpty())
                QVERIFY(geoClue.start(bus.address(), peer));
            GeoClueLocationService service(QDBusConnection::connectToBus(bus.address(), name));
            PageOnPeers f(service, [] { return MacCalendarPermission::denied; });
            f.appear();
            QCOMPARE(f.page->locationPermissionName(), shown);

            // Turned on: stored when authorised, and a place is asked of GeoClue; a refusal then
            // turns the switch off again.
            f.page->setLocationEnabled(true);
            QCOMPARE(f.page->locationEnabled(), shown == QLatin1String("authorized"));
            QCOMPARE(TestHelpers::waitForValue([&] { return f.page->locationPermissionName(); }, settled), settled);
            f.settle();
            if (peer.value(0) == QLatin1String("serve"))
                QCOMPARE(TestHelpers::waitForValue([&] { return f.reverse.asked.size(); }, qsizetype(1)), qsizetype(1));
            QCOMPARE(f.page->locationEnabled(), stored);
            QCOMPARE(f.preferences->boolValue(MacSettingsPageModel::kLocationEnabledKey), std::optional<bool>(stored));
            QCOMPARE(f.panes.opened, paneOpened ? QList<Pane>{Pane::location} : QList<Pane>{});
        }
        QDBusConnection::disconnectFromBus(name);
    }

    void calendarOnEvolutionDataServer_data()
    {
        QTest::addColumn<bool>("eds");
        QTest::addColumn<QString>("permission");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("paneOpened");

        // Each row points the session bus at its own bus: the store holds no connection between
        // its access checks.
        QTest::newRow("no Evolution Data Server") << false << "denied" << false << true;
        QTest::newRow("Evolution Data Server with a local calendar") << true << "authorized" << true << false;
    }
    void calendarOnEvolutionDataServer()
    {
        QFETCH(bool, eds);
        QFETCH(QString, permission);
        QFETCH(bool, stored);
        QFETCH(bool, paneOpened);
        const QByteArray edsBus = qgetenv("VELOR_TEST_EDS_BUS");
        if (eds && edsBus.isEmpty())
            QSKIP("NO EVOLUTION DATA SERVER PEER (VELOR_TEST_EDS_BUS): scripts/test starts it with peers_start_eds");
        std::optional<PrivateDBus> empty;
        if (!eds) {
            // Without service activation: the bus would start Evolution Data Server on demand.
            empty.emplace(false);
            if (empty->address().isEmpty())
                QSKIP("no dbus-daemon");
        }
        qputenv("DBUS_SESSION_BUS_ADDRESS", eds ? edsBus : empty->address().toUtf8());

        ScriptedLocation location;
        PageOnPeers f(location, [] { return MacContextPermissionStatus::readCalendar(CalendarStore::shared()); });
        f.appear();
        QCOMPARE(f.page->calendarPermissionName(), permission);
        f.page->setCalendarEnabled(true);
        QCOMPARE(TestHelpers::waitForValue([&] { return f.preferences->boolValue(MacSettingsPageModel::kCalendarEnabledKey); },
                                           std::optional<bool>(stored)),
                 std::optional<bool>(stored));
        f.settle();
        QCOMPARE(f.page->calendarEnabled(), stored);
        QCOMPARE(f.panes.opened, paneOpened ? QList<Pane>{Pane::calendars} : QList<Pane>{});
        if (eds) {
            // The temporary home's calendar is the local one Evolution Data Server makes.
            int local = 0;
            for (const CalendarStore::Calendar &calendar : CalendarStore::shared().calendars())
                local += calendar.kind == CalendarStore::Kind::local ? 1 : 0;
            QCOMPARE(local, 1);
        }
    }
};

VELOR_TEST(SettingsPermissionsOnPeersTest)
#include "SettingsPermissionsOnPeersTest.moc"
