/*
 * Keeps the last answer of two slow permission reads ready for the GUI thread. refresh() starts
 * one coroutine, readUntilCurrent(), which runs both reads on a worker, awaits them and repeats
 * while m_again says that another request came in meanwhile. The worker touches neither flag: it
 * gets copies of the readers and a pointer to the service.
 */
#include "settings/ContextPermissionStatus.h"

#include "core/Async.h"

#include "platform/calendar/CalendarStore.h"
#include "platform/location/LocationService.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

ContextPermissionStatus::ContextPermissionStatus(LocationService &location, CalendarReader calendar,
                                                       CalendarCauseReader calendarCause, QObject *parent)
    : QObject(parent), m_service(location), m_readCalendar(std::move(calendar)), m_readCalendarCause(std::move(calendarCause))
{
    connect(&m_service, &LocationService::authorisationChanged, this, &ContextPermissionStatus::refresh);
}

ContextPermissionStatus::~ContextPermissionStatus()
{
    *m_alive = false;
    m_reading.waitForFinished();
}

ContextPermissionStatus &ContextPermissionStatus::shared()
{
    static ContextPermissionStatus *status = [] {
        // Never deleted, so the destructor and its wait do not run at exit.
        auto *made = new ContextPermissionStatus(
            LocationService::shared(), [] { return readCalendar(CalendarStore::shared()); },
            [] { return CalendarStore::shared().denialCause(); });
        made->refresh();
        return made;
    }();
    return *status;
}

LocationPermission ContextPermissionStatus::readLocation(LocationService &service)
{
    return SettingsPage::locationPermission(service.servicesEnabled(), service.authorisation());
}

CalendarPermission ContextPermissionStatus::readCalendar(CalendarStore &store)
{
    return SettingsPage::calendarPermission(store.hasAccess());
}

void ContextPermissionStatus::refresh()
{
    if (m_running) {
        m_again = true;
        return;
    }
    m_running = true;
    Async::spawn(readUntilCurrent(), "context permissions");
}

QCoro::Task<> ContextPermissionStatus::readUntilCurrent()
{
    const std::shared_ptr<bool> alive = m_alive;
    Answer answer;
    do {
        // Cleared before the read starts, so a request made during the read sets it again and
        // forces another round. Clearing it afterwards would lose that request.
        m_again = false;
        LocationService *service = &m_service;
        m_reading = QtConcurrent::run([service, calendar = m_readCalendar, calendarCause = m_readCalendarCause] {
            Answer read{readLocation(*service), calendar ? calendar() : CalendarPermission::denied};
            if (read.location != LocationPermission::authorized)
                read.locationCause = service->denialCause();
            if (read.calendar != CalendarPermission::authorized && calendarCause)
                read.calendarCause = calendarCause();
            return read;
        });
        // This copy lives in the coroutine frame, as alive does, so neither depends on the object
        // surviving the wait.
        const QFuture<Answer> reading = m_reading;
        answer = co_await reading;
        if (!*alive)
            co_return;
    } while (m_again);
    // Cleared before updated() is emitted, so a slot that calls refresh() starts a new run;
    // otherwise it would only set m_again after the loop has ended.
    m_running = false;
    m_location = answer.location;
    m_calendar = answer.calendar;
    m_locationCause = answer.locationCause;
    m_calendarCause = answer.calendarCause;
    Q_EMIT updated();
}
