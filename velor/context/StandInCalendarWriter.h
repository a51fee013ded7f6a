#pragma once

#include "context/MacCalendarWriting.h"

// Stands in for the calendar writer until the ask context is built: no calendar is reachable, so
// every event counts as not added.
class StandInCalendarWriter final : public MacCalendarWriting {
public:
    QCoro::Task<Outcome> createEvents(QList<CalendarCreateEvent> events) override
    {
        co_return Outcome{0, int(events.size())};
    }
};
