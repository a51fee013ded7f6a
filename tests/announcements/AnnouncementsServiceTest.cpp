/*
 * Runs the announcements service against a scripted API and a store on in-memory preferences. A
 * flush sends the oldest events of the queue, at most 50 at a time. An answer of false finishes
 * the batch, which leaves the queue before the next is sent; true means try later and ends the
 * flush with the batch still queued. enqueue() updates the item's record, adds the event and
 * starts a flush itself. Only one flush runs at a time, and that state is static, so each test
 * must let its flushes finish. The last tests cover loading lists and fetching images.
 */
#include "announcements/AnnouncementRules.h"
#include "announcements/AnnouncementsService.h"

#include "platform/preferences/Preferences.h"
#include "platform/time/Clock.h"

#include "fakes/ScriptedAnnouncementsAPI.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// Everything but the id is fixed, so two calls with the same number give equal events, which the
// duplicate test relies on.
AnnouncementEvent queued(int n)
{
    return {QStringLiteral("e%1").arg(n), 1, QStringLiteral("shown"), QStringLiteral("app"), std::nullopt,
            QStringLiteral("2024-05-01T08:30:00Z")};
}

QList<AnnouncementEvent> events(int from, int count)
{
    QList<AnnouncementEvent> list;
    for (int n = from; n < from + count; ++n)
        list.append(queued(n));
    return list;
}

// The revision is set so that tests can see it copied into both the event and the record.
AnnouncementItem item(const char *id)
{
    AnnouncementItem value;
    value.id = QString::fromUtf8(id);
    value.revision = 3;
    return value;
}

// A store whose queue can be made unwritable.
class QueueStore final : public AnnouncementsLocalStore {
public:
    using AnnouncementsLocalStore::AnnouncementsLocalStore;
    // While set, saving reports failure and leaves the stored queue as it was; reading still
    // works.
    bool failQueueWrites = false;
    bool saveEventQueue(const QList<AnnouncementEvent> &events) override
    {
        return !failQueueWrites && AnnouncementsLocalStore::saveEventQueue(events);
    }
};

} // namespace

// The members are rebuilt for each test, but the folder, and so the image directory, is shared by
// all of them.
class AnnouncementsServiceTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;
    std::unique_ptr<Preferences> m_preferences;
    std::shared_ptr<ScriptedAnnouncementsAPI> m_api;
    std::shared_ptr<QueueStore> m_store;
    std::unique_ptr<AnnouncementsService> m_service;

    // Call this before setting failQueueWrites, as it writes the queue itself. A failed QVERIFY
    // here leaves only this helper, not the test that called it.
    void seed(const QList<AnnouncementEvent> &queue)
    {
        const auto held = m_store->lock();
        QVERIFY(m_store->saveEventQueue(queue));
    }
    // Returns a copy and lets go of the lock, so a test can go on using the service while it holds
    // the result.
    [[nodiscard]] QList<AnnouncementEvent> queue()
    {
        const auto held = m_store->lock();
        return m_store->eventQueue();
    }
    // Runs a flush to its end; every upload must have been answered by then.
    void flushToTheEnd() { TestHelpers::runTask(m_service->flush()); }

