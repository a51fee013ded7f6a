/*
 * Reads the calendar events around now for an ask and writes proposed events back. On the reading
 * side, prepareUpcomingEvents() queries the store on a worker thread and keeps the answer;
 * hasFullAccess() and the next upcomingEvents() use it while it is fresh, and otherwise ask the
 * store directly. Both routes share queryOf() and answer(), so they choose and shape events alike.
 * On the writing side, each proposal is checked and completed by makeEvent() before it is saved to
 * the default calendar.
 */
#include "context/CalendarAccess.h"

#include "core/Log.h"
#include "core/Text.h"
#include "platform/time/Clock.h"

#include <QCoroFuture>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

bool CalendarFetcher::hasFreshPreparation() const
{
    // Age is measured in uptime, not wall-clock time, so setting the system clock does not change
    // how long a preparation lasts.
    return m_prepared && Clock::shared().uptimeSeconds() - m_prepared->readAt <= kPreparedSeconds;
}

bool CalendarFetcher::hasFullAccess()
{
    // Looks at the preparation without using it up, so the upcomingEvents() call that follows can
    // still take it.
    return hasFreshPreparation() ? m_prepared->access : m_store.hasAccess();
}

QList<AskCalendarEvent> CalendarFetcher::upcomingEvents()
{
    // A preparation serves once: it is moved out here, and a second call goes to the store. One
    // made without access holds no events, so the answer is then empty.
    if (hasFreshPreparation())
        return std::exchange(m_prepared, std::nullopt)->events;
    m_prepared.reset();
    if (!m_store.hasAccess())
        return {};
    const std::optional<Query> query = queryOf(m_store);
    return query ? answer(m_store, *query) : QList<AskCalendarEvent>();
}

CalendarFetcher::~CalendarFetcher()
{
    *m_alive = false;
    // The worker uses the store through a plain pointer, so destruction waits for it. The flag
    // cleared before tells a coroutine that resumes afterwards to leave this object's members
    // alone.
    m_running.waitForFinished();
}

QCoro::Task<void> CalendarFetcher::prepareUpcomingEvents()
{
    // Dropped before the new read starts, so a call arriving during the wait asks the store
    // instead of getting the older answer.
    m_prepared.reset();
    Prepared prepared;
    prepared.access = m_store.hasAccess();
    if (prepared.access) {
        // The calendars are listed here (the source registry belongs to this thread's main
        // context); the query, which may take up to its bound, is waited for on a worker thread.
        if (const std::optional<Query> query = queryOf(m_store)) {
            CalendarStore *store = &m_store;
            // The coroutine's own share of the flag remains readable after the fetcher is gone.
            const std::shared_ptr<bool> alive = m_alive;
            // The lambda takes the query by value and does not capture `this`, so the worker
            // touches no member of the fetcher besides the store.
            m_running = QtConcurrent::run([store, query = *query] { return answer(*store, query); });
            prepared.events = co_await m_running;
            // Must come before any member is used, because the fetcher may have been destroyed
            // during the wait.
            if (!*alive)
                co_return;
        }
    }
    // Stamped after the query, so the time spent waiting does not count against the preparation's
    // freshness. Missing access is recorded too, and hasFullAccess() then answers false from it.
    prepared.readAt = Clock::shared().uptimeSeconds();
    m_prepared = std::move(prepared);
}

std::optional<CalendarFetcher::Query> CalendarFetcher::queryOf(CalendarStore &store)
{
    Query query;
    // One moment is the base for both the range, from 7 days back to 30 days ahead, and the later
    // split into past and current events.
    query.now = Clock::shared().now().toLocalTime();
    query.from = query.now.addDays(-7);
    query.to = query.now.addDays(30);
    if (!query.from.isValid() || !query.to.isValid())
        return std::nullopt;
    for (const CalendarStore::Calendar &calendar : store.calendars()) {
        // Only local, CalDAV and Exchange calendars are asked; events from subscribed and birthday
        // calendars stay out.
        switch (calendar.kind) {
        case CalendarStore::Kind::local:
        case CalendarStore::Kind::caldav:
        case CalendarStore::Kind::exchange:
            query.calendarIds.append(calendar.id);
            break;
        case CalendarStore::Kind::subscribed:
        case CalendarStore::Kind::birthdays:
        case CalendarStore::Kind::other:
            break;
        }
    }
    // With no calendar to ask there is no query, and the callers answer with an empty list.
    if (query.calendarIds.isEmpty())
        return std::nullopt;
    return query;
}

QList<AskCalendarEvent> CalendarFetcher::answer(CalendarStore &store, const Query &query)
{
    std::optional<QList<CalendarStore::Event>> events = store.events(query.from, query.to, query.calendarIds, kQueryBound);
    // No value means that the store gave no answer, unlike an empty list, which means no events.
    // Only the log keeps the two apart; the caller sees an empty list either way.
    if (!events) {
        qCInfo(lcSession).noquote() << QStringLiteral("MAC-CAL events unanswered calendars=%1").arg(query.calendarIds.size());
        return {};
    }
    // eventsAroundNow() relies on this order. The sort is stable, so events with the same start
    // stay in the order the store gave.
    std::stable_sort(events->begin(), events->end(),
                     [](const CalendarStore::Event &a, const CalendarStore::Event &b) { return a.start < b.start; });
    return askEvents(eventsAroundNow(*events, query.now));
}

