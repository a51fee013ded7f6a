/*
 * Keeps one place text cached through an asynchronous chain: refreshIfStale requests a position,
 * positionsUpdated has it reverse geocoded, and the callback stores the text with its time.
 * m_inFlight spans the whole chain and has to be cleared wherever it ends, or no later refresh
 * would start. Only a usable place writes the cache, so a failed attempt keeps the old text and
 * its old time, and the next call may try again at once.
 */
#include "context/LocationGeocoder.h"

#include "core/Log.h"
#include "core/Text.h"
#include "platform/time/Clock.h"

#include <QStringList>

LocationGeocoder::LocationGeocoder(LocationService &service, ReverseGeocoder &geocoder, QObject *parent)
    : QObject(parent), m_service(service), m_geocoder(geocoder)
{
    connect(&m_service, &LocationService::authorisationChanged, this, &LocationGeocoder::authorisationChanged);
    connect(&m_service, &LocationService::positionsUpdated, this, &LocationGeocoder::positionsUpdated);
    connect(&m_service, &LocationService::failed, this, [this] { m_inFlight = false; });
}

LocationGeocoder &LocationGeocoder::shared()
{
    // Never deleted, so no destructor runs at process exit.
    static LocationGeocoder *geocoder = new LocationGeocoder(LocationService::shared(), ReverseGeocoder::shared());
    return *geocoder;
}

bool LocationGeocoder::isAuthorised()
{
    return m_service.authorisation() == LocationService::Authorisation::authorisedAlways;
}

void LocationGeocoder::refreshIfStale()
{
    if (!m_service.servicesEnabled() || m_inFlight)
        return;
    // The age counts from the last success, not the last attempt: at 299999 ms the text is still
    // fresh, at 300000 ms it is stale.
    if (m_cachedAtMs && Clock::shared().nowMs() - *m_cachedAtMs < kRefreshIntervalMs)
        return;
    if (!isAuthorised())
        return; // never asks for permission
    // Set before the request, so that an answer arriving during the call can clear it without
    // being overwritten afterwards.
    m_inFlight = true;
    m_service.requestLocation();
}

void LocationGeocoder::authorisationChanged()
{
    const LocationService::Authorisation status = m_service.authorisation();
    // Not a decision yet, so a waiting completion stays in place for the next change.
    if (status == LocationService::Authorisation::notDetermined)
        return;
    const bool authorised = status == LocationService::Authorisation::authorisedAlways;
    if (m_permissionCompletion) {
        // Emptied before the call, so the completion runs once and may itself install a new one
        // without losing it.
        const std::function<void(bool)> completion = std::exchange(m_permissionCompletion, nullptr);
        completion(authorised);
    }
    // A fresh grant fills the cache now instead of waiting for the next ask.
    if (authorised)
        refreshIfStale();
}

void LocationGeocoder::positionsUpdated(const QList<GeoPosition> &positions)
{
    if (positions.isEmpty()) {
        m_inFlight = false;
        return;
    }
    // The answer may come after this object is gone; the guarded pointer is then null and the
    // callback does nothing.
    QPointer<LocationGeocoder> self(this);
    m_geocoder.reverseGeocode(positions.constLast(), [self](const QList<GeoPlace> &places) {
        if (!self)
            return;
        if (!places.isEmpty()) {
            const GeoPlace &place = places.constFirst();
            // The sub-administrative area stands in only for an absent locality; one that is
            // present but blank is simply left out.
            const std::optional<QString> text =
                placeDisplay(place.name, place.subLocality, place.locality ? place.locality : place.subAdministrativeArea,
                             place.administrativeArea, place.country);
            if (text) {
                self->m_cachedDisplay = text;
                self->m_cachedAtMs = Clock::shared().nowMs();
                // The place itself is the user's: the log says only that one is there.
                qCInfo(lcSession).noquote() << QStringLiteral("MAC-PLACE cached");
            }
        }
        // Reached with or without a usable place, since either way the refresh is over.
        self->m_inFlight = false;
    });
}

std::optional<QString> LocationGeocoder::placeDisplay(const std::optional<QString> &name,
                                                         const std::optional<QString> &subLocality,
                                                         const std::optional<QString> &locality,
                                                         const std::optional<QString> &administrativeArea,
                                                         const std::optional<QString> &country)
{
    QStringList parts;
    // The order runs from the widest area to the narrowest, the reverse of the parameters. Repeats
    // are whole-text matches: "Singapore", "Singapore", "Singapore", "Bedok" and no name give
    // "Singapore, Bedok".
    for (const std::optional<QString> &value : {country, administrativeArea, locality, subLocality, name}) {
        if (!value)
            continue;
        const QString trimmed = Text::trimmed(*value);
        if (!trimmed.isEmpty() && !parts.contains(trimmed))
            parts.append(trimmed);
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(", "));
}
