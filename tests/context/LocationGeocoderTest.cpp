/*
 * Drives a LocationGeocoder through a scripted location service and a scripted geocoder on a fake
 * clock, and reads back what it caches. A refresh takes three steps here: refreshIfStale() raises
 * the service's request count, deliver() hands over positions, and answer() supplies the places
 * for the position that was asked. The fakes keep their counts through a whole test, so the
 * numbers in the refresh schedule build on the steps before them.
 */
#include "context/LocationGeocoder.h"

#include "fakes/FakeTime.h"
#include "fakes/ScriptedLocation.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QtTest>

namespace {

using Authorisation = LocationService::Authorisation;

// Arguments run from the country inwards, while GeoPlace is filled from the name outwards. All six
// are optional strings, so two swapped ones would still compile; keep both orders in mind when
// adding a part.
GeoPlace place(std::optional<QString> country, std::optional<QString> region, std::optional<QString> locality,
               std::optional<QString> subLocality = {}, std::optional<QString> name = {},
               std::optional<QString> subAdministrativeArea = {})
{
    return GeoPlace{std::move(name), std::move(subLocality), std::move(locality), std::move(subAdministrativeArea),
                    std::move(region), std::move(country)};
}

} // namespace

Q_DECLARE_METATYPE(GeoPlace)

// The place of asks: when a refresh starts, what it caches, and the permission callback.
class LocationGeocoderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refreshSchedule()
    {
        FakeTimeScope time;
        ScriptedLocation service;
        ScriptedGeocoder geocoder;
        LocationGeocoder location(service, geocoder);

        location.refreshIfStale();
        QCOMPARE(service.requests, 1);
        location.refreshIfStale(); // in flight
        QCOMPARE(service.requests, 1);
        service.deliver({{1, 2}, {31.2, 121.5}});
        QCOMPARE(geocoder.asked, (QList<GeoPosition>{{31.2, 121.5}})); // the last position
        location.refreshIfStale(); // still in flight while geocoding
        QCOMPARE(service.requests, 1);
        // Region and locality are the same here, so five parts go in and four come out: the city
        // is shown once.
        geocoder.answer({place("中国", "上海市", "上海市", "黄浦区", "外滩")}); // l10n-ignore
        QCOMPARE(location.cachedDisplay(), std::optional<QString>("中国, 上海市, 黄浦区, 外滩")); // l10n-ignore
        QVERIFY(!location.inFlight());

        // The clock stood still during the first refresh, so 299 s is just too young for a new
        // request and one second more, 300 s, is old enough.
        time.advance(std::chrono::seconds(299));
        location.refreshIfStale();
        QCOMPARE(service.requests, 1);
        time.advance(std::chrono::seconds(1));
        location.refreshIfStale();
        QCOMPARE(service.requests, 2);

        // A failed request clears the flag and keeps the place and its time.
        service.fail();
        QVERIFY(!location.inFlight());
        QCOMPARE(location.cachedDisplay(), std::optional<QString>("中国, 上海市, 黄浦区, 外滩")); // l10n-ignore
        // No positions: no geocoding. A place with nothing usable keeps the cache.
        location.refreshIfStale();
        // An empty delivery ends the refresh by itself; waiting for a geocoder answer here would
        // leave the flag set, as nothing was asked.
        service.deliver({});
        QVERIFY(!location.inFlight());
        QCOMPARE(geocoder.asked.size(), 1);
        location.refreshIfStale();
        service.deliver({{48.85, 2.35}});
        // Blank and newline trim to nothing, so this answer has no text and the older place stays.
        geocoder.answer({place("  ", std::nullopt, "\n")});
        QCOMPARE(location.cachedDisplay(), std::optional<QString>("中国, 上海市, 黄浦区, 外滩")); // l10n-ignore
        QCOMPARE(service.requests, 4); // the failed refresh left the old time: the next call tries again

        // The service off for the whole system, or any status but "always": nothing starts.
        service.enabled = false;
        location.refreshIfStale();
        // Switched on again before the loop, so that in each round the status alone holds the
        // refresh back.
        service.enabled = true;
        for (const Authorisation status : {Authorisation::notDetermined, Authorisation::restricted, Authorisation::denied,
                                           Authorisation::authorisedWhenInUse}) {
            service.status = status;
            location.refreshIfStale();
            QVERIFY(!location.isAuthorised());
        }
        QCOMPARE(service.requests, 4);
        // A refresh while the status is notDetermined does not ask the user for permission either.
        QCOMPARE(service.permissionRequests, 0);
    }

    // The completion is held until the status is decided, called once with the outcome and then
    // dropped. Setting it again is what makes a second answer possible.
    void permissionCallback()
    {
        FakeTimeScope time;
        ScriptedLocation service;
        service.status = Authorisation::notDetermined;
        ScriptedGeocoder geocoder;
        LocationGeocoder location(service, geocoder);
        QList<bool> answers;
        location.setPermissionCompletion([&](bool granted) { answers << granted; });

        service.change(Authorisation::notDetermined); // still waiting
        QVERIFY(answers.isEmpty());
        service.change(Authorisation::authorisedAlways);
        QCOMPARE(answers, QList<bool>{true});
        // No refreshIfStale() call comes before this; the change to authorisedAlways starts the
        // request.
        QCOMPARE(service.requests, 1); // and a refresh starts
        service.change(Authorisation::denied); // cleared: called once
        QCOMPARE(answers, QList<bool>{true});

        location.setPermissionCompletion([&](bool granted) { answers << granted; });
        // The status was denied already, yet a new completion still gets its answer when that
        // status is reported again.
        service.change(Authorisation::denied);
        QCOMPARE(answers, (QList<bool>{true, false}));
    }

    void placeText_data()
    {
        QTest::addColumn<GeoPlace>("place");
        QTest::addColumn<QString>("expected"); // null: none
        QTest::newRow("city equal to province") << place("中国", "北京市", "北京市", "海淀区", "中关村") // l10n-ignore
                                                << QStringLiteral("中国, 北京市, 海淀区, 中关村");      // l10n-ignore
        QTest::newRow("country only") << place("France", std::nullopt, std::nullopt) << QStringLiteral("France");
        QTest::newRow("trimmed, blanks dropped") << place(" Japan ", "\t", "Tokyo", " ") << QStringLiteral("Japan, Tokyo");
        // The sub-administrative area takes the place of the missing locality, after the region.
        QTest::newRow("no locality: sub-administrative area")
            << place("Germany", "Bayern", std::nullopt, std::nullopt, std::nullopt, "Oberbayern")
            << QStringLiteral("Germany, Bayern, Oberbayern");
        // A null QString stands for no cached text at all, which is not the same as an empty text.
        QTest::newRow("all blank") << place(" ", "", std::nullopt, "\n") << QString();
    }
    // Each row has a fresh geocoder with an empty cache. So a place with nothing usable shows as
    // nullopt here, where the refresh schedule sees the earlier place kept.
    void placeText()
    {
        QFETCH(GeoPlace, place);
        QFETCH(QString, expected);
        FakeTimeScope time;
        ScriptedLocation service;
        ScriptedGeocoder geocoder;
        LocationGeocoder location(service, geocoder);
        location.refreshIfStale();
        service.deliver({{0, 0}});
        geocoder.answer({place});
        QCOMPARE(location.cachedDisplay(), expected.isNull() ? std::nullopt : std::optional<QString>(expected));
    }
};

VELOR_TEST(LocationGeocoderTest)
#include "LocationGeocoderTest.moc"
