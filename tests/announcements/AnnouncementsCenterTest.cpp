// The announcements centre on the scripted API and the fake clock.

#include "announcements/AnnouncementImageCache.h"
#include "announcements/AnnouncementsCenter.h"
#include "announcements/AnnouncementsService.h"
#include "announcements/DeepLinkRouter.h"

#include "platform/preferences/Preferences.h"
#include "platform/time/Clock.h"

#include "fakes/FakeTime.h"
#include "fakes/ScriptedAnnouncementsAPI.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// The title repeats the id, and flags such as popup, home, banner and website are left for the
// test to set.
AnnouncementItem item(const QString &id, int pages = 1)
{
    AnnouncementItem value;
    value.id = id;
    value.title = id;
    // Page titles count from 1, so two pages are "page 1" and "page 2". With pages = 0 the list
    // stays empty, which is how the tests build an item that has no card to show.
    for (int n = 0; n < pages; ++n)
        value.pages.append({std::nullopt, QStringLiteral("page %1").arg(n + 1), QStringLiteral("body")});
    return value;
}

AnnouncementList listOf(const QList<AnnouncementItem> &items)
{
    AnnouncementList list;
    list.items = items;
    return list;
}

// An image the scripted API serves (its digest matches its bytes).
AnnouncementItem::Image servedImage(ScriptedAnnouncementsAPI &api, const QString &name)
{
    // The digest is computed from the same bytes that are registered under the image's url. A
    // second call with the same name therefore gives the same url, bytes and digest, which
    // featuredHomeCard uses to make a missing picture available later.
    const QByteArray bytes = "picture " + name.toUtf8();
    AnnouncementItem::Image image{QStringLiteral("img/") + name + QStringLiteral(".png"),
                                  AnnouncementImageCache::sha256Hex(bytes), 1200, 600};
    api.images.insert(image.url, bytes);
    return image;
}

} // namespace

// Each test gets a new centre, service, store and scripted API, over in-memory preferences and a
// temporary image folder. Tests queue answers in m_api, drive m_center, and then look at the
// published list, the store or the event queue. A list request with no queued answer is held until
// answerHeldList, which lets a test act while a fetch is under way.
class AnnouncementsCenterTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeTimeScope> m_time;
    std::unique_ptr<QTemporaryDir> m_folder;
    // The store and the centre are given a raw pointer to this object, so it must outlive both.
    // cleanup leaves it in place, and the next init replaces it once they are gone.
    std::unique_ptr<Preferences> m_preferences;
    std::shared_ptr<ScriptedAnnouncementsAPI> m_api;
    std::shared_ptr<AnnouncementsLocalStore> m_store;
    std::shared_ptr<AnnouncementsService> m_service;
    std::unique_ptr<AnnouncementsCenter> m_center;
    // The centre reads this through the lambda passed to configure, so a test can switch the
    // feature off after loading a list.
    bool m_enabled = true;

    [[nodiscard]] QList<AnnouncementEvent> queue() const
    {
        // The lock is held until the returned list has been built, because locals are destroyed
        // after the return value is constructed.
        const auto held = m_store->lock();
        return m_store->eventQueue();
    }
    // Gives one line per queued event in the order type, placement, id, page, for example "open
    // app a 1". An event without a page ends in "-", so a missing page cannot be mistaken for a
    // number.
    [[nodiscard]] QStringList eventsText() const
    {
        QStringList texts;
        for (const AnnouncementEvent &event : queue())
            texts << event.type + QLatin1Char(' ') + event.placement + QLatin1Char(' ') + event.id + QLatin1Char(' ')
                         + (event.page ? QString::number(*event.page) : QStringLiteral("-"));
        return texts;
    }
    // Fetches `items` as the app list (one request answered at once).
    void load(const QList<AnnouncementItem> &items)
    {
        // The answer must be queued before the refresh, or the request would be held and the task
        // would not finish. A failing QVERIFY here returns from load and not from the test that
        // called it.
        m_api->lists.append(listOf(items));
        QVERIFY(TestHelpers::runTask(m_center->refreshList(true)).has_value());
    }

