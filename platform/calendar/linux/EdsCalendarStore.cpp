/*
 * Reads and writes calendars through Evolution Data Server and asks the session bus whether the
 * service is there. Calls start from the registry kept in Shared: it lists the calendars, names
 * the default one and gives the source from which a calendar's client is connected. That client is
 * kept and serves both queries and new events. A query runs on a detached thread that shares
 * ownership of Shared and of its Query, so the caller can stop waiting at its bound while the
 * worker ends in its own time.
 */
#include "platform/calendar/linux/EdsCalendarStore.h"

#include <QHash>
#include <QTimeZone>
#include <QUuid>

#undef signals
#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// The bus names of the registry and the calendar factory of Evolution Data Server 3.46.
constexpr const char *kRegistryName = "org.gnome.evolution.dataserver.Sources5";
constexpr const char *kCalendarFactoryName = "org.gnome.evolution.dataserver.Calendar8";
// A bound for the calls that only ask the bus.
constexpr int kBusCallMs = 1000;
// How long a calendar client may take to come online (the backend starts in the factory).
constexpr guint32 kConnectSeconds = 5;

// Holds one reference to a GObject. The constructor takes over the reference it is given without
// adding one, so it fits calls that return a new reference; a borrowed pointer wrapped in it would
// be released once too often.
template<typename T>
struct GObjectPtr {
    T *object = nullptr;
    GObjectPtr() = default;
    explicit GObjectPtr(T *taken) : object(taken) {}
    GObjectPtr(const GObjectPtr &other) : object(other.object ? static_cast<T *>(g_object_ref(other.object)) : nullptr) {}
    // The argument is already a copy with its own reference. After the swap it carries the former
    // object away and releases it, so assigning an object to itself works too.
    GObjectPtr &operator=(GObjectPtr other)
    {
        std::swap(object, other.object);
        return *this;
    }
    ~GObjectPtr()
    {
        if (object)
            g_object_unref(object);
    }
    T *get() const { return object; }
    explicit operator bool() const { return object != nullptr; }
};

QString fromUtf8(const gchar *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

std::optional<QString> optionalText(const gchar *text)
{
    // Keeps a missing property apart from an empty one: null gives none, while "" gives an empty
    // string.
    if (!text)
        return std::nullopt;
    return QString::fromUtf8(text);
}

bool busHasName(GDBusConnection *bus, const char *name)
{
    // A call that fails or times out gives null, which is read below as the name not being there.
    // One name takes at most two calls, so up to 2 seconds.
    auto call = [bus](const char *method, GVariant *parameters) -> GVariant * {
        return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                           method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, kBusCallMs, nullptr,
                                           nullptr);
    };
    if (GVariant *owned = call("NameHasOwner", g_variant_new("(s)", name))) {
        gboolean has = FALSE;
        g_variant_get(owned, "(b)", &has);
        g_variant_unref(owned);
        if (has)
            return true;
    }
    // A service that is not running still counts when the bus can start it on demand.
    bool activatable = false;
    if (GVariant *names = call("ListActivatableNames", nullptr)) {
        GVariantIter *iter = nullptr;
        g_variant_get(names, "(as)", &iter);
        const gchar *each = nullptr;
        // With "&s" each string is borrowed from the list, so the list may be released only after
        // the loop.
        while (g_variant_iter_loop(iter, "&s", &each)) {
            if (g_strcmp0(each, name) == 0)
                activatable = true;
        }
        g_variant_iter_free(iter);
        g_variant_unref(names);
    }
    return activatable;
}

// Seconds since 1970 of an instance time: a date is local midnight, a floating time local time.
qint64 secondsOf(const ICalTime *time, ICalTimezone *local)
{
    // A date is always placed in the local zone, even if a zone is attached to it; a time uses its
    // own zone when it has one. In a zone two hours ahead of UTC, the date 2024-05-01 becomes
    // 1714514400, which is 22:00 UTC on 30 April.
    if (i_cal_time_is_date(time) || !i_cal_time_is_utc(time)) {
        ICalTimezone *zone = i_cal_time_get_timezone(time);
        const qint64 seconds = i_cal_time_as_timet_with_zone(time, zone && !i_cal_time_is_date(time) ? zone : local);
        if (zone)
            g_object_unref(zone);
        return seconds;
    }
    return i_cal_time_as_timet_with_zone(time, i_cal_timezone_get_utc_timezone());
}

