#pragma once

#include "platform/calendar/CalendarStore.h"

#include <QHash>
#include <QSemaphore>
#include <QThread>

#include <atomic>

// Calendars in memory: events per calendar (recurrence already expanded), the events saved, and
// the access the test chooses.
class InMemoryCalendarStore final : public CalendarStore {
public:
    bool access = true;
    QList<Calendar> calendarList;
    QHash<QString, QList<Event>> eventsByCalendar;
    std::optional<QString> defaultId;
    QList<std::pair<QString, NewEvent>> saved;
    // Saves of events with this title fail.
    QString refusedTitle;
    std::atomic<int> queries = 0;
    // The thread of the last query.
    std::atomic<QThread *> queriedOn = nullptr;
    // When set, a query waits for a release of it before answering.
    QSemaphore *gate = nullptr;

    bool hasAccess() override { return access; }
    QList<Calendar> calendars() override { return calendarList; }
    std::optional<QList<Event>> events(const QDateTime &from, const QDateTime &to, const QStringList &calendarIds,
                                       std::chrono::milliseconds) override
    {
        ++queries;
        queriedOn = QThread::currentThread();
        if (gate)
            gate->acquire();
        QList<Event> found;
        for (const QString &id : calendarIds) {
            for (const Event &event : eventsByCalendar.value(id)) {
                if (event.start < to && event.end > from)
                    found.append(event);
            }
        }
        return found;
    }
    std::optional<QString> defaultCalendar() override { return defaultId; }
    bool save(const QString &calendarId, const NewEvent &event) override
    {
        if (!refusedTitle.isEmpty() && event.title == refusedTitle)
            return false;
        saved.append({calendarId, event});
        return true;
    }
};
