/*
 * Fills the event field by field; a required field that fails to decode throws out of the
 * function, so no half-filled event is returned.
 */
#include "network/CalendarCreateEvent.h"

CalendarCreateEvent CalendarCreateEvent::decode(const Json::Value &json)
{
    CalendarCreateEvent event;
    event.title = Json::require<QString>(json, "title");
    event.start = Json::require<QString>(json, "start");
    event.end = Json::require<QString>(json, "end");
    event.allDay = Json::optional<bool>(json, "allDay");
    event.location = Json::optional<QString>(json, "location");
    event.notes = Json::optional<QString>(json, "notes");
    return event;
}
