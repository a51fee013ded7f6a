// The launch pop-up: the main window's gate over the real centre, on the fake clock.

#include "announcements/AnnouncementImageCache.h"
#include "announcements/AnnouncementsCenter.h"
#include "announcements/AnnouncementsService.h"
#include "announcements/DeepLinkRouter.h"
#include "app/AppLifecycleNotifier.h"
#include "app/RootState.h"
#include "core/BundleInfo.h"
#include "window/AnnouncementPopupGate.h"
#include "window/NavigationRouter.h"

#include "platform/notifications/NotificationCenter.h"
#include "platform/preferences/Preferences.h"

#include "fakes/FakeTime.h"
#include "fakes/ScriptedAnnouncementsAPI.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Builds a one-page pop-up item. With the "upgrade" trigger it carries version 2.0, the same
// version Fixture reports for the running app, so a stored seen version of 1.0 is older than the
// item and one of 2.0 is not.
AnnouncementItem popupItem(const QString &id, const QString &trigger)
{
    AnnouncementItem item;
    item.id = id;
    item.popup = true;
    item.trigger.type = trigger;
    if (trigger == QLatin1String("upgrade"))
        item.trigger.version = QStringLiteral("2.0");
    item.pages.append({std::nullopt, QStringLiteral("What's new"), QStringLiteral("body")});
    return item;
}

// A notice that may pop up again at once: no limit on its shows, no interval.
AnnouncementItem repeatableNotice()
{
    AnnouncementItem notice = popupItem(QStringLiteral("notice"), QStringLiteral("open"));
    notice.frequency.maxShows = 0;
    notice.frequency.minIntervalHours = 0;
    return notice;
}

// Member order matters here. The gate and the centre hold plain pointers to members declared above
// them, and members are destroyed in reverse, so the gate goes first, while the centre, the router
// and the preferences still exist. The fake time is declared first so that it covers the whole
// life of the rest.
struct Fixture {
    FakeTimeScope time;
    QTemporaryDir folder;
    std::unique_ptr<Preferences> preferences = Preferences::inMemory();
    std::shared_ptr<ScriptedAnnouncementsAPI> api = std::make_shared<ScriptedAnnouncementsAPI>();
    std::shared_ptr<AnnouncementsLocalStore> store = std::make_shared<AnnouncementsLocalStore>(preferences.get());
    AnnouncementsCenter center;
    NavigationRouter router;
    bool active = true;
    std::unique_ptr<AnnouncementPopupGate> gate;

    // An empty seenVersion leaves the key unset. The gate is made last, after the stored flags,
    // the version and the centre are in place.
    explicit Fixture(std::optional<QString> seenVersion)
    {
        // The override is global to the process, so the destructor has to take it back or later
        // tests would also run as version 2.0.
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kShortVersion), QStringLiteral("2.0"));
        preferences->setValue(RootState::kDataConsentKey, true);
        preferences->setValue(RootState::kOnboardingCompletedKey, true);
        if (seenVersion)
            preferences->setValue(RootState::kWhatsNewSeenVersionKey, PreferenceValue(*seenVersion));
        // An answer of true means "try later": the flush stops and its events stay in the queue.
        // That is what lets shownEvents() count shows from the store; an answer of false would
        // remove the events before a test could look.
        for (int n = 0; n < 100; ++n)
            api->postAnswers << true;
        center.setPreferences(preferences.get());
        center.configure(std::make_shared<AnnouncementsService>(
                             api, store, std::make_shared<AnnouncementImageCache>(folder.filePath(QStringLiteral("images")))),
                         DeepLinkRouter::supportedHosts(), [] { return true; });
        AnnouncementPopupGate::Services services;
        services.announcements = &center;
        services.router = &router;
        services.preferences = preferences.get();
        // Read afresh at each call, so a test can change the flag between two checks of the same
        // gate.
        services.applicationActive = [this] { return active; };
        gate = std::make_unique<AnnouncementPopupGate>(std::move(services));
    }
    ~Fixture()
    {
        // This body runs before the members are destroyed, so the wait below still has a live
        // store and API. The flushing state is static, and a flush left running would carry over
        // into the next test.
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kShortVersion), std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(!AnnouncementsService::isFlushing(), TestHelpers::kSettleTimeoutMs);
    }

    // Adds the answer for one list request. A test that skips this call leaves the request pending
    // until answerHeldList(). The list's own minimum interval is zero, so it puts no wait between
    // two pop-ups.
    void serve(const QList<AnnouncementItem> &items)
    {
        AnnouncementList list;
        list.settings.minIntervalHours = 0;
        list.items = items;
        api->lists.append(list);
    }
    // Counts only the first page of an in-app show. An event without a page number is not counted,
    // as an empty optional never equals 1. The queue is read with the store's lock held.
    [[nodiscard]] int shownEvents() const
    {
        const auto held = store->lock();
        int count = 0;
        for (const AnnouncementEvent &event : store->eventQueue())
            count += event.type == QLatin1String("shown") && event.placement == QLatin1String("app") && event.page == 1;
        return count;
    }
    // Lets the delayed check and the pop-up it starts run to their end.
    void settle()
    {
        // The second, short step gives its own turn to whatever was scheduled while the first one
        // ran.
        time.advance(1500ms);
        time.advance(10ms);
    }
    static void post(const QString &name) { NotificationCenter::defaultCenter().post(name); }
};

} // namespace