ICalTimezone *localZone()
{
    // Looks the system's zone up by its id among libical's built-in zones. An id not found there
    // falls back to UTC, and floating times and dates are then read as UTC.
    const QByteArray id = QTimeZone::systemTimeZoneId();
    ICalTimezone *zone = i_cal_timezone_get_builtin_timezone(id.constData());
    return zone ? zone : i_cal_timezone_get_utc_timezone();
}

} // namespace

// The connections shared by the store and its workers. The lock guards only the two members and is
// never held while connecting, so a slow server does not block a thread that wants something
// already made. Results are returned as copies with their own reference, taken under the lock.
struct EdsCalendarStore::Shared {
    std::mutex lock;
    GObjectPtr<ESourceRegistry> registry;
    QHash<QString, GObjectPtr<ECalClient>> clients;

    // The registry, made once it answers; none while it does not.
    GObjectPtr<ESourceRegistry> ensureRegistry(GCancellable *cancellable)
    {
        {
            std::lock_guard guard(lock);
            if (registry)
                return registry;
        }
        GError *error = nullptr;
        GObjectPtr<ESourceRegistry> made(e_source_registry_new_sync(cancellable, &error));
        g_clear_error(&error);
        if (!made)
            return {};
        std::lock_guard guard(lock);
        // Two threads may have got here at once. The first registry stored wins, and the other is
        // released with `made`, so later callers share one.
        if (!registry)
            registry = made;
        return registry;
    }

    GObjectPtr<ECalClient> client(const QString &id, GCancellable *cancellable)
    {
        {
            // Only successful connections are kept, so a calendar that could not be reached is
            // tried again by the next call.
            std::lock_guard guard(lock);
            const auto found = clients.constFind(id);
            if (found != clients.constEnd())
                return *found;
        }
        const GObjectPtr<ESourceRegistry> sources = ensureRegistry(cancellable);
        if (!sources)
            return {};
        const QByteArray uid = id.toUtf8();
        // Gives none for an id the registry does not know, for example a calendar removed since it
        // was listed.
        GObjectPtr<ESource> source(e_source_registry_ref_source(sources.get(), uid.constData()));
        if (!source)
            return {};
        GError *error = nullptr;
        GObjectPtr<ECalClient> made(E_CAL_CLIENT(
            e_cal_client_connect_sync(source.get(), E_CAL_CLIENT_SOURCE_TYPE_EVENTS, kConnectSeconds, cancellable, &error)));
        g_clear_error(&error);
        if (!made)
            return {};
        std::lock_guard guard(lock);
        // If two threads connected the same calendar, the later client replaces the earlier one
        // here. The earlier one stays valid for as long as its caller holds it.
        clients.insert(id, made);
        return made;
    }
};

CalendarStore *velorMakeCalendarStore()
{
    return new EdsCalendarStore;
}

EdsCalendarStore::EdsCalendarStore() : m_shared(std::make_shared<Shared>()) {}
EdsCalendarStore::~EdsCalendarStore() = default;

CalendarStore::Kind EdsCalendarStore::kindOfBackend(const QString &backend)
{
    if (backend == QLatin1String("local"))
        return Kind::local;
    if (backend == QLatin1String("caldav"))
        return Kind::caldav;
    if (backend == QLatin1String("ews") || backend == QLatin1String("exchange"))
        return Kind::exchange;
    if (backend == QLatin1String("webcal"))
        return Kind::subscribed;
    if (backend == QLatin1String("contacts"))
        return Kind::birthdays;
    // Also the answer for an empty name, which is what a source without a backend name gives.
    return Kind::other;
}

bool EdsCalendarStore::hasAccess()
{
    // The cause `unknown` doubles as "nothing is wrong": denialCause() gives it only when both
    // services are there.
    return denialCause() == DenialCause::unknown;
}

CalendarStore::DenialCause EdsCalendarStore::denialCause()
{
    GError *error = nullptr;
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    g_clear_error(&error);
    if (!bus)
        return DenialCause::unreachable;
    // Asks only about names and opens neither registry nor calendar. The second name is not asked
    // for when the first is missing.
    const bool reachable = busHasName(bus, kRegistryName) && busHasName(bus, kCalendarFactoryName);
    g_object_unref(bus);
    return reachable ? DenialCause::unknown : DenialCause::notInstalled;
}

