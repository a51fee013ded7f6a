#pragma once

#include "platform/calendar/CalendarStore.h"
#include "platform/system/OptionalModule.h"

#include <memory>

// CalendarStore over Evolution Data Server on the session bus (the module "calendar-eds"). The
// registry and the calendar clients are made on first use and kept; queries run on a worker thread
// so that a bound can be kept (a query past its bound is cancelled and gives none).
class EdsCalendarStore final : public CalendarStore {
public:
    EdsCalendarStore();
    ~EdsCalendarStore() override;

    [[nodiscard]] bool hasAccess() override;
    // No session bus: unreachable; a bus on which the registry or the calendar factory is neither
    // running nor activatable: not installed.
    [[nodiscard]] DenialCause denialCause() override;
    [[nodiscard]] QList<Calendar> calendars() override;
    [[nodiscard]] std::optional<QList<Event>> events(const QDateTime &from, const QDateTime &to,
                                                     const QStringList &calendarIds,
                                                     std::chrono::milliseconds bound) override;
    [[nodiscard]] std::optional<QString> defaultCalendar() override;
    bool save(const QString &calendarId, const NewEvent &event) override;

    // The kind of a calendar by its backend's name ("local", "caldav", "ews", "webcal", "contacts" …).
    [[nodiscard]] static Kind kindOfBackend(const QString &backend);

    struct Shared; // the registry and the clients, kept alive by running workers too

private:
    std::shared_ptr<Shared> m_shared;
};

// The module's entry point: a new store, owned by the caller.
VELOR_MODULE_ENTRY CalendarStore *velorMakeCalendarStore();
