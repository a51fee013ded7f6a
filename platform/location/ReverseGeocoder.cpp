#include "platform/location/LocationService.h"

#include "platform/location/linux/GWeatherReverseGeocoder.h"

#include <QCoreApplication>

#include <atomic>

namespace {

std::atomic<ReverseGeocoder *> installed{nullptr};

// The offline list's geocoder, its module opened by the first lookup. Without the module no place
// is known: every lookup answers with none, later, as a lookup does.
class ModuleReverseGeocoder final : public ReverseGeocoder {
public:
    void reverseGeocode(const GeoPosition &position, std::function<void(QList<GeoPlace>)> done) override
    {
        static const std::unique_ptr<ReverseGeocoder> made(
            [] () -> ReverseGeocoder * {
                auto *make = OptionalModule::entry<decltype(velorMakeReverseGeocoder)>("places-gweather", "velorMakeReverseGeocoder");
                return make ? make() : nullptr;
            }());
        if (made) {
            made->reverseGeocode(position, std::move(done));
            return;
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), [done = std::move(done)] { done({}); }, Qt::QueuedConnection);
    }
};

} // namespace

ReverseGeocoder &ReverseGeocoder::shared()
{
    if (ReverseGeocoder *geocoder = installed.load())
        return *geocoder;
    static ModuleReverseGeocoder system;
    return system;
}

void ReverseGeocoder::setShared(ReverseGeocoder *geocoder)
{
    installed.store(geocoder);
}
