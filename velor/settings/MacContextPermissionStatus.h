#pragma once

#include "settings/MacSettingsPage.h"

#include <QCoroTask>
#include <QFuture>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class CalendarStore;
class LocationService;

// The location and calendar permissions of the ask-context switches as last read, so that a view
// reads them at once: both reads ask D-Bus (GeoClue's name on the system bus, Evolution Data
// Server's on the session bus), so refresh() makes them on a worker thread and publishes the
// answer here. A refresh asked for while one runs is followed by another, and only the answer of
// reads that began after the last request is published: an answer never predates the change that
// asked for it. GUI thread.
class MacContextPermissionStatus final : public QObject {
    Q_OBJECT

public:
    // The calendar permission now; called on a worker thread.
    using CalendarReader = std::function<MacCalendarPermission()>;

    // Over `location` (read again as well whenever it reports a new authorisation) and `calendar`.
    MacContextPermissionStatus(LocationService &location, CalendarReader calendar, QObject *parent = nullptr);
    // Waits for reads still running on their worker: they use the services.
    ~MacContextPermissionStatus() override;

    // The application's: the shared location service and Evolution Data Server's access. Its first
    // refresh starts when it is made.
    [[nodiscard]] static MacContextPermissionStatus &shared();

    // The location service's permission as the page names it; any thread.
    [[nodiscard]] static MacLocationPermission readLocation(LocationService &service);
    // The calendar store's permission as the page names it; any thread.
    [[nodiscard]] static MacCalendarPermission readCalendar(CalendarStore &store);

    // None until the first answer.
    [[nodiscard]] std::optional<MacLocationPermission> location() const { return m_location; }
    [[nodiscard]] std::optional<MacCalendarPermission> calendar() const { return m_calendar; }
    [[nodiscard]] bool refreshing() const { return m_running; }

    void refresh();

Q_SIGNALS:
    // An answer was published (whether or not a value changed).
    void updated();

private:
    struct Answer {
        MacLocationPermission location = MacLocationPermission::denied;
        MacCalendarPermission calendar = MacCalendarPermission::denied;
    };
    QCoro::Task<> readUntilCurrent();

    LocationService &m_service;
    CalendarReader m_readCalendar;
    std::optional<MacLocationPermission> m_location;
    std::optional<MacCalendarPermission> m_calendar;
    bool m_running = false;
    bool m_again = false;
    QFuture<Answer> m_reading;
    // Cleared when the status goes: reads finishing after that publish nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