// Each test builds its own Fixture, scripts a list, triggers the gate by viewAppeared() or a
// posted notification, and settles. Fake time alone is not always enough, so results are awaited
// with QTRY checks, which also run the event loop.
class AnnouncementsLaunchPopupTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // After an update the what's-new card shows once, and the version is stored before it shows.
    void whatsNewAfterAnUpdateShowsOnce()
    {
        Fixture f(QStringLiteral("1.0"));
        f.serve({popupItem(QStringLiteral("new"), QStringLiteral("upgrade"))});
        f.gate->viewAppeared();
        f.settle();
        QTRY_VERIFY_WITH_TIMEOUT(f.center.presented().has_value(), TestHelpers::kSettleTimeoutMs);
        QCOMPARE(f.center.presented()->item.id, QStringLiteral("new"));
        QCOMPARE(f.preferences->stringValue(RootState::kWhatsNewSeenVersionKey), QStringLiteral("2.0"));
        QCOMPARE(f.shownEvents(), 1);
        f.center.dismissPresented(0);
        // Resigning clears the centre's session mark, so that mark cannot be why the second
        // activation shows nothing.
        Fixture::post(AppLifecycleNotifier::kDidResignActive);
        Fixture::post(AppLifecycleNotifier::kDidBecomeActive);
        f.settle();
        QVERIFY(!f.center.presented());
        QCOMPARE(f.shownEvents(), 1);
    }

    // A new install stored its version when onboarding finished: no what's-new card.
    void newInstallShowsNone()
    {
        Fixture f(QStringLiteral("2.0"));
        f.serve({popupItem(QStringLiteral("new"), QStringLiteral("upgrade"))});
        f.gate->viewAppeared();
        f.settle();
        // Waiting for the request shows that the gate got as far as the refresh; otherwise the
        // checks below would also pass if nothing had run.
        QTRY_COMPARE_WITH_TIMEOUT(f.api->listRequests, 1, TestHelpers::kSettleTimeoutMs);
        QVERIFY(!f.center.presented());
        QCOMPARE(f.shownEvents(), 0);
    }

    // The view appearing and an activation at nearly the same moment give one pop-up.
    void appearAndActivationGiveOnePopup()
    {
        Fixture f(std::nullopt);
        // A repeatable notice is needed: with a limit on shows, a wrongly started second pop-up
        // could be held back and go unnoticed.
        AnnouncementItem notice = repeatableNotice();
        f.serve({notice});
        f.gate->viewAppeared();
        Fixture::post(AppLifecycleNotifier::kDidBecomeActive);
        f.settle();
        QTRY_VERIFY_WITH_TIMEOUT(f.center.presented().has_value(), TestHelpers::kSettleTimeoutMs);
        // Gives a second pop-up time to start. The count is compared because presented() looks the
        // same after one show or two.
        f.settle();
        QCOMPARE(f.shownEvents(), 1);
    }

    // A secondary page open at the check: none, and none when it closes, until the next activation.
    void secondaryPageHoldsItBackUntilTheNextActivation()
    {
        Fixture f(std::nullopt);
        f.serve({popupItem(QStringLiteral("notice"), QStringLiteral("open"))});
        f.router.navigate(SidebarItem::settings);
        f.gate->viewAppeared();
        f.settle();
        f.router.closeModal();
        // Any check started by closing the page would run here.
        f.settle();
        QVERIFY(!f.center.presented());
        // No resign is needed first: nothing has popped up, so the session is not yet used.
        Fixture::post(AppLifecycleNotifier::kDidBecomeActive);
        f.settle();
        QTRY_VERIFY_WITH_TIMEOUT(f.center.presented().has_value(), TestHelpers::kSettleTimeoutMs);
    }

    // The check runs again after the refresh: the user left meanwhile, nothing is shown.
    void checkFailingAfterTheRefresh()
    {
        Fixture f(std::nullopt);
        // No list is served, so the request stays open and the test can change the state in the
        // middle of the refresh.
        f.gate->viewAppeared();
        f.settle();
        QTRY_COMPARE_WITH_TIMEOUT(f.api->listRequests, 1, TestHelpers::kSettleTimeoutMs);
        // No notification is posted, so only a fresh reading of the flag can stop the pop-up.
        f.active = false;
        AnnouncementList list;
        list.items = {popupItem(QStringLiteral("notice"), QStringLiteral("open"))};
        f.api->answerHeldList(list);
        // Once the centre has the list, a missing pop-up cannot be put down to a missing list.
        QTRY_VERIFY_WITH_TIMEOUT(f.center.list().has_value(), TestHelpers::kSettleTimeoutMs);
        f.settle();
        QVERIFY(!f.center.presented());
        QCOMPARE(f.shownEvents(), 0);
    }

    // Resigning active lets the next activation pop up again.
    void resignActiveAllowsANewPopup()
    {
        Fixture f(std::nullopt);
        AnnouncementItem notice = repeatableNotice();
        // Closing must not finish the notice, or the second show could not happen.
        notice.frequency.closeMeansDone = false;
        f.serve({notice});
        f.gate->viewAppeared();
        f.settle();
        QTRY_VERIFY_WITH_TIMEOUT(f.center.presented().has_value(), TestHelpers::kSettleTimeoutMs);
        f.center.dismissPresented(0);
        // An activation without a resign before it belongs to the same session, so it brings no
        // pop-up.
        Fixture::post(AppLifecycleNotifier::kDidBecomeActive);
        f.settle();
        QVERIFY(!f.center.presented());
        Fixture::post(AppLifecycleNotifier::kDidResignActive);
        // Checked without settling: the mark is cleared while the notification is being posted,
        // not by a later timer.
        QVERIFY(!f.center.sessionPopped());
        Fixture::post(AppLifecycleNotifier::kDidBecomeActive);
        f.settle();
        QTRY_VERIFY_WITH_TIMEOUT(f.center.presented().has_value(), TestHelpers::kSettleTimeoutMs);
        QCOMPARE(f.shownEvents(), 2);
    }
};

VELOR_TEST(AnnouncementsLaunchPopupTest)
#include "AnnouncementsLaunchPopupTest.moc"
