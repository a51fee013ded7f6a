#pragma once

#include "settings/SettingsPage.h"

#include "platform/calendar/CalendarStore.h"
#include "platform/location/LocationService.h"

#include <QCoroTask>
#include <QFuture>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

// The location and calendar permissions of the ask-context switches as last read, so that a view
// reads them at once: both reads ask D-Bus (GeoClue's name on the system bus, Evolution Data
// Server's on the session bus), so refresh() makes them on a worker thread and publishes the
// answer here. A refresh asked for while one runs is followed by another, and only the answer of
// reads that began after the last request is published: an answer never predates the change that
// asked for it. GUI thread.
class ContextPermissionStatus final : public QObject {
    Q_OBJECT

public:
    // The calendar permission now, and why it is missing; called on a worker thread.
    using CalendarReader = std::function<CalendarPermission()>;
    using CalendarCauseReader = std::function<CalendarStore::DenialCause()>;

    // Over `location` (read again as well whenever it reports a new authorisation) and `calendar`
    // (without `calendarCause`, no cause is known).
    ContextPermissionStatus(LocationService &location, CalendarReader calendar, CalendarCauseReader calendarCause = {},
                               QObject *parent = nullptr);
    // Waits for reads still running on their worker: they use the services.
    ~ContextPermissionStatus() override;

    // The application's: the shared location service and Evolution Data Server's access. Its first
    // refresh starts when it is made.
    [[nodiscard]] static ContextPermissionStatus &shared();

    // The location service's permission as the page names it; any thread.
    [[nodiscard]] static LocationPermission readLocation(LocationService &service);
    // The calendar store's permission as the page names it; any thread.
    [[nodiscard]] static CalendarPermission readCalendar(CalendarStore &store);

    // None until the first answer.
    [[nodiscard]] std::optional<LocationPermission> location() const { return m_location; }
    [[nodiscard]] std::optional<CalendarPermission> calendar() const { return m_calendar; }
    // Why a permission is missing, as the services tell (unknown until the first answer, and while
    // the permission is there).
    [[nodiscard]] LocationService::DenialCause locationCause() const { return m_locationCause; }
    [[nodiscard]] CalendarStore::DenialCause calendarCause() const { return m_calendarCause; }
    [[nodiscard]] bool refreshing() const { return m_running; }

    void refresh();

Q_SIGNALS:
    // An answer was published (whether or not a value changed).
    void updated();

private:
    struct Answer {
        LocationPermission location = LocationPermission::denied;
        CalendarPermission calendar = CalendarPermission::denied;
        LocationService::DenialCause locationCause = LocationService::DenialCause::unknown;
        CalendarStore::DenialCause calendarCause = CalendarStore::DenialCause::unknown;
    };
    QCoro::Task<> readUntilCurrent();

    LocationService &m_service;
    CalendarReader m_readCalendar;
    CalendarCauseReader m_readCalendarCause;
    std::optional<LocationPermission> m_location;
    std::optional<CalendarPermission> m_calendar;
    LocationService::DenialCause m_locationCause = LocationService::DenialCause::unknown;
    CalendarStore::DenialCause m_calendarCause = CalendarStore::DenialCause::unknown;
    bool m_running = false;
    bool m_again = false;
    QFuture<Answer> m_reading;
    // Cleared when the status goes: reads finishing after that publish nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
