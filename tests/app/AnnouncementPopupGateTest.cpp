// When the main window offers the app-wide announcement popup, on the fake clock.

#include "app/AppLifecycleNotifier.h"
#include "app/RootState.h"
#include "window/AnnouncementPopupGate.h"
#include "window/NavigationRouter.h"

#include "AppShellFixture.h"
#include "fakes/FakeTime.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include "platform/notifications/NotificationCenter.h"
#include "platform/preferences/Preferences.h"

#include <QtTest>

using namespace AppShellFixture;
using namespace std::chrono_literals;

namespace {

// Members are destroyed in reverse order, so the gate, which holds raw pointers to the services
// above it, goes first. The log must stay ahead of the announcements double that refers to it.
struct Fixture {
    FakeTimeScope time;
    Log log;
    std::unique_ptr<Preferences> preferences = Preferences::inMemory();
    RecordingAnnouncements announcements{log};
    NavigationRouter router;
    bool active = true;
    std::unique_ptr<AnnouncementPopupGate> gate;

    Fixture()
    {
        preferences->setValue(RootState::kDataConsentKey, true);
        preferences->setValue(RootState::kOnboardingCompletedKey, true);
        announcements.enabled = true;
        // With a popup waiting, the double presents one at an offer as long as sessionPopped is
        // false and the re-check holds.
        announcements.popupToPresent = true;
        AnnouncementPopupGate::Services services;
        services.announcements = &announcements;
        services.router = &router;
        services.preferences = preferences.get();
        // Reads active at the time of the call, so a test can change it after the gate is built.
        // It captures this, so the fixture must not be moved.
        services.applicationActive = [this] { return active; };
        gate = std::make_unique<AnnouncementPopupGate>(std::move(services));
    }

    // Counts log lines equal to the whole text. An offer that presents nothing raises offers() but
    // not popups().
    [[nodiscard]] int popups() const { return int(log.count(QStringLiteral("announcements.presented"))); }
    [[nodiscard]] int offers() const { return int(log.count(QStringLiteral("announcements.presentAppPopupIfNeeded"))); }
};

} // namespace

class AnnouncementPopupGateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void offeredOneAndAHalfSecondsAfterTheViewShows()
    {
        Fixture f;
        f.gate->viewAppeared();
        // One millisecond short of the 1500 ms delay; the next step lands exactly on it, so both
        // sides of the limit are checked.
        f.time.advance(1499ms);
        QCOMPARE(f.offers(), 0);
        f.time.advance(1ms);
        QCOMPARE(f.offers(), 1);
        QCOMPARE(f.popups(), 1);
        QVERIFY(f.announcements.isPresenting());
    }

    // Each condition alone keeps the popup back at the moment the delayed check runs.
    void notOfferedWhile_data()
    {
        QTest::addColumn<QString>("condition");
        QTest::newRow("application inactive") << "inactive";
        QTest::newRow("no data consent") << "consent";
        QTest::newRow("onboarding not done") << "onboarding";
        QTest::newRow("a modal page is open") << "modal";
        QTest::newRow("an announcement is presented") << "presented";
        QTest::newRow("announcements off") << "disabled";
    }

    void notOfferedWhile()
    {
        QFETCH(QString, condition);
        Fixture f;
        // Each branch breaks one condition that the fixture sets up as met. Consent is stored as
        // false while onboarding loses its key, so a false value and an absent one are both tried.
        if (condition == QLatin1String("inactive"))
            f.active = false;
        else if (condition == QLatin1String("consent"))
            f.preferences->setValue(RootState::kDataConsentKey, false);
        else if (condition == QLatin1String("onboarding"))
            f.preferences->remove(RootState::kOnboardingCompletedKey);
        else if (condition == QLatin1String("modal"))
            f.router.navigate(SidebarItem::settings);
        else if (condition == QLatin1String("presented"))
            f.announcements.presenting = true;
        else
            f.announcements.enabled = false;
        // The row with announcements off is exempt here, because canPresentAnnouncement need not
        // reflect that switch; the missing offer below is its proof.
        QVERIFY(!f.gate->canPresentAnnouncement() || condition == QLatin1String("disabled"));
        f.gate->viewAppeared();
        f.time.advance(2s);
        QCOMPARE(f.offers(), 0);
    }

    // Each activation schedules its own check; the second finds the first's popup presented.
    void twoActivationsGiveOnePopup()
    {
        Fixture f;
        NotificationCenter::defaultCenter().post(AppLifecycleNotifier::kDidBecomeActive);
        f.time.advance(500ms);
        NotificationCenter::defaultCenter().post(AppLifecycleNotifier::kDidBecomeActive);
        // The first check is due at 1500 ms and the second at 500 + 1500 = 2000 ms. The clock now
        // stands at 1500, and the last step of 500 reaches the second.
        f.time.advance(1000ms);
        QCOMPARE(f.popups(), 1);
        QCOMPARE(f.offers(), 1);
        f.time.advance(500ms);
        QCOMPARE(f.offers(), 1); // the second check saw the presented card
        QCOMPARE(f.popups(), 1);
    }

    // Resigning active clears sessionPopped, so the next activation may offer a popup again.
    void resigningClearsSessionPopped()
    {
        Fixture f;
        f.gate->viewAppeared();
        f.time.advance(1500ms);
        QVERIFY(f.announcements.sessionPopped());
        // A presented card holds back offers by itself, so it is cleared first; sessionPopped
        // stays true until the resign notification.
        f.announcements.presenting = false; // the user closed the card
        NotificationCenter::defaultCenter().post(AppLifecycleNotifier::kDidResignActive);
        QVERIFY(!f.announcements.sessionPopped());
        NotificationCenter::defaultCenter().post(AppLifecycleNotifier::kDidBecomeActive);
        f.time.advance(1500ms);
        // Counted over the whole log: one popup from the view appearing, one from the new
        // activation.
        QCOMPARE(f.popups(), 2);
    }
};

VELOR_TEST(AnnouncementPopupGateTest)
#include "AnnouncementPopupGateTest.moc"
