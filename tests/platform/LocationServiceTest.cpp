#include "platform/location/linux/GeoClueLocationService.h"

#include "support/GeoCluePeer.h"
#include "support/PrivateDBus.h"
#include "support/TestRegistry.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

namespace {

using Authorisation = LocationService::Authorisation;

} // namespace

// The location layer: GeoClue on a private bus (a scripted service), and the offline city list.
class LocationServiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void positionFromGeoClue()
    {
        PrivateDBus bus;
        if (bus.address().isEmpty())
            QSKIP("no dbus-daemon");
        QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), QStringLiteral("velor-geoclue-serve"));
        GeoClueLocationService service(connection);
        // No service on the bus: denied, known at once.
        QCOMPARE(service.authorisation(), Authorisation::denied);

        GeoCluePeer peer;
        QVERIFY(peer.start(bus.address(), {QStringLiteral("serve"), QStringLiteral("31.23"), QStringLiteral("121.47")}));
        QCOMPARE(service.authorisation(), Authorisation::authorisedAlways);
        QVERIFY(service.servicesEnabled());

        QSignalSpy positions(&service, &LocationService::positionsUpdated);
        service.requestLocation();
        QVERIFY(positions.wait(30'000));
        QCOMPARE(positions.first().first().value<QList<GeoPosition>>(), (QList<GeoPosition>{{31.23, 121.47}}));
        QStringList seen;
        for (int i = 0; i < 4; ++i)
            seen << peer.line();
        QCOMPARE(seen, (QStringList{"desktop ai.velor.mac", "accuracy 4", "start", "stop"}));
        QCOMPARE(service.authorisation(), Authorisation::authorisedAlways);
        QDBusConnection::disconnectFromBus(QStringLiteral("velor-geoclue-serve"));
    }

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
        QCOMPARE(failed.size(), 1);
        QCOMPARE(service.authorisation(), Authorisation::denied);
        QDBusConnection::disconnectFromBus(QStringLiteral("velor-geoclue-refuse"));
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
        ReverseGeocoder::shared().reverseGeocode({latitude, longitude}, [&places](QList<GeoPlace> found) { places = std::move(found); });
        QVERIFY(QTest::qWaitFor([&] { return places.has_value(); }, 30'000));
        QCOMPARE(places->size(), 1);
        const std::optional<GeoPlace> place = places->constFirst();
        QCOMPARE(place->locality, std::optional<QString>(city));
        QCOMPARE(place->country, std::optional<QString>(country));
        QVERIFY(!place->name && !place->subLocality);
    }
};

VELOR_TEST(LocationServiceTest)
#include "LocationServiceTest.moc"