QList<CalendarStore::Calendar> EdsCalendarStore::calendars()
{
    const GObjectPtr<ESourceRegistry> registry = m_shared->ensureRegistry(nullptr);
    if (!registry)
        return {};
    QList<Calendar> calendars;
    GList *sources = e_source_registry_list_enabled(registry.get(), E_SOURCE_EXTENSION_CALENDAR);
    for (GList *each = sources; each; each = each->next) {
        ESource *source = E_SOURCE(each->data);
        // The calendar extension is a kind of ESourceBackend, which is where the backend's name is
        // read from.
        auto *extension = static_cast<ESourceBackend *>(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR));
        calendars.append(Calendar{fromUtf8(e_source_get_uid(source)), kindOfBackend(fromUtf8(e_source_backend_get_backend_name(extension)))});
    }
    // The list comes with a reference to each source, so both the list and its elements are
    // released.
    g_list_free_full(sources, g_object_unref);
    return calendars;
}

std::optional<QList<CalendarStore::Event>> EdsCalendarStore::events(const QDateTime &from, const QDateTime &to,
                                                                    const QStringList &calendarIds,
                                                                    std::chrono::milliseconds bound)
{
    // The worker's answer; whoever finishes last frees it.
    struct Query {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        std::optional<QList<Event>> result;
        GCancellable *cancellable = g_cancellable_new();
        ~Query() { g_object_unref(cancellable); }
    };
    auto query = std::make_shared<Query>();
    std::shared_ptr<Shared> shared = m_shared;
    // Both limits go to the server in whole seconds; milliseconds are dropped.
    const time_t start = time_t(from.toSecsSinceEpoch());
    const time_t end = time_t(to.toSecsSinceEpoch());
    // The lambda holds copies and shared pointers only, never `this`: the thread is detached and
    // may outlive both this call and the store.
    std::thread([query, shared, calendarIds, start, end] {
        QList<Event> found;
        bool failed = false;
        ICalTimezone *local = localZone();
        for (const QString &id : calendarIds) {
            // The connection is made to the end even when the caller stopped waiting: kept, it
            // serves the next query at once (a first connection may take longer than the bound).
            const GObjectPtr<ECalClient> client = shared->client(id, nullptr);
            // Connecting does not listen to the cancellation, so it is checked afterwards. Nobody
            // is waiting for the events any more.
            if (g_cancellable_is_cancelled(query->cancellable)) {
                failed = true;
                break;
            }
            if (!client) {
                // One calendar that cannot be reached fails the whole query, so that the caller
                // does not take a partial list for a complete one.
                failed = true;
                break;
            }
            // Tells the client which zone to use for dates and floating times when it works out
            // the instances. It is the same zone secondsOf() uses below.
            e_cal_client_set_default_timezone(client.get(), local);
            struct Collect {
                QList<Event> *events;
                ICalTimezone *local;
            } collect{&found, local};
            // The callback is a plain C function and cannot capture, so the list and the zone
            // travel through the data pointer. It runs once for each instance, and returning TRUE
            // asks for the next.
            e_cal_client_generate_instances_sync(
                client.get(), start, end, query->cancellable,
                [](ICalComponent *component, ICalTime *instanceStart, ICalTime *instanceEnd, gpointer data, GCancellable *,
                   GError **) -> gboolean {
                    auto *into = static_cast<Collect *>(data);
                    Event event;
                    event.title = optionalText(i_cal_component_get_summary(component));
                    event.location = optionalText(i_cal_component_get_location(component));
                    // The start alone decides: a date without a time of day marks an all-day
                    // event.
                    event.allDay = i_cal_time_is_date(instanceStart);
                    event.start = QDateTime::fromSecsSinceEpoch(secondsOf(instanceStart, into->local));
                    event.end = QDateTime::fromSecsSinceEpoch(secondsOf(instanceEnd, into->local));
                    into->events->append(event);
                    return TRUE;
                },
                &collect);
            if (g_cancellable_is_cancelled(query->cancellable)) {
                failed = true;
                break;
            }
        }
        std::lock_guard guard(query->lock);
        if (!failed)
            query->result = std::move(found);
        // Set under the lock together with the result, so the waiting caller sees either both or
        // neither.
        query->finished = true;
        query->done.notify_all();
    }).detach();

    std::unique_lock guard(query->lock);
    // The bound covers the whole query, connections included, not each calendar. The predicate
    // also catches a worker that finished before the wait began, whose notification would
    // otherwise be missed.
    if (!query->done.wait_for(guard, bound, [&] { return query->finished; })) {
        // Ends a running instance query early. The worker then drops what it found, and the Query
        // lives on until the worker lets go of it.
        g_cancellable_cancel(query->cancellable);
        return std::nullopt;
    }
    return query->result;
}

