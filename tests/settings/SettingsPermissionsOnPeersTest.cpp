#include "context/LocationGeocoder.h"
#include "settings/ContextPermissionStatus.h"
#include "settings/SettingsPageModel.h"

#include "platform/calendar/CalendarStore.h"
#include "platform/desktop/LaunchAtLogin.h"
#include "platform/location/linux/GeoClueLocationService.h"
#include "platform/preferences/Preferences.h"
#include "platform/session/SessionEvents.h"

#include "fakes/FakeLaunchAtLogin.h"
#include "fakes/FakeSessionEvents.h"
#include "fakes/RecordingPrivacySettingsOpener.h"
#include "fakes/ScriptedLocation.h"
#include "support/GSettingsTool.h"
#include "support/GeoCluePeer.h"
#include "support/PrivateDBus.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QDBusConnection>
#include <QStandardPaths>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

using Pane = PrivacySettingsOpener::Pane;

// The page over the given location service and calendar reader, with in-memory preferences and
// the recording panel opener; nothing else.
class PageOnPeers {
public:
    PageOnPeers(LocationService &location, ContextPermissionStatus::CalendarReader calendar,
                ContextPermissionStatus::CalendarCauseReader calendarCause = {})
        : geocoder(location, reverse), permissions(location, std::move(calendar), std::move(calendarCause))
    {
        Preferences::setStandard(preferences.get());
        LaunchAtLogin::setShared(&login);
        SessionEvents::setShared(&session);
        SettingsPageServices services;
        services.defaults = preferences.get();
        services.geocoder = &geocoder;
        services.permissions = &permissions;
        services.privacyPanes = &panes;
        page = std::make_unique<SettingsPageModel>(std::move(services));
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
    LocationGeocoder geocoder;
    ContextPermissionStatus permissions;
    RecordingPrivacySettingsOpener panes;
    std::unique_ptr<SettingsPageModel> page;
};

} // namespace

