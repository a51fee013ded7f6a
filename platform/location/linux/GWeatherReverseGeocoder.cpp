/*
 * Finds the nearest city in GWeather's world list and copies its names into a GeoPlace.
 * reverseGeocode() only queues the work; the lookup and the callback both run later in the
 * application object's thread.
 */
#include "platform/location/linux/GWeatherReverseGeocoder.h"

#include <QCoreApplication>

#undef signals
#include <libgweather/gweather.h>

namespace {

// Empty strings count as missing, so a GeoPlace field holds either some text or nothing.
std::optional<QString> text(const char *value)
{
    if (!value || !*value)
        return std::nullopt;
    return QString::fromUtf8(value);
}

std::optional<GeoPlace> nearestCity(const GeoPosition &position)
{
    GWeatherLocation *world = gweather_location_get_world();
    if (!world)
        return std::nullopt;
    GWeatherLocation *city = gweather_location_find_nearest_city(world, position.latitude, position.longitude);
    g_object_unref(world);
    if (!city)
        return std::nullopt;
    GeoPlace place;
    place.locality = text(gweather_location_get_name(city));
    char *country = gweather_location_get_country_name(city);
    place.country = text(country);
    g_free(country);
    // Each parent is a reference to release. The walk goes on to the root after finding the
    // region, and fetches the next parent before letting the current one go.
    for (GWeatherLocation *parent = gweather_location_get_parent(city); parent;) {
        if (gweather_location_get_level(parent) == GWEATHER_LOCATION_ADM1)
            place.administrativeArea = text(gweather_location_get_name(parent));
        GWeatherLocation *next = gweather_location_get_parent(parent);
        g_object_unref(parent);
        parent = next;
    }
    g_object_unref(city);
    return place;
}

} // namespace

void GWeatherReverseGeocoder::reverseGeocode(const GeoPosition &position, std::function<void(QList<GeoPlace>)> done)
{
    // Answered as a later event, never inside the call.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [position, done = std::move(done)] {
            const std::optional<GeoPlace> place = nearestCity(position);
            done(place ? QList<GeoPlace>{*place} : QList<GeoPlace>{});
        },
        Qt::QueuedConnection);
}

// ModuleReverseGeocoder looks this function up by its name in a string, so the two must change
// together.
ReverseGeocoder *velorMakeReverseGeocoder()
{
    return new GWeatherReverseGeocoder;
}