std::optional<QString> EdsCalendarStore::defaultCalendar()
{
    const GObjectPtr<ESourceRegistry> registry = m_shared->ensureRegistry(nullptr);
    if (!registry)
        return std::nullopt;
    GObjectPtr<ESource> source(e_source_registry_ref_default_calendar(registry.get()));
    if (!source)
        return std::nullopt;
    return fromUtf8(e_source_get_uid(source.get()));
}

bool EdsCalendarStore::save(const QString &calendarId, const NewEvent &event)
{
    // Connects first if this calendar has not been used yet, so a first save can take noticeably
    // longer than later ones.
    const GObjectPtr<ECalClient> client = m_shared->client(calendarId, nullptr);
    if (!client)
        return false;

    ECalComponent *component = e_cal_component_new();
    e_cal_component_set_new_vtype(component, E_CAL_COMPONENT_EVENT);
    // A fresh random id for each call: saving the same event twice adds two events.
    const QByteArray uid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8();
    e_cal_component_set_uid(component, uid.constData());

    const QByteArray title = event.title.toUtf8();
    ECalComponentText *summary = e_cal_component_text_new(title.constData(), nullptr);
    e_cal_component_set_summary(component, summary);
    // The component keeps its own copy of what a "set" call is given, so the value is freed here.
    // What a "take" call is given belongs to the receiver and must not be freed.
    e_cal_component_text_free(summary);

    // All-day events are dates in the local calendar; other times are written in UTC (the event
    // carries no time zone of its own).
    auto timeOf = [&](const QDateTime &moment) -> ICalTime * {
        if (event.allDay) {
            // The day is read in local time: 22:00 UTC on 30 April, in a zone two hours ahead,
            // gives 1 May.
            const QDate day = moment.toLocalTime().date();
            ICalTime *time = i_cal_time_new_null_time();
            i_cal_time_set_date(time, day.year(), day.month(), day.day());
            i_cal_time_set_is_date(time, TRUE);
            return time;
        }
        return i_cal_time_new_from_timet_with_zone(time_t(moment.toSecsSinceEpoch()), FALSE, i_cal_timezone_get_utc_timezone());
    };
    ECalComponentDateTime *start = e_cal_component_datetime_new_take(timeOf(event.start), nullptr);
    e_cal_component_set_dtstart(component, start);
    e_cal_component_datetime_free(start);
    // In iCalendar the end is exclusive. An all-day event on 1 May alone therefore needs an end
    // that falls on 2 May.
    ECalComponentDateTime *end = e_cal_component_datetime_new_take(timeOf(event.end), nullptr);
    e_cal_component_set_dtend(component, end);
    e_cal_component_datetime_free(end);

    if (event.location) {
        const QByteArray location = event.location->toUtf8();
        e_cal_component_set_location(component, location.constData());
    }
    if (event.notes) {
        const QByteArray notes = event.notes->toUtf8();
        GSList *descriptions = g_slist_append(nullptr, e_cal_component_text_new(notes.constData(), nullptr));
        e_cal_component_set_descriptions(component, descriptions);
        g_slist_free_full(descriptions, reinterpret_cast<GDestroyNotify>(e_cal_component_text_free));
    }

    ECalComponentAlarm *alarm = e_cal_component_alarm_new();
    e_cal_component_alarm_set_action(alarm, E_CAL_COMPONENT_ALARM_DISPLAY);
    // iCalendar requires a description for a display alarm, so the title is used again.
    e_cal_component_alarm_take_description(alarm, e_cal_component_text_new(title.constData(), nullptr));
    // The default of -900 makes the alarm go off 15 minutes before the start.
    ICalDuration *offset = i_cal_duration_new_from_int(event.alarmOffsetSeconds);
    e_cal_component_alarm_take_trigger(
        alarm, e_cal_component_alarm_trigger_new_relative(E_CAL_COMPONENT_ALARM_TRIGGER_RELATIVE_START, offset));
    g_object_unref(offset);
    e_cal_component_add_alarm(component, alarm);
    e_cal_component_alarm_free(alarm);

    GError *error = nullptr;
    gchar *storedUid = nullptr;
    // The iCalendar component passed here still belongs to `component`, which is therefore
    // released only after the call.
    const gboolean stored = e_cal_client_create_object_sync(client.get(), e_cal_component_get_icalcomponent(component),
                                                            E_CAL_OPERATION_FLAG_NONE, &storedUid, nullptr, &error);
    g_free(storedUid);
    g_clear_error(&error);
    g_object_unref(component);
    return stored;
}
