#pragma once

#include "context/AskContextSources.h"
#include "platform/location/LocationService.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

// The place an ask carries: one position now and then, turned into "country, region, city …" and
// cached with its time. Reading is instant; a refresh starts at most every 300 seconds and never
// while one runs, so an ask carries the place of the refresh before it. GUI thread.
class LocationGeocoder final : public QObject, public PlaceReading {
    Q_OBJECT

public:
    static constexpr qint64 kRefreshIntervalMs = 300'000;

    LocationGeocoder(LocationService &service, ReverseGeocoder &geocoder, QObject *parent = nullptr);

    // The process-wide one over the shared location service and reverse geocoder.
    [[nodiscard]] static LocationGeocoder &shared();

    [[nodiscard]] bool isAuthorised() override;
    void refreshIfStale() override;
    [[nodiscard]] std::optional<QString> cachedDisplay() const override { return m_cachedDisplay; }

    [[nodiscard]] LocationService &service() const { return m_service; }
    [[nodiscard]] bool inFlight() const { return m_inFlight; }
    // Called once with the next authorisation decision (true: authorised), then forgotten.
    void setPermissionCompletion(std::function<void(bool)> completion) { m_permissionCompletion = std::move(completion); }

    // The place text: country, administrative area, locality, sub-locality, name, each trimmed,
    // blanks and repeats left out, joined with ", "; none when nothing is left.
    [[nodiscard]] static std::optional<QString> placeDisplay(const std::optional<QString> &name,
                                                             const std::optional<QString> &subLocality,
                                                             const std::optional<QString> &locality,
                                                             const std::optional<QString> &administrativeArea,
                                                             const std::optional<QString> &country);

private:
    void authorisationChanged();
    void positionsUpdated(const QList<GeoPosition> &positions);

    LocationService &m_service;
    ReverseGeocoder &m_geocoder;
    std::optional<QString> m_cachedDisplay;
    std::optional<qint64> m_cachedAtMs;
    bool m_inFlight = false;
    std::function<void(bool)> m_permissionCompletion;
};