// The ask-context rows of the settings page against real peers: GeoClue scripted on a private bus
// (or no GeoClue there) with GNOME's location switch on or off, and Evolution Data Server as
// scripts/test starts it (or a bus without it); each missing permission says why.
class SettingsPermissionsOnPeersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty())
            QSKIP("gsettings is not installed (Debian: libglib2.0-bin)");
        // GNOME's switch through the keyfile backend (read by GLib on first use, and inherited by
        // the gsettings tool), on a desktop that says it is GNOME.
        qputenv("GSETTINGS_BACKEND", "keyfile");
        qputenv("XDG_CURRENT_DESKTOP", "GNOME");
    }

    void locationOnGeoClue_data()
    {
        QTest::addColumn<QStringList>("peer");
        QTest::addColumn<bool>("gnomeSwitchOn");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("settled");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("paneOpened");
        QTest::addColumn<QString>("note");

        // Authorised while GeoClue exists, until it refuses a client this run.
        QTest::newRow("GeoClue serves") << QStringList{"serve", "31.23", "121.47"} << true << "authorized" << "authorized" << true
                                        << false << "";
        QTest::newRow("GeoClue refuses") << QStringList{"refuse"} << true << "authorized" << "denied" << false << false
                                         << "GeoClue 拒绝提供位置：请在桌面的隐私设置中允许 Velor 使用位置";
        // No panel grants a service that is not there: the note says what to install.
        QTest::newRow("no GeoClue") << QStringList{} << true << "denied" << "denied" << false << false
                                    << "需要 GeoClue 定位服务：请安装 Debian 软件包 geoclue-2.0";
        // GNOME's own switch is off: its panel opens.
        QTest::newRow("GNOME's switch off") << QStringList{"serve", "31.23", "121.47"} << false << "denied" << "denied" << false
                                            << true << "GNOME 的定位服务已关闭：请在 GNOME 设置的「隐私 → 定位服务」中打开";
    }
    void locationOnGeoClue()
    {
        QFETCH(QStringList, peer);
        QFETCH(bool, gnomeSwitchOn);
        QFETCH(QString, shown);
        QFETCH(QString, settled);
        QFETCH(bool, stored);
        QFETCH(bool, paneOpened);
        QFETCH(QString, note);
        PrivateDBus bus;
        if (bus.address().isEmpty())
            QSKIP("no dbus-daemon");
        QVERIFY(TestHelpers::setGnomeLocation(gnomeSwitchOn));
        // This process reads the switch once its settings backend has seen the file change.
        QCOMPARE(TestHelpers::waitForValue([] { return GeoClueLocationService::gnomeSwitchedOff(); }, !gnomeSwitchOn), !gnomeSwitchOn);
        const QString name = QStringLiteral("velor-settings-geoclue-") + QString::fromLatin1(QTest::currentDataTag());
        {
            GeoCluePeer geoClue;
            if (!peer.isEmpty())
                QVERIFY(geoClue.start(bus.address(), peer));
            GeoClueLocationService service(QDBusConnection::connectToBus(bus.address(), name));
            PageOnPeers f(service, [] { return CalendarPermission::denied; });
            f.appear();
            QCOMPARE(f.page->locationPermissionName(), shown);

            // Turned on: stored when authorised, and a place is asked of GeoClue; a refusal then
            // turns the switch off again.
            f.page->setLocationEnabled(true);
            QCOMPARE(f.page->locationEnabled(), shown == QLatin1String("authorized"));
            QCOMPARE(TestHelpers::waitForValue([&] { return f.page->locationPermissionName(); }, settled), settled);
            f.settle();
            if (settled == QLatin1String("authorized"))
                QCOMPARE(TestHelpers::waitForValue([&] { return f.reverse.asked.size(); }, qsizetype(1)), qsizetype(1));
            else
                QCOMPARE(f.reverse.asked.size(), qsizetype(0));
            QCOMPARE(f.page->locationEnabled(), stored);
            QCOMPARE(f.preferences->boolValue(SettingsPageModel::kLocationEnabledKey), std::optional<bool>(stored));
            QCOMPARE(f.panes.opened, paneOpened ? QList<Pane>{Pane::location} : QList<Pane>{});
            QCOMPARE(f.page->locationNote(), note);
            // A switch no click can turn on is not offered: the service is missing, or no panel of
            // the desktop grants the permission.
            QCOMPARE(f.page->locationSwitchUsable(), !peer.isEmpty());
            f.panes.panelsExist = false;
            QCOMPARE(f.page->locationSwitchUsable(), settled == QLatin1String("authorized"));
        }
        QDBusConnection::disconnectFromBus(name);
    }

    void calendarOnEvolutionDataServer_data()
    {
        QTest::addColumn<bool>("eds");
        QTest::addColumn<QString>("permission");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("note");

        // Each row points the session bus at its own bus: the store holds no connection between
        // its access checks. No panel grants a service that is not there: the note says what to
        // install, and the switch is not offered.
        QTest::newRow("no Evolution Data Server") << false << "denied" << false << "未安装"
                                                  << "需要 Evolution Data Server 日历服务：请安装 Debian 软件包 evolution-data-server";
        QTest::newRow("Evolution Data Server with a local calendar") << true << "authorized" << true << "" << "";
    }
    void calendarOnEvolutionDataServer()
    {
        QFETCH(bool, eds);
        QFETCH(QString, permission);
        QFETCH(bool, stored);
        QFETCH(QString, badge);
        QFETCH(QString, note);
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
        PageOnPeers f(location, [] { return ContextPermissionStatus::readCalendar(CalendarStore::shared()); },
                      [] { return CalendarStore::shared().denialCause(); });
        f.appear();
        QCOMPARE(f.page->calendarPermissionName(), permission);
        QCOMPARE(f.page->calendarBadge(), badge);
        QCOMPARE(f.page->calendarNote(), note);
        QCOMPARE(f.page->calendarSwitchUsable(), eds);
        f.page->setCalendarEnabled(true);
        QCOMPARE(TestHelpers::waitForValue([&] { return f.preferences->boolValue(SettingsPageModel::kCalendarEnabledKey); },
                                           std::optional<bool>(stored)),
                 std::optional<bool>(stored));
        f.settle();
        QCOMPARE(f.page->calendarEnabled(), stored);
        QCOMPARE(f.panes.opened, QList<Pane>{});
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
