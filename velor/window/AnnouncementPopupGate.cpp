/*
 * Links activation events to the announcements centre by way of a delayed check. An event merely
 * queues the check; the conditions are tested once the delay has passed, and the same test goes
 * along to the centre as a predicate, so that it can be asked again later. The service pointers
 * are borrowed, and each may be null.
 */
#include "window/AnnouncementPopupGate.h"

#include "announcements/AnnouncementsProviding.h"
#include "app/AppLifecycleNotifier.h"
#include "app/RootState.h"
#include "core/Async.h"
#include "window/NavigationRouter.h"

#include "platform/preferences/Preferences.h"
#include "platform/time/Scheduler.h"

#include <QGuiApplication>

AnnouncementPopupGate::AnnouncementPopupGate(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
    // Filled in here so that canPresentAnnouncement can call it without testing for an empty
    // function.
    if (!m_services.applicationActive)
        m_services.applicationActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    NotificationCenter &center = NotificationCenter::defaultCenter();
    m_becameActive = NotificationObservation(
        center, center.addObserver(AppLifecycleNotifier::kDidBecomeActive, this, [this](const Notification &) { schedule(); }));
    m_resigned = NotificationObservation(center, center.addObserver(AppLifecycleNotifier::kDidResignActive, this,
                                                                    [this](const Notification &) {
                                                                        if (m_services.announcements)
                                                                            m_services.announcements->setSessionPopped(false);
                                                                    }));
}

void AnnouncementPopupGate::schedule()
{
    Scheduler::shared().after(kDelay, this, [this] { presentAppPopupIfAllowed(); });
}

bool AnnouncementPopupGate::canPresentAnnouncement() const
{
    if (!m_services.applicationActive())
        return false;
    const Preferences &preferences = m_services.preferences ? *m_services.preferences : Preferences::standard();
    // A preference that was never stored counts as no, so a fresh profile gets no popup until
    // consent and onboarding are both recorded.
    if (!preferences.boolValue(RootState::kDataConsentKey).value_or(false))
        return false;
    if (!preferences.boolValue(RootState::kOnboardingCompletedKey).value_or(false))
        return false;
    if (m_services.router && m_services.router->modalItem())
        return false;
    return !(m_services.announcements && m_services.announcements->isPresenting());
}

void AnnouncementPopupGate::presentAppPopupIfAllowed()
{
    if (!m_services.announcements || !m_services.announcements->isEnabled() || !canPresentAnnouncement())
        return;
    // The centre may ask after the gate has been destroyed; the guarded pointer then makes the
    // answer no instead of reaching a dead object.
    QPointer<AnnouncementPopupGate> gate(this);
    Async::spawn(m_services.announcements->presentAppPopupIfNeeded([gate] { return gate && gate->canPresentAnnouncement(); }),
                 "presentAppPopup");
}
