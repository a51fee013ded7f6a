#pragma once

#include "core/Json.h"

#include <QString>

#include <optional>

// A calendar event the assistant proposes to create. "start" and "end" stay the RFC 3339 texts
// the server sent; the calendar writer reads them.
struct CalendarCreateEvent {
    QString title;
    QString start;
    QString end;
    std::optional<bool> allDay;
    std::optional<QString> location;
    std::optional<QString> notes;

    // Strict: "title", "start", "end" required strings; "allDay" an optional Boolean; "location"
    // and "notes" optional strings. Throws Json::DecodingError.
    [[nodiscard]] static CalendarCreateEvent decode(const Json::Value &json);

    friend bool operator==(const CalendarCreateEvent &, const CalendarCreateEvent &) = default;
};
