#pragma once

#include "platform/location/LocationService.h"
#include "platform/system/OptionalModule.h"

// ReverseGeocoder over GWeather's offline list of world locations (the module "places-gweather"):
// the nearest city gives the country, the region (first-level division) and the city; there is no
// street, district or name.
class GWeatherReverseGeocoder final : public ReverseGeocoder {
public:
    void reverseGeocode(const GeoPosition &position, std::function<void(QList<GeoPlace>)> done) override;
};

// The module's entry point: a new geocoder, owned by the caller.
VELOR_MODULE_ENTRY ReverseGeocoder *velorMakeReverseGeocoder();
