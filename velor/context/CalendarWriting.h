#pragma once

#include "network/CalendarCreateEvent.h"

#include <QCoroTask>
#include <QList>

// Adds the events an answer proposes to the user's default calendar.
class CalendarWriting {
public:
    // How many of the events were added and how many were not.
    struct Outcome {
        int added = 0;
        int notAdded = 0;
        friend bool operator==(const Outcome &, const Outcome &) = default;
    };

    virtual ~CalendarWriting() = default;
    // No events: (0, 0). No calendar access: (0, the number of events). Never throws.
    virtual QCoro::Task<Outcome> createEvents(QList<CalendarCreateEvent> events) = 0;
};
