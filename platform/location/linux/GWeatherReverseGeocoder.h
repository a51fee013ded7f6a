#pragma once

#include "platform/location/LocationService.h"

// ReverseGeocoder over GWeather's offline list of world locations: the nearest city gives the
// country, the region (first-level division) and the city; there is no street, district or name.
class GWeatherReverseGeocoder final : public ReverseGeocoder {
public:
    void reverseGeocode(const GeoPosition &position, std::function<void(QList<GeoPlace>)> done) override;
    // The same, answered at once (tests).
    [[nodiscard]] static std::optional<GeoPlace> nearestCity(const GeoPosition &position);
};