private Q_SLOTS:
    // Qt Test calls this before each test function, so no queue, record or scripted answer is
    // carried over.
    void init()
    {
        m_preferences = Preferences::inMemory();
        m_api = std::make_shared<ScriptedAnnouncementsAPI>();
        m_store = std::make_shared<QueueStore>(m_preferences.get());
        m_service = std::make_unique<AnnouncementsService>(
            m_api, m_store, std::make_shared<AnnouncementImageCache>(m_folder.filePath(QStringLiteral("images"))));
    }
    void cleanup()
    {
        // A flush still running would make the next test's flush return at once without sending
        // anything.
        QVERIFY(!AnnouncementsService::isFlushing());
        // The service goes first, as it shares the store and the API; the store goes before the
        // preferences, to which it holds a plain pointer.
        m_service.reset();
        m_store.reset();
        m_api.reset();
        m_preferences.reset();
    }

    void aFlushDrainsTheQueueInBatchesOfFifty()
    {
        // 120 events make batches of 50, 50 and 20, each needing an answer. Once the last is
        // finished the queue is empty and its key is gone.
        seed(events(0, 120));
        m_api->postAnswers = {false, false, false};
        flushToTheEnd();
        QCOMPARE(m_api->posts.size(), 3);
        QCOMPARE(m_api->posts[0], events(0, 50));
        QCOMPARE(m_api->posts[1], events(50, 50));
        QCOMPARE(m_api->posts[2], events(100, 20));
        QVERIFY(!m_preferences->contains(AnnouncementsLocalStore::kEventQueueKey));
    }

    void aRetryLaterAnswerStopsTheFlush()
    {
        seed(events(0, 120));
        // The first batch is finished and e0 to e49 leave the queue. The second is told to try
        // later, so e50 to e119 stay, 70 events, and no third request is made.
        m_api->postAnswers = {false, true};
        flushToTheEnd();
        QCOMPARE(m_api->posts.size(), 2);
        QCOMPARE(queue(), events(50, 70));
    }

    void aRefusedBatchIsDroppedAndTheFlushGoesOn()
    {
        // If the refused batch stayed queued, the 20 events behind it would never get their turn.
        seed(events(0, 70));
        m_api->postAnswers = {false, false}; // the first a 422: finished like a delivered one
        flushToTheEnd();
        QCOMPARE(m_api->posts.size(), 2);
        QCOMPARE(m_api->posts[1], events(50, 20));
        QVERIFY(queue().isEmpty());
    }

    void eventsRecordedDuringARequestGoInTheNextBatch()
    {
        // Exactly one full batch, so a second request can hold only what was recorded during the
        // first.
        seed(events(0, 50));
        // With no answer scripted the request is held open. The task runs up to that wait as soon
        // as it is created, so the post can be checked on the next line.
        QCoro::Task<> flushing = m_service->flush();
        QCOMPARE(m_api->posts.size(), 1);
        QVERIFY(AnnouncementsService::isFlushing());

        // Each recorded event starts a flush of its own, which returns at once.
        m_api->postAnswers.clear();
        m_service->enqueue(AnnouncementEventType::shown, item("a"), AnnouncementPlacement::app, std::nullopt, {});
        m_service->enqueue(AnnouncementEventType::page, item("a"), AnnouncementPlacement::app, 2, {});
        TestHelpers::runTask(m_service->flush());
        QCOMPARE(m_api->posts.size(), 1);
        // 50 plus 2: a batch stays in the queue until its answer arrives, so nothing is lost if
        // the request never finishes.
        QCOMPARE(queue().size(), 52);

        // This answer must be in place before the held one is given, because the flush then goes
        // straight on to the next batch.
        m_api->postAnswers = {false};
        m_api->answerHeldPost(false);
        TestHelpers::runTask(std::move(flushing));
        QCOMPARE(m_api->posts.size(), 2);
        const QList<AnnouncementEvent> recorded = m_api->posts[1];
        QCOMPARE(recorded.size(), 2);
        QCOMPARE(recorded[0].id, QStringLiteral("a"));
        QCOMPARE(recorded[0].revision, 3);
        QCOMPARE(recorded[0].type, QStringLiteral("shown"));
        QCOMPARE(recorded[0].placement, QStringLiteral("app"));
        QCOMPARE(recorded[1].page, std::optional<qint64>(2));
        QVERIFY(parseAnnouncementDate(recorded[1].at));
        QVERIFY(queue().isEmpty());
    }

    void aDeliveredBatchRemovesOneCopyOfADuplicate()
    {
        // The batch holds one of two equal events; its delivery removes exactly one copy.
        seed(events(100, 49) + QList<AnnouncementEvent>{queued(1), queued(1)});
        // The second answer is true so that the remaining copy stays in the queue for the last
        // check.
        m_api->postAnswers = {false, true};
        flushToTheEnd();
        QCOMPARE(m_api->posts.size(), 2);
        QCOMPARE(m_api->posts[1], (QList<AnnouncementEvent>{queued(1)}));
        QCOMPARE(queue(), (QList<AnnouncementEvent>{queued(1)}));
    }

    void aFlushThatCannotWriteTheQueueBackEnds()
    {
        seed(events(0, 60));
        // Set only after seeding, which needs a working write.
        m_store->failQueueWrites = true;
        QCoro::Task<> flushing = m_service->flush();
        QCOMPARE(m_api->posts.size(), 1);
        m_api->answerHeldPost(false);
        // Before the mend this flush sent the same batch again and again; now it ends.
        TestHelpers::runTask(std::move(flushing));
        QCOMPARE(m_api->posts.size(), 1);
        m_store->failQueueWrites = false;
        // The answered batch could not be removed, so all 60 events are still queued and a later
        // flush would send it again.
        QCOMPARE(queue(), events(0, 60));
    }

    void enqueueUpdatesTheRecordAndCapsTheQueue()
    {
        seed(events(0, 200));
        // Told to try later, the flush started by enqueue() removes nothing, so the queue length
        // shows the cap alone.
        m_api->postAnswers = {true};
        const AnnouncementLocalRecord record = m_service->enqueue(AnnouncementEventType::shown, item("a"),
                                                                  AnnouncementPlacement::app, std::nullopt, {});
        QCOMPARE(record.revision, 3);
        QCOMPARE(record.shownCount, 1);
        QVERIFY(m_store->globalLastPopAt());
        const QList<AnnouncementEvent> stored = queue();
        QCOMPARE(stored.size(), 200);
        // 200 and 1 make 201, one over the cap, so the oldest event, e0, is dropped.
        QCOMPARE(stored.first(), queued(1));
        QCOMPARE(stored.last().id, QStringLiteral("a"));
        QCOMPARE(m_api->posts.size(), 1); // the flush it started was told to try later
    }

    void listLoadCachesOnlyAFetchedList()
    {
        AnnouncementList list;
        list.items = {item("a")};
        const QDateTime before = Clock::shared().now();
        m_api->lists = {list};
        QCOMPARE(TestHelpers::runTask(m_service->loadList()), std::optional(list));
        QCOMPARE(m_store->cachedList(AnnouncementPlacement::app), std::optional(list));
        const auto fetchedAt = m_store->fetchedAt(AnnouncementPlacement::app);
        // The one millisecond of slack allows for a stored time rounded down.
        QVERIFY(fetchedAt && *fetchedAt >= before.addMSecs(-1));

        // A failed load returns nothing and must leave both the cached list and its fetch time as
        // they were; a newer time would make the old list look fresh.
        m_api->lists = {std::nullopt};
        QVERIFY(!TestHelpers::runTask(m_service->loadList()));
        QCOMPARE(m_store->cachedList(AnnouncementPlacement::app), std::optional(list));
        QCOMPARE(m_store->fetchedAt(AnnouncementPlacement::app), fetchedAt);
    }

    void prefetchGoesOnAfterAFailure()
    {
        const QByteArray good("picture");
        const AnnouncementItem::Image missing{QStringLiteral("/missing.png"), QString(64, QLatin1Char('a')), {}, {}};
        const AnnouncementItem::Image present{QStringLiteral("/good.png"), AnnouncementImageCache::sha256Hex(good), {}, {}};
        // Only the second picture gets bytes, and its hash is computed from them. The first
        // request therefore fails, and the second must still be made.
        m_api->images.insert(present.url, good);
        AnnouncementItem first = item("a");
        first.pages = {{missing, {}, {}}};
        AnnouncementItem second = item("b");
        second.pages = {{present, {}, {}}};
        // One failure makes the whole result false, even though the second item's picture is
        // cached.
        QVERIFY(!TestHelpers::runTask(m_service->prefetchImages({first, second}, false)));
        QCOMPARE(m_api->imageRequests, (QStringList{missing.url, present.url}));
        QVERIFY(m_service->images().hasCachedImages(second));
    }
};

VELOR_TEST(AnnouncementsServiceTest)
#include "AnnouncementsServiceTest.moc"
