#pragma once

#include "context/AskEnvironment.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// The calendar as the ask environment reads it. GUI thread.
class CalendarReading {
public:
    virtual ~CalendarReading() = default;
    // The calendar store answers (full access); anything else keeps the events out.
    [[nodiscard]] virtual bool hasFullAccess() = 0;
    // The events around now, in the order they are sent; empty on any failure.
    [[nodiscard]] virtual QList<AskCalendarEvent> upcomingEvents() = 0;
    // Reads the events around now off the GUI thread; the next upcomingEvents() soon after answers
    // with them instead of asking the calendar on the GUI thread.
    virtual QCoro::Task<void> prepareUpcomingEvents() { co_return; }
};

// The user's place as the ask environment reads it. GUI thread.
class PlaceReading {
public:
    virtual ~PlaceReading() = default;
    // The location service lets us have a position.
    [[nodiscard]] virtual bool isAuthorised() = 0;
    // Starts a refresh when the cached place is old enough and none is running; returns at once.
    virtual void refreshIfStale() = 0;
    // The place of the last refresh that gave one.
    [[nodiscard]] virtual std::optional<QString> cachedDisplay() const = 0;
};

// What the builders read besides the preferences; a missing one counts as access missing.
struct AskContextSources {
    CalendarReading *calendar = nullptr;
    PlaceReading *place = nullptr;
};
