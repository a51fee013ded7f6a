/*
 * Checks what the location service reports as its authorisation and denial cause as the state
 * around it changes, and which city the offline geocoder finds for a coordinate. The D-Bus tests
 * follow one path: a private bus, a named connection to it, the service on that connection, then a
 * scripted peer whose first argument picks its behaviour. The service is built before the peer
 * starts, so it has to notice the peer by itself. Environment variables are shared by the whole
 * process, so the test that names a desktop takes the name away again.
 */
#include "platform/location/linux/GeoClueLocationService.h"

#include "support/GSettingsTool.h"
#include "support/GeoCluePeer.h"
#include "support/PrivateDBus.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

namespace {

using Authorisation = LocationService::Authorisation;
using Cause = LocationService::DenialCause;

} // namespace

// The location layer: GeoClue on a private bus (a scripted service), GNOME's location switch
// through the GSettings keyfile backend, and the offline city list.
class LocationServiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Read by GLib on first use, and inherited by the gsettings tool; the desktop is named
        // only by the test that wants GNOME.
        qputenv("GSETTINGS_BACKEND", "keyfile");
        // Without this, a run inside a GNOME session would bring the desktop's location switch
        // into the tests that are only about GeoClue.
        qunsetenv("XDG_CURRENT_DESKTOP");
    }

    // One service object is followed through three states: nothing on the bus, a peer that serves,
    // and a finished request. The peer's own output then shows which calls reached it.
    void positionFromGeoClue()
    {
        PrivateDBus bus;
        // An empty address means that no private daemon is running; skipping here comes before any
        // attempt to connect.
        if (bus.address().isEmpty())
            QSKIP("no dbus-daemon");
        // Qt keeps bus connections by name for the whole process, and a name already in use gives
        // back the existing connection. Each test therefore has its own name, so that it cannot
        // pick up another test's bus.
        QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), QStringLiteral("velor-geoclue-serve"));
        GeoClueLocationService service(connection);
        // No service on the bus: denied, known at once, and said why.
        QCOMPARE(service.authorisation(), Authorisation::denied);
        QCOMPARE(service.denialCause(), Cause::notInstalled);

        GeoCluePeer peer;
        QVERIFY(peer.start(bus.address(), {QStringLiteral("serve"), QStringLiteral("31.23"), QStringLiteral("121.47")}));
        // Asked as soon as start() returns, with no wait in between, so the service may not hold
        // on to its earlier "denied".
        QCOMPARE(service.authorisation(), Authorisation::authorisedAlways);
        QVERIFY(service.servicesEnabled());

        // The spy must be in place before the request, or an early answer would be missed.
        QSignalSpy positions(&service, &LocationService::positionsUpdated);
        service.requestLocation();
        QVERIFY(positions.wait(30'000));
        QCOMPARE(positions.first().first().value<QList<GeoPosition>>(), (QList<GeoPosition>{{31.23, 121.47}}));
        QStringList seen;
        // Reads exactly four lines, and their order matters: the desktop name and the accuracy are
        // set before the client starts, and the client is stopped after the single request.
        for (int i = 0; i < 4; ++i)
            seen << peer.line();
        QCOMPARE(seen, (QStringList{"desktop ai.velor.mac", "accuracy 4", "start", "stop"}));
        QCOMPARE(service.authorisation(), Authorisation::authorisedAlways);
        QDBusConnection::disconnectFromBus(QStringLiteral("velor-geoclue-serve"));
    }

    // A refusal shows only when a location is asked for. Until then the peer's presence on the bus
    // counts as authorised; the request then turns the status to denied with the cause "refused".
    void refusedByGeoClue()
    {
        PrivateDBus bus;
        if (bus.address().isEmpty())
            QSKIP("no dbus-daemon");
        QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), QStringLiteral("velor-geoclue-refuse"));
        GeoClueLocationService service(connection);
        GeoCluePeer peer;
        QVERIFY(peer.start(bus.address(), {QStringLiteral("refuse")}));
        QCOMPARE(service.authorisation(), Authorisation::authorisedAlways);

        QSignalSpy failed(&service, &LocationService::failed);
        QSignalSpy changed(&service, &LocationService::authorisationChanged);
        service.requestLocation();
        QVERIFY(changed.wait(30'000));
        // The wait above was for the other signal, so failed must have been sent by the time that
        // wait ends, and only once.
        QCOMPARE(failed.size(), 1);
        QCOMPARE(service.authorisation(), Authorisation::denied);
        QCOMPARE(service.denialCause(), Cause::refused);
        QDBusConnection::disconnectFromBus(QStringLiteral("velor-geoclue-refuse"));
    }

    // GNOME's privacy switch off: its agent would refuse every client, so the location is denied
    // up front and said why; on another desktop the switch plays no part.
    void gnomesLocationSwitch()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty())
            QSKIP("gsettings is not installed (Debian: libglib2.0-bin)");
        PrivateDBus bus;
        if (bus.address().isEmpty())
            QSKIP("no dbus-daemon");
        // The switch goes off before any desktop is named. The authorised status below then shows
        // that the switch alone denies nothing.
        QVERIFY(TestHelpers::setGnomeLocation(false));
        QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), QStringLiteral("velor-geoclue-gnome"));
        GeoClueLocationService service(connection);
        GeoCluePeer peer;
        QVERIFY(peer.start(bus.address(), {QStringLiteral("serve"), QStringLiteral("31.23"), QStringLiteral("121.47")}));
        QCOMPARE(service.authorisation(), Authorisation::authorisedAlways);
        // The variable is a colon-separated list and GNOME is its second entry here, so comparing
        // the whole string with "GNOME" would miss it. It is set after the service was built, so
        // the service has to look at it when asked.
        qputenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
        // A failed check returns from the function at once; the guard still clears the variable,
        // so later tests do not run as GNOME.
        const auto restore = qScopeGuard([] { qunsetenv("XDG_CURRENT_DESKTOP"); });
        QCOMPARE(service.denialCause(), Cause::switchedOffOnDesktop);
        QCOMPARE(service.authorisation(), Authorisation::denied);
        QVERIFY(TestHelpers::setGnomeLocation(true));
        // Polled, not compared once, because the changed setting may take a moment to reach the
        // running service.
        QCOMPARE(TestHelpers::waitForValue([&] { return service.authorisation(); }, Authorisation::authorisedAlways),
                 Authorisation::authorisedAlways);
        QDBusConnection::disconnectFromBus(QStringLiteral("velor-geoclue-gnome"));
    }

    void nearestCityOfTheOfflineList_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<QString>("city");
        QTest::addColumn<QString>("country");
        QTest::newRow("Shanghai") << 31.23 << 121.47 << QStringLiteral("Shanghai") << QStringLiteral("China");
        QTest::newRow("Paris") << 48.86 << 2.35 << QStringLiteral("Paris") << QStringLiteral("France");
    }
    void nearestCityOfTheOfflineList()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(QString, city);
        QFETCH(QString, country);
        // English names: the list's own language.
        qputenv("LANGUAGE", "C");
        // The program's own geocoder, from its module.
        std::optional<QList<GeoPlace>> places;
        // The optional separates "no answer yet" from "an answer with no places": an empty list
        // ends the wait and fails the size check below instead of running into the timeout.
        ReverseGeocoder::shared().reverseGeocode({latitude, longitude}, [&places](QList<GeoPlace> found) { places = std::move(found); });
        QVERIFY(QTest::qWaitFor([&] { return places.has_value(); }, 30'000));
        // Also guards the next line, since constFirst() needs a list that is not empty.
        QCOMPARE(places->size(), 1);
        const std::optional<GeoPlace> place = places->constFirst();
        QCOMPARE(place->locality, std::optional<QString>(city));
        QCOMPARE(place->country, std::optional<QString>(country));
        // The list knows cities and countries only, so the finer fields must stay unset and not be
        // filled with the city's name.
        QVERIFY(!place->name && !place->subLocality);
    }
};

VELOR_TEST(LocationServiceTest)
#include "LocationServiceTest.moc"
