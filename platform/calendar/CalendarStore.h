#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

// The user's calendars: reading the events of a time window and adding events. GUI thread, except
// events(), which any thread may call (it blocks for at most its bound).
//
// Linux: Evolution Data Server (the source registry and the calendar factory on the session bus),
// which GNOME Calendar and Evolution use. Access exists while the registry answers and the calendar
// factory is there (running or activatable); write-only access does not exist. Each event is
// written at once.
class CalendarStore {
public:
    enum class Kind {
        local,      // on this computer
        caldav,     // a CalDAV account
        exchange,   // an Exchange account
        subscribed, // a read-only web subscription
        birthdays,  // generated from the address books
        other,
    };
    struct Calendar {
        QString id;
        Kind kind = Kind::other;
    };
    // One occurrence: a recurring event gives one per instance in the window.
    struct Event {
        std::optional<QString> title;
        std::optional<QString> location;
        QDateTime start;
        QDateTime end;
        bool allDay = false;
    };
    struct NewEvent {
        QString title;
        QDateTime start;
        QDateTime end;
        bool allDay = false;
        std::optional<QString> location;
        std::optional<QString> notes;
        // One display alarm this many seconds from the start (negative: before).
        int alarmOffsetSeconds = -900;
    };

    // Why there is no access, where the store can tell.
    enum class DenialCause {
        unknown,
        notInstalled, // the calendar service (or its library) is not on this computer
        unreachable,  // installed, but it cannot be reached now (no session bus)
    };

    virtual ~CalendarStore() = default;

    // Whether the calendars can be read and written now; answered without asking the user.
    [[nodiscard]] virtual bool hasAccess() = 0;
    // Meaningful while hasAccess() is false; any thread, like hasAccess().
    [[nodiscard]] virtual DenialCause denialCause() { return DenialCause::unknown; }
    // The enabled event calendars of every kind.
    [[nodiscard]] virtual QList<Calendar> calendars() = 0;
    // The occurrences overlapping [from, to) in `calendarIds`, in no particular order; none when the
    // query failed or took longer than `bound`.
    [[nodiscard]] virtual std::optional<QList<Event>> events(const QDateTime &from, const QDateTime &to,
                                                             const QStringList &calendarIds,
                                                             std::chrono::milliseconds bound) = 0;
    // The calendar new events go to; none when there is none.
    [[nodiscard]] virtual std::optional<QString> defaultCalendar() = 0;
    // Adds one event to the calendar; false when it was not stored.
    virtual bool save(const QString &calendarId, const NewEvent &event) = 0;

    // The process-wide store: Evolution Data Server's unless a test installed another. Its module
    // is opened by the first call; without the module there is no access and nothing is stored.
    [[nodiscard]] static CalendarStore &shared();
    static void setShared(CalendarStore *store);
};
