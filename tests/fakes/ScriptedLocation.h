#pragma once

#include "platform/location/LocationService.h"

#include <functional>
#include <utility>

// A location service whose state the test sets and whose answers it emits; counts the requests.
class ScriptedLocation final : public LocationService {
public:
    bool enabled = true;
    Authorisation status = Authorisation::authorisedAlways;
    int requests = 0;
    int permissionRequests = 0;
    bool servicesEnabled() override { return enabled; }
    Authorisation authorisation() override { return status; }
    void requestLocation() override { ++requests; }
    void requestWhenInUseAuthorisation() override { ++permissionRequests; }
    void change(Authorisation to)
    {
        status = to;
        Q_EMIT authorisationChanged();
    }
    void deliver(const QList<GeoPosition> &positions) { Q_EMIT positionsUpdated(positions); }
    void fail() { Q_EMIT failed(); }
};

// A reverse geocoder that answers with `places` when the test calls answer().
class ScriptedGeocoder final : public ReverseGeocoder {
public:
    QList<GeoPosition> asked;
    std::function<void(QList<GeoPlace>)> pending;
    void reverseGeocode(const GeoPosition &position, std::function<void(QList<GeoPlace>)> done) override
    {
        asked << position;
        pending = std::move(done);
    }
    void answer(const QList<GeoPlace> &places) { std::exchange(pending, nullptr)(places); }
};