QList<CalendarStore::Event> CalendarFetcher::eventsAroundNow(const QList<CalendarStore::Event> &sorted, const QDateTime &now)
{
    QList<CalendarStore::Event> past;
    QList<CalendarStore::Event> current;
    for (const CalendarStore::Event &event : sorted) {
        // Decided by the end, so a running event counts as current. At 10:00, an event from 09:00
        // to 10:00 is still current, and one that ended at 09:59 is past.
        if (event.end < now)
            past.append(event);
        else if (current.size() < kCurrentEvents)
            current.append(event);
    }
    // Keeps the tail, the past events that started last, whereas the current ones are cut to those
    // that start first.
    if (past.size() > kPastEvents)
        past = past.mid(past.size() - kPastEvents);
    // Sorted within each half only: an event running since 00:00 comes after one that lasted from
    // 09:00 to 09:30.
    return past + current;
}

QList<AskCalendarEvent> CalendarFetcher::askEvents(const QList<CalendarStore::Event> &events)
{
    QList<AskCalendarEvent> converted;
    // The cut comes before untitled events are dropped, so such an event uses up a place and the
    // result can be shorter.
    for (const CalendarStore::Event &event : events.mid(0, kPastEvents + kCurrentEvents)) {
        const QString title = Text::trimmed(event.title.value_or(QString()));
        if (title.isEmpty())
            continue;
        AskCalendarEvent ask;
        ask.title = Text::prefixGraphemes(title, kTitleCharacters);
        const QString location = Text::trimmed(event.location.value_or(QString()));
        if (!location.isEmpty())
            ask.location = Text::prefixGraphemes(location, kLocationCharacters);
        ask.start = rfc3339(event.start);
        ask.end = rfc3339(event.end);
        converted.append(ask);
    }
    return converted;
}

QString CalendarFetcher::rfc3339(const QDateTime &moment)
{
    const QDateTime local = moment.toLocalTime();
    const int offset = local.offsetFromUtc();
    // Sign and size are handled apart so that the minutes never turn negative: -12,600 s gives 210
    // minutes and is written "-03:30".
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
           + QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QCoro::Task<CalendarWriting::Outcome> CalendarWriter::createEvents(QList<CalendarCreateEvent> events)
{
    if (events.isEmpty())
        co_return Outcome{0, 0};
    const int proposed = int(events.size());
    // Without access or a default calendar nothing is tried, and the outcome carries the full
    // number of proposals.
    if (!m_store.hasAccess())
        co_return Outcome{0, proposed};
    const std::optional<QString> calendar = m_store.defaultCalendar();
    if (!calendar)
        co_return Outcome{0, proposed};
    Outcome outcome;
    for (const CalendarCreateEvent &proposal : events.mid(0, kMaximumEvents)) {
        const std::optional<CalendarStore::NewEvent> event = makeEvent(proposal);
        // A proposal that is invalid or cannot be saved is counted, and the loop goes on with the
        // next one.
        if (event && m_store.save(*calendar, *event))
            ++outcome.added;
        else
            ++outcome.notAdded;
    }
    co_return outcome;
}

std::optional<QDateTime> CalendarWriter::parseRFC3339(const QString &text)
{
    // Seconds and an offset (or Z) are required, so a bare date or a local time without a zone is
    // rejected. The object is static, so the pattern is built only once.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})[Tt](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:([Zz])|([+-])(\d{2}):(\d{2}))$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    int milliseconds = 0;
    // Padding and cutting to three digits turns any fraction into milliseconds: "5" becomes 500,
    // and "123456" becomes 123, cut off rather than rounded.
    if (match.hasCaptured(7))
        milliseconds = (match.captured(7) + QStringLiteral("00")).left(3).toInt();
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(), milliseconds);
    // The pattern checks only the digits' layout; this rejects values such as 30 February, hour 24
    // or second 60.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    // The sign is captured only for a numeric offset; Z leaves 0. "+05:30" gives (5 * 60 + 30) *
    // 60 = 19,800 s, and "-03:30" gives -12,600 s.
    if (match.hasCaptured(9)) {
        const int hours = match.captured(10).toInt();
        const int minutes = match.captured(11).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offset = (hours * 60 + minutes) * 60 * (match.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    const QDateTime moment(date, time, Qt::OffsetFromUTC, offset);
    if (!moment.isValid())
        return std::nullopt;
    return moment;
}

// Gives no event when the title is blank or either time cannot be parsed; createEvents() counts
// that as not added. Other shortcomings are repaired or left out.
std::optional<CalendarStore::NewEvent> CalendarWriter::makeEvent(const CalendarCreateEvent &proposal)
{
    const QString title = Text::trimmed(proposal.title);
    if (title.isEmpty())
        return std::nullopt;
    const std::optional<QDateTime> start = parseRFC3339(proposal.start);
    const std::optional<QDateTime> end = parseRFC3339(proposal.end);
    if (!start || !end)
        return std::nullopt;
    CalendarStore::NewEvent event;
    event.title = Text::prefixGraphemes(title, 80);
    event.allDay = proposal.allDay.value_or(false);
    event.start = *start;
    event.end = *end;
    // An end that is not after the start is replaced, not refused: a timed event from 10:00 to
    // 09:00 ends at 11:00, an all-day one a day after its start. The day is added in local time,
    // so the clock time holds across a daylight-saving change.
    if (event.end <= event.start) {
        const QDateTime local = start->toLocalTime();
        const QDateTime later = event.allDay ? local.addDays(1) : local.addSecs(3600);
        event.end = later.isValid() ? later : start->addSecs(3600);
    }
    // Blank text leaves the field unset instead of saving an empty one; the notes below follow the
    // same rule with a longer limit.
    if (proposal.location && !Text::isBlank(*proposal.location))
        event.location = Text::prefixGraphemes(Text::trimmed(*proposal.location), 80);
    if (proposal.notes && !Text::isBlank(*proposal.notes))
        event.notes = Text::prefixGraphemes(Text::trimmed(*proposal.notes), 500);
    event.alarmOffsetSeconds = -900;
    return event;
}
