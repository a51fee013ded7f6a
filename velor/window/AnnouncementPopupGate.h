#pragma once

#include "platform/notifications/NotificationCenter.h"

#include <QObject>
#include <QPointer>

#include <functional>

class AnnouncementsProviding;
class NavigationRouter;
class Preferences;

// When the main window offers the application-wide announcement popup: 1.5 s after the home view
// shows and after every activation (each event schedules its own check through the scheduler),
// only while the application is active, data consent and onboarding are done, no modal page is
// open and no announcement is presented. Resigning active clears the centre's sessionPopped so the
// next activation may offer one again. GUI thread.
class AnnouncementPopupGate : public QObject {
    Q_OBJECT

public:
    struct Services {
        AnnouncementsProviding *announcements = nullptr;
        NavigationRouter *router = nullptr;
        Preferences *preferences = nullptr;
        // Qt's application state when not given.
        std::function<bool()> applicationActive;
    };

    static constexpr std::chrono::milliseconds kDelay{1500};

    // Observes did-become-active and did-resign-active on the default notification centre.
    explicit AnnouncementPopupGate(Services services, QObject *parent = nullptr);

    // The home view appeared: one check 1.5 s later.
    void viewAppeared() { schedule(); }

    // The five conditions, in order.
    [[nodiscard]] bool canPresentAnnouncement() const;
    // The delayed check: hands the centre the gate as its re-check when it may present.
    void presentAppPopupIfAllowed();

private:
    void schedule();

    Services m_services;
    NotificationObservation m_becameActive;
    NotificationObservation m_resigned;
};
