/*
 * Hands out the process-wide calendar store and puts off loading the platform module until a
 * calendar call needs it. shared() answers the installed store if there is one, else a single
 * forwarding store whose calls go through store(). The first such call asks OptionalModule for the
 * module's factory and settles, for the rest of the process, on the store it makes or on one that
 * denies access.
 */
#include "platform/calendar/CalendarStore.h"

#include "platform/calendar/linux/EdsCalendarStore.h"

#include <atomic>

namespace {

std::atomic<CalendarStore *> installed{nullptr};

// Without its module there is no calendar to reach: access is denied and nothing is stored.
class UnavailableCalendarStore final : public CalendarStore {
public:
    bool hasAccess() override { return false; }
    DenialCause denialCause() override { return DenialCause::notInstalled; }
    QList<Calendar> calendars() override { return {}; }
    std::optional<QList<Event>> events(const QDateTime &, const QDateTime &, const QStringList &,
                                       std::chrono::milliseconds) override
    {
        return std::nullopt;
    }
    std::optional<QString> defaultCalendar() override { return std::nullopt; }
    bool save(const QString &, const NewEvent &) override { return false; }
};

// The system's store, its module opened by the first call that needs it: holding the store opens nothing.
class ModuleCalendarStore final : public CalendarStore {
public:
    bool hasAccess() override { return store().hasAccess(); }
    DenialCause denialCause() override { return store().denialCause(); }
    QList<Calendar> calendars() override { return store().calendars(); }
    std::optional<QList<Event>> events(const QDateTime &from, const QDateTime &to, const QStringList &calendarIds,
                                       std::chrono::milliseconds bound) override
    {
        return store().events(from, to, calendarIds, bound);
    }
    std::optional<QString> defaultCalendar() override { return store().defaultCalendar(); }
    bool save(const QString &calendarId, const NewEvent &event) override { return store().save(calendarId, event); }

private:
    static CalendarStore &store()
    {
        // Runs once, even when several threads call at the same time. A module that was not found
        // is not looked for again.
        static const std::unique_ptr<CalendarStore> made = []() -> std::unique_ptr<CalendarStore> {
            if (auto *make = OptionalModule::entry<decltype(velorMakeCalendarStore)>("calendar-eds", "velorMakeCalendarStore"))
                return std::unique_ptr<CalendarStore>(make());
            return std::make_unique<UnavailableCalendarStore>();
        }();
        return *made;
    }
};

} // namespace

CalendarStore &CalendarStore::shared()
{
    // Asked on each call, so installing null goes back to the system's store. A reference handed
    // out earlier keeps pointing to the store it was taken from.
    if (CalendarStore *store = installed.load())
        return *store;
    static ModuleCalendarStore system;
    return system;
}

void CalendarStore::setShared(CalendarStore *store)
{
    // Only the pointer is kept: the caller still owns the store and must keep it alive while it is
    // installed.
    installed.store(store);
}
