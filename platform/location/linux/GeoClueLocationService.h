#pragma once

#include "platform/location/LocationService.h"
#include "platform/time/Scheduler.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QString>

#include <atomic>

// LocationService over GeoClue 2 on a bus (the system bus; tests give a private one).
class GeoClueLocationService final : public LocationService {
    Q_OBJECT

public:
    // A position request that brings no position within this long gives up.
    static constexpr std::chrono::seconds kPositionBound{60};
    // GeoClue's accuracy level for a city.
    static constexpr uint kCityAccuracy = 4;

    explicit GeoClueLocationService(QDBusConnection bus = QDBusConnection::systemBus(), QObject *parent = nullptr);

    [[nodiscard]] bool servicesEnabled() override;
    [[nodiscard]] Authorisation authorisation() override;
    [[nodiscard]] DenialCause denialCause() override;
    void requestLocation() override;
    // GeoClue asks the desktop's agent itself when a client starts; there is nothing to ask ahead.
    void requestWhenInUseAuthorisation() override;

    // GNOME's privacy switch "Location Services" ("enabled" of org.gnome.system.location) is off on
    // a GNOME desktop; its agent then refuses every GeoClue client. Any thread.
    [[nodiscard]] static bool gnomeSwitchedOff();

private Q_SLOTS:
    void locationUpdated(const QDBusObjectPath &previous, const QDBusObjectPath &current);

private:
    [[nodiscard]] bool serviceExists() const;
    void refuse();
    void finish(const std::optional<GeoPosition> &position);

    QDBusConnection m_bus;
    std::atomic<bool> m_refused = false; // read by status reads on any thread
    QString m_client; // the client object of the running request
    ScheduledCall m_bound;
};
