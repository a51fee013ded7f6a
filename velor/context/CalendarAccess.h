#pragma once

#include "context/AskContextSources.h"
#include "context/CalendarWriting.h"
#include "platform/calendar/CalendarStore.h"

#include <QDateTime>
#include <QFuture>
#include <QList>

#include <chrono>
#include <memory>
#include <optional>

// Reads the events around now for the ask environment: the last 5 that ended and the first 20
// still running or to come, from the local, CalDAV and Exchange calendars (never web subscriptions
// or the birthdays calendar), in a window from 7 days back to 30 days ahead. GUI thread; a round
// prepares them on a worker thread first, as the calendar may take up to its bound to answer.
class CalendarFetcher final : public CalendarReading {
public:
    static constexpr int kPastEvents = 5;
    static constexpr int kCurrentEvents = 20;
    static constexpr int kTitleCharacters = 60;
    static constexpr int kLocationCharacters = 40;
    // The query takes at most this long; past it there are no events.
    static constexpr std::chrono::milliseconds kQueryBound{1000};
    // Prepared events serve an upcomingEvents() this soon after they were read.
    static constexpr double kPreparedSeconds = 10;

    explicit CalendarFetcher(CalendarStore &store) : m_store(store) {}
    // Waits for a query still running on its worker (at most its bound): it reads the store.
    ~CalendarFetcher() override;

    [[nodiscard]] bool hasFullAccess() override;
    [[nodiscard]] QList<AskCalendarEvent> upcomingEvents() override;
    QCoro::Task<void> prepareUpcomingEvents() override;

    // From events sorted by start: the last 5 that ended before `now`, then the first 20 ending at
    // or after it.
    [[nodiscard]] static QList<CalendarStore::Event> eventsAroundNow(const QList<CalendarStore::Event> &sorted,
                                                                     const QDateTime &now);
    // The events as sent (at most 25): blank titles skipped, titles cut to 60 and places to 40
    // characters, times in RFC 3339 with the local offset.
    [[nodiscard]] static QList<AskCalendarEvent> askEvents(const QList<CalendarStore::Event> &events);
    // "2025-03-04T09:30:00+08:00" in the system's time zone.
    [[nodiscard]] static QString rfc3339(const QDateTime &moment);

private:
    struct Prepared {
        bool access = false;
        QList<AskCalendarEvent> events;
        double readAt = 0; // uptime seconds
    };
    struct Query {
        QDateTime now;
        QDateTime from;
        QDateTime to;
        QStringList calendarIds;
    };
    // The window and the calendars that count; none when there are none. GUI thread.
    [[nodiscard]] static std::optional<Query> queryOf(CalendarStore &store);
    // The events the query finds, as sent; any thread.
    [[nodiscard]] static QList<AskCalendarEvent> answer(CalendarStore &store, const Query &query);
    [[nodiscard]] bool hasFreshPreparation() const;

    CalendarStore &m_store;
    std::optional<Prepared> m_prepared;
    QFuture<QList<AskCalendarEvent>> m_running;
    // Cleared when the fetcher goes: a preparation resuming after that writes nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Adds the events an answer proposes to the default calendar, each with a display alarm 15 minutes
// before it: at most 20 of them, the rest neither tried nor counted. GUI thread.
class CalendarWriter final : public CalendarWriting {
public:
    static constexpr int kMaximumEvents = 20;

    explicit CalendarWriter(CalendarStore &store) : m_store(store) {}

    QCoro::Task<Outcome> createEvents(QList<CalendarCreateEvent> events) override;
    // The event a proposal makes; none for a blank title or a time that is not an RFC 3339
    // date-time.
    [[nodiscard]] static std::optional<CalendarStore::NewEvent> makeEvent(const CalendarCreateEvent &proposal);
    // An RFC 3339 date-time, with or without fractional seconds; none for anything else (a bare
    // date included).
    [[nodiscard]] static std::optional<QDateTime> parseRFC3339(const QString &text);

private:
    CalendarStore &m_store;
};