private Q_SLOTS:
    void init()
    {
        // The fake clock comes first so that the objects built below start out under it.
        m_time = std::make_unique<FakeTimeScope>();
        m_folder = std::make_unique<QTemporaryDir>();
        m_preferences = Preferences::inMemory();
        m_api = std::make_shared<ScriptedAnnouncementsAPI>();
        // Every upload answers "later", so the events stay in the queue where the test reads them.
        for (int n = 0; n < 200; ++n)
            m_api->postAnswers << true;
        // The test keeps its own reference to the store that the service uses, so it can read the
        // queue and cached lists directly.
        m_store = std::make_shared<AnnouncementsLocalStore>(m_preferences.get());
        m_service = std::make_shared<AnnouncementsService>(
            m_api, m_store, std::make_shared<AnnouncementImageCache>(m_folder->filePath(QStringLiteral("images"))));
        m_center = std::make_unique<AnnouncementsCenter>();
        m_center->setPreferences(m_preferences.get());
        m_enabled = true;
        m_center->configure(m_service, DeepLinkRouter::supportedHosts(), [this] { return m_enabled; });
    }
    void cleanup()
    {
        // isFlushing is static and so not tied to one service object. Waiting for it keeps an
        // upload started by this test from running on into the next one.
        QTRY_VERIFY_WITH_TIMEOUT(!AnnouncementsService::isFlushing(), TestHelpers::kSettleTimeoutMs);
        // Users are released before what they use: centre, service, store, API. The fake clock
        // goes last, so it is still in place while the others are destroyed.
        m_center.reset();
        m_service.reset();
        m_store.reset();
        m_api.reset();
        m_time.reset();
    }

    // Configuring publishes the cached list and the records and asks nothing.
    void configurePublishesTheCacheAndFetchesNothing()
    {
        // The list is written after init has configured m_center, so a second centre is needed to
        // see what configuring does with a filled cache.
        m_store->saveList(listOf({item(QStringLiteral("a"))}), AnnouncementPlacement::app, Clock::shared().now());
        AnnouncementsCenter center;
        // The gate answers false here, which shows that publishing the cached list does not depend
        // on the feature being enabled.
        center.configure(m_service, {}, [] { return false; });
        QVERIFY(center.list().has_value());
        QCOMPARE(center.list()->items.constFirst().id, QStringLiteral("a"));
        QCOMPARE(m_api->listRequests, 0);
    }

    // Two refreshes back to back, and a forced one during the fetch, share one request.
    void concurrentRefreshesShareOneFetch()
    {
        // QCoro tasks start running when they are called, so the request goes out on this line and
        // is held, as no list has been queued. The next two calls find it in progress.
        QCoro::Task<std::optional<AnnouncementList>> first = m_center->refreshList(false);
        QCoro::Task<std::optional<AnnouncementList>> second = m_center->refreshList(false);
        QCoro::Task<std::optional<AnnouncementList>> forced = m_center->refreshList(true);
        // Checked before the answer is given: the forced refresh has joined the running fetch too
        // and did not start its own.
        QCOMPARE(m_api->listRequests, 1);
        m_api->answerHeldList(listOf({item(QStringLiteral("a"))}));
        const auto a = TestHelpers::runTask(std::move(first));
        const auto b = TestHelpers::runTask(std::move(second));
        const auto c = TestHelpers::runTask(std::move(forced));
        QVERIFY(a && b && c);
        QCOMPARE(*a, *b);
        QCOMPARE(*a, *c);
        QCOMPARE(m_center->list(), a);
        QCOMPARE(m_api->listRequests, 1);
    }

    void freshness_data()
    {
        QTest::addColumn<qint64>("ageSeconds");
        QTest::addColumn<bool>("clearList");
        // The count includes the request made by load, so 1 means the second refresh was answered
        // from memory and 2 means it fetched again.
        QTest::addColumn<int>("requests");
        // These two rows mark the limit: an age of 299 seconds is still fresh and 300 is not. A
        // fetch time ahead of the clock counts as stale, and without a list even a 10-second-old
        // fetch is repeated.
        QTest::newRow("299 s: answered from the list") << qint64(299) << false << 1;
        QTest::newRow("300 s: fetched") << qint64(300) << false << 2;
        QTest::newRow("fetch time in the future") << qint64(-10) << false << 2;
        QTest::newRow("no list after sign-out") << qint64(10) << true << 2;
    }
    void freshness()
    {
        QFETCH(qint64, ageSeconds);
        QFETCH(bool, clearList);
        QFETCH(int, requests);
        load({item(QStringLiteral("a"))});
        // A negative age sets the wall clock back instead of advancing it. With -10 it moves by
        // -10000 ms, which leaves the recorded fetch time ten seconds in the future.
        if (ageSeconds >= 0)
            m_time->clock.advance(std::chrono::seconds(ageSeconds));
        else
            m_time->clock.setWallMs(Clock::shared().nowMs() + ageSeconds * 1000);
        if (clearList)
            m_center->clearAnnouncements();
        // Queued in every row, including the one that should not fetch, so an unwanted request
        // would show up as item "b" and not leave the task waiting.
        m_api->lists.append(listOf({item(QStringLiteral("b"))}));
        const auto list = TestHelpers::runTask(m_center->refreshList(false));
        QCOMPARE(m_api->listRequests, requests);
        QVERIFY(list.has_value());
        QCOMPARE(list->items.constFirst().id, requests == 1 ? QStringLiteral("a") : QStringLiteral("b"));
        // The list answered from memory stays published.
        QCOMPARE(m_center->list(), list);
    }

    // A failed fetch gives none, keeps the list and its cached copy, and still starts a flush.
    void failedFetchKeepsTheListAndFlushes()
    {
        load({item(QStringLiteral("a"))});
        // A refresh also starts a flush, so the one from load has to end before an event is
        // recorded.
        QTRY_VERIFY_WITH_TIMEOUT(!AnnouncementsService::isFlushing(), TestHelpers::kSettleTimeoutMs);
        m_center->record(AnnouncementsCenter::EventKind::shown, item(QStringLiteral("a")), AnnouncementPlacement::app, 1);
        // Recording may upload as well. Once that has settled, the number of posts can grow only
        // through the refresh below, and the event is still queued because the upload was answered
        // with "later".
        QTRY_VERIFY_WITH_TIMEOUT(!AnnouncementsService::isFlushing(), TestHelpers::kSettleTimeoutMs);
        const qsizetype postsBefore = m_api->posts.size();
        // An empty optional scripts a failed fetch, unlike an empty queue, which would hold the
        // request.
        m_api->lists.append(std::nullopt);
        const std::optional<QDateTime> fetchedAt = m_store->fetchedAt(AnnouncementPlacement::app);
        QVERIFY(fetchedAt);
        QVERIFY(!TestHelpers::runTask(m_center->refreshList(true)).has_value());
        QCOMPARE(m_center->list()->items.constFirst().id, QStringLiteral("a"));
        // The cached copy and its fetch time stay as they were.
        const std::optional<AnnouncementList> cached = m_store->cachedList(AnnouncementPlacement::app);
        QVERIFY(cached);
        QCOMPARE(cached->items.size(), 1);
        QCOMPARE(cached->items.constFirst().id, QStringLiteral("a"));
        QCOMPARE(m_store->fetchedAt(AnnouncementPlacement::app), fetchedAt);
        // The flush goes on after the refresh has returned, so the extra post is waited for and
        // not read at once.
        QTRY_COMPARE_WITH_TIMEOUT(m_api->posts.size(), postsBefore + 1, TestHelpers::kSettleTimeoutMs);
    }

    // Disabled: no fetch, no flush, no pop-up, nothing featured; recording still works.
    void disabledFetchesNothing()
    {
        // Loaded while still enabled, so that item "a" is known and the open below fails because
        // of the switch and not because of a missing id.
        load({item(QStringLiteral("a"))});
        m_enabled = false;
        const int requests = m_api->listRequests;
        QVERIFY(!TestHelpers::runTask(m_center->refreshList(true)).has_value());
        QCOMPARE(m_api->listRequests, requests);
        QVERIFY(!TestHelpers::runTask(m_center->openAnnouncement(QStringLiteral("a"))));
        // An open refused by the switch does not use up the session's pop-up, whereas a missing id
        // does when the feature is enabled.
        QVERIFY(!m_center->sessionPopped());
        m_center->record(AnnouncementsCenter::EventKind::click, item(QStringLiteral("a")), AnnouncementPlacement::home, 1);
        QCOMPARE(eventsText(), QStringList{QStringLiteral("click home a 1")});
    }

    // A missing id: one forced refresh, false, and no automatic pop-up for the rest of the run.
    void openingAMissingIdSuppressesThePopup()
    {
        AnnouncementItem popup = item(QStringLiteral("p"));
        // The loaded item asks for a pop-up itself, so the empty decision at the end comes from
        // the failed open and not from a lack of candidates.
        popup.popup = true;
        load({popup});
        const int requests = m_api->listRequests;
        // The forced refresh needs an answer of its own; it returns the same list, so the id is
        // still missing after the second look.
        m_api->lists.append(listOf({popup}));
        QVERIFY(!TestHelpers::runTask(m_center->openAnnouncement(QStringLiteral("missing"))));
        QCOMPARE(m_api->listRequests, requests + 1);
        QVERIFY(!m_center->presented());
        QVERIFY(m_center->sessionPopped());
        QVERIFY(!m_center->popupDecision(QStringLiteral("1.0"), std::nullopt, true, false, Clock::shared().now()).item);
    }

    // A known id with pages is presented for the app placement and recorded as opened.
    void openingAKnownIdPresentsIt()
    {
        load({item(QStringLiteral("a"), 2)});
        QVERIFY(TestHelpers::runTask(m_center->openAnnouncement(QStringLiteral("a"))));
        QCOMPARE(m_center->presented()->item.id, QStringLiteral("a"));
        QCOMPARE(m_center->presented()->placement, AnnouncementPlacement::app);
        // Opening records page 1, the first page, although the item has two.
        QCOMPARE(eventsText(), QStringList{QStringLiteral("open app a 1")});
        QVERIFY(!m_center->popupDecision(QStringLiteral("1.0"), std::nullopt, true, false, Clock::shared().now()).item);
    }

    void lastPagePrimary_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("link");
        // The kind is stored as an int so that the enum need not be registered with Qt's meta-type
        // system; the test casts its results the same way.
        QTest::addColumn<int>("kind");
        // A blank label decides the outcome even though the link is valid. With a usable label the
        // link decides: an unsupported target gives gotIt, a supported one gives configured.
        QTest::newRow("blank label") << "  " << "https://velor.ai/x" << int(AnnouncementPrimaryButton::Kind::done);
        QTest::newRow("unsupported host") << "Go" << "velor://elsewhere" << int(AnnouncementPrimaryButton::Kind::gotIt);
        QTest::newRow("https link") << "Read" << "https://velor.ai/x" << int(AnnouncementPrimaryButton::Kind::configured);
        QTest::newRow("supported deep link") << "Open" << "velor://history" << int(AnnouncementPrimaryButton::Kind::configured);
    }
    void lastPagePrimary()
    {
        QFETCH(QString, label);
        QFETCH(QString, link);
        QFETCH(int, kind);
        AnnouncementItem value = item(QStringLiteral("a"), 2);
        value.button = AnnouncementItem::Button{label, link};
        // Page indexes start at 0, so in a two-page item index 0 still leads to the next page and
        // the configured button matters only at index 1.
        QCOMPARE(int(m_center->primaryButton(value, 0).kind), int(AnnouncementPrimaryButton::Kind::next));
        const AnnouncementPrimaryButton last = m_center->primaryButton(value, 1);
        QCOMPARE(int(last.kind), kind);
        // The label is compared only for a configured button, since the other kinds do not take
        // the item's own text.
        if (last.kind == AnnouncementPrimaryButton::Kind::configured)
            QCOMPARE(last.label, label);
    }

    // The card's operations end the presentation with the event of the page shown.
    void cardOperationsRecordThePageShown()
    {
        AnnouncementItem value = item(QStringLiteral("a"), 3);
        value.button = AnnouncementItem::Button{QStringLiteral("Read"), QStringLiteral("https://velor.ai/x")};
        load({value});
        // Opening from the inbox presents the card and records the first expected event, "open
        // inbox a 1".
        m_center->openFromInbox(value);
        // The argument is a zero-based index while the event counts from 1, so index 2 is recorded
        // as page 3. The placement is still inbox, taken from where the card was opened.
        QCOMPARE(m_center->activatePrimary(2).kind(), AnnouncementButtonTarget::Kind::web);
        QVERIFY(!m_center->presented());
        // With the card already gone, a second activation only answers dismissOnly; it adds no
        // event, as the two-entry list below confirms.
        QCOMPARE(m_center->activatePrimary(0).kind(), AnnouncementButtonTarget::Kind::dismissOnly);
        m_center->dismissPresented(0); // nothing presented: nothing recorded
        QCOMPARE(eventsText(), (QStringList{QStringLiteral("open inbox a 1"), QStringLiteral("click inbox a 3")}));
    }

    // Shown once per run for each placement, revision and id.
    void homeShownOncePerRevision()
    {
        AnnouncementItem value = item(QStringLiteral("spring"));
        value.revision = 3;
        // Four calls give three events: the repeated home call for revision 3 is dropped, the
        // banner is counted apart from home, and revision 4 counts as new. Home events carry page
        // 1 and banner events carry no page.
        m_center->markHomeShown(value, AnnouncementPlacement::home);
        m_center->markHomeShown(value, AnnouncementPlacement::home);
        m_center->markHomeShown(value, AnnouncementPlacement::banner);
        value.revision = 4;
        m_center->markHomeShown(value, AnnouncementPlacement::home);
        QCOMPARE(eventsText(), (QStringList{QStringLiteral("shown home spring 1"), QStringLiteral("shown banner spring -"),
                                            QStringLiteral("shown home spring 1")}));
    }

    // The top home item waits for its picture; the banner's item is never the home card.
    void featuredHomeCard()
    {
        AnnouncementItem pictured = item(QStringLiteral("pictured"));
        pictured.home = true;
        pictured.priority = 9;
        // This gives the item its image data; the bytes registered along with it are removed again
        // before the refresh.
        pictured.pages[0].image = servedImage(*m_api, QStringLiteral("p"));
        AnnouncementItem plain = item(QStringLiteral("plain"));
        plain.home = true;
        plain.priority = 5;
        AnnouncementItem both = item(QStringLiteral("both"));
        both.home = true;
        both.banner = true;
        both.priority = 20;
        m_api->images.clear(); // the refresh's own image task finds nothing yet
        // The list order differs from the priorities 5, 9 and 20. At first "both" takes the
        // banner, "pictured" lacks its picture and "plain" is left for home; once the picture has
        // arrived, 9 beats 5.
        m_api->lists.append(listOf({plain, pictured, both}));
        QVERIFY(TestHelpers::runTask(m_center->refreshList(true)));
        QCOMPARE(m_center->featuredBanner()->id, QStringLiteral("both"));
        QCOMPARE(m_center->featuredHomeAnnouncement()->id, QStringLiteral("plain"));

        // Called for its side effect of making the bytes available again; the returned image
        // equals the one the item already holds.
        servedImage(*m_api, QStringLiteral("p"));
        m_time->clock.advance(10s);
        TestHelpers::runTask(m_center->prefetchHomeImages());
        QVERIFY(m_center->featuredHomeAnnouncement());
        QCOMPARE(m_center->featuredHomeAnnouncement()->id, QStringLiteral("pictured"));

        // After the dismissal "both" does not move to the home card, although its home flag is set
        // and its priority of 20 is above the 9 of "pictured".
        m_center->homeDismissed(QStringLiteral("both:1"), QStringLiteral("banner"));
        QVERIFY(!m_center->featuredBanner());
        QCOMPARE(m_center->featuredHomeAnnouncement()->id, QStringLiteral("pictured"));
    }

    // An inbox row without pages records "open" without a page and presents nothing.
    void inboxRowWithoutPages()
    {
        AnnouncementItem note = item(QStringLiteral("note"), 0);
        load({note});
        QCOMPARE(m_center->unreadCount(), 1);
        m_center->openFromInbox(note);
        QVERIFY(!m_center->presented());
        QCOMPARE(eventsText(), QStringList{QStringLiteral("open inbox note -")});
        // Opening marks the item as read even though there was no card to present.
        QCOMPARE(m_center->unreadCount(), 0);
    }

    // A home tap on a website item gives its page; with a card presented a tap only records.
    void homeTaps()
    {
        AnnouncementItem site = item(QStringLiteral("site"));
        site.website = true;
        AnnouncementItem paged = item(QStringLiteral("paged"), 2);
        load({site, paged});
        // The item has a page too, but from home the website flag takes precedence and the link is
        // handed back to the caller. Opening the same item from the inbox, as below, presents its
        // card instead.
        const std::optional<QString> link = m_center->openHomeAnnouncement(site, AnnouncementPlacement::home);
        QVERIFY(link && link->contains(QStringLiteral("site")));
        QVERIFY(!m_center->presented());

        m_center->openFromInbox(site);
        QCOMPARE(m_center->presented()->item.id, QStringLiteral("site"));
        // While the "site" card is up, the tap gives no link and does not replace the card; the
        // click is still recorded for "paged".
        QVERIFY(!m_center->openHomeAnnouncement(paged, AnnouncementPlacement::home));
        QCOMPARE(m_center->presented()->item.id, QStringLiteral("site"));
        // Earlier taps have queued events as well, so the last entry is the one to check.
        QCOMPARE(eventsText().constLast(), QStringLiteral("click home paged 1"));
    }

    // The banner's action gives its configured link as the server wrote it.
    void bannerTapGivesTheConfiguredLink()
    {
        AnnouncementItem value = item(QStringLiteral("b"));
        value.button = AnnouncementItem::Button{QStringLiteral("Open"), QStringLiteral("velor://Notifications")};
        // The capital letter in the target makes the link unsupported. The home button then falls
        // back to done, where the last page of a two-page card gives gotIt.
        QCOMPARE(int(m_center->homePrimaryButton(value)->kind), int(AnnouncementPrimaryButton::Kind::done));
        // Capitals in the scheme do not matter, and the text must come back exactly as written,
        // without being lower-cased.
        value.button->url = QStringLiteral("VELOR://notifications");
        QCOMPARE(m_center->openHomeAnnouncement(value, AnnouncementPlacement::banner), QStringLiteral("VELOR://notifications"));
        // An item with neither pages nor a button has no primary button at all, which is different
        // from one of kind done.
        AnnouncementItem bare = item(QStringLiteral("bare"), 0);
        QVERIFY(!m_center->homePrimaryButton(bare));
    }

    // A sign-out while a fetch is held: when it answers, neither the list nor the cache has it.
    void signOutDuringAHeldFetch()
    {
        QCoro::Task<std::optional<AnnouncementList>> fetch = m_center->refreshList(true);
        // Confirms that the request is already out, so the clearing below really happens in the
        // middle of a fetch.
        QCOMPARE(m_api->listRequests, 1);
        m_center->clearAnnouncements();
        m_api->answerHeldList(listOf({item(QStringLiteral("old account"))}));
        // The late answer is discarded for the waiting caller as well, so a list fetched before
        // the sign-out cannot reach the next session through the return value, the published list
        // or the cache.
        QVERIFY(!TestHelpers::runTask(std::move(fetch)).has_value());
        QVERIFY(!m_center->list());
        QVERIFY(!m_store->cachedList(AnnouncementPlacement::app));
        QVERIFY(!m_store->fetchedAt(AnnouncementPlacement::app));
    }

    // Recording without a service stores nothing.
    void recordingWithoutAService()
    {
        // This centre is never configured, so it has no service to pass events to.
        AnnouncementsCenter bare;
        bare.record(AnnouncementsCenter::EventKind::shown, item(QStringLiteral("a")), AnnouncementPlacement::app, 1);
        QVERIFY(bare.records().empty());
        // queue() reads the fixture's store, which shows that the event did not end up there
        // either.
        QVERIFY(queue().isEmpty());
    }
};

VELOR_TEST(AnnouncementsCenterTest)
#include "AnnouncementsCenterTest.moc"
