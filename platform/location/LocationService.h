#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// A position on the earth, in degrees.
struct GeoPosition {
    double latitude = 0;
    double longitude = 0;
    friend bool operator==(const GeoPosition &, const GeoPosition &) = default;
};

// The names of a place around a position; any of them may be missing.
struct GeoPlace {
    std::optional<QString> name;
    std::optional<QString> subLocality;
    std::optional<QString> locality;
    std::optional<QString> subAdministrativeArea;
    std::optional<QString> administrativeArea;
    std::optional<QString> country;
};

// Where the computer is, one position at a time, at about city accuracy. GUI thread, except
// servicesEnabled() and authorisation(), which any thread may call (they may wait on the bus
// briefly); signals come on the GUI thread, never inside the call that caused them.
//
// Linux: GeoClue 2 on the system bus (a client of its manager, desktop id "ai.velor.mac", city
// accuracy, one LocationUpdated, then Stop). Authorised while the service exists (running or
// activatable), GNOME's location switch is not off and GeoClue has not refused us; denied
// otherwise. The answer is known at once: "not determined" never occurs.
class LocationService : public QObject {
    Q_OBJECT

public:
    // The values the location switch and the geocoder compare with.
    enum class Authorisation { notDetermined = 0, restricted = 1, denied = 2, authorisedAlways = 3, authorisedWhenInUse = 4 };
    // Why the location is refused, where the service can tell.
    enum class DenialCause {
        unknown,
        notInstalled,         // no location service on this computer
        switchedOffOnDesktop, // the desktop's own location switch is off (GNOME's privacy settings)
        refused,              // the service refused this program
    };

    using QObject::QObject;
    ~LocationService() override = default;

    // The location service is switched on for the whole system.
    [[nodiscard]] virtual bool servicesEnabled() = 0;
    [[nodiscard]] virtual Authorisation authorisation() = 0;
    // Meaningful while authorisation() is not authorised; any thread, like authorisation().
    [[nodiscard]] virtual DenialCause denialCause() { return DenialCause::unknown; }
    // Asks for one position: positionsUpdated or failed follows.
    virtual void requestLocation() = 0;
    // Asks the user for permission where the system has such a question; authorisationChanged
    // follows once there is an answer.
    virtual void requestWhenInUseAuthorisation() = 0;

    // The process-wide service: GeoClue's unless a test installed another.
    [[nodiscard]] static LocationService &shared();
    static void setShared(LocationService *service);

Q_SIGNALS:
    void authorisationChanged();
    void positionsUpdated(const QList<GeoPosition> &positions);
    void failed();
};

// Place names for a position. GUI thread; `done` runs later on it.
class ReverseGeocoder {
public:
    virtual ~ReverseGeocoder() = default;
    virtual void reverseGeocode(const GeoPosition &position, std::function<void(QList<GeoPlace>)> done) = 0;

    // The process-wide one: the offline world-locations list unless a test installed another. Its
    // module is opened by the first lookup; without it every lookup finds no place.
    [[nodiscard]] static ReverseGeocoder &shared();
    static void setShared(ReverseGeocoder *geocoder);
};
