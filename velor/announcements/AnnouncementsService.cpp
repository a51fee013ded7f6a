/*
 * Fetches and caches the announcement list, stores events in a local queue and delivers that queue
 * in batches. enqueue writes the event to the store first and then spawns flush, which drains the
 * queue from its front. A process-wide flag under its own mutex admits one flush, while the
 * store's lock covers each read and rewrite of the queue. The coroutines copy the shared pointers
 * they need before they suspend, so they do not touch the service afterwards.
 */
#include "announcements/AnnouncementsService.h"

#include "core/Async.h"
#include "core/Log.h"
#include "platform/time/Clock.h"

#include <mutex>

namespace {

// One flush at a time in the whole process, whichever service starts it.
std::mutex &flushLock()
{
    static std::mutex lock;
    return lock;
}
bool g_flushing = false;

// Clears the flag however the flush ends.
struct FlushTurn {
    ~FlushTurn()
    {
        const std::lock_guard guard(flushLock());
        g_flushing = false;
    }
};

} // namespace

AnnouncementsService::AnnouncementsService(std::shared_ptr<AnnouncementsRequesting> api,
                                           std::shared_ptr<AnnouncementsLocalStore> store,
                                           std::shared_ptr<AnnouncementImageCache> images)
    : m_api(std::move(api)), m_store(std::move(store)), m_images(std::move(images))
{
}

QCoro::Task<std::optional<AnnouncementList>> AnnouncementsService::loadList(std::function<bool()> stillCurrent)
{
    const auto api = m_api;
    const auto store = m_store;
    std::optional<AnnouncementList> list = co_await api->fetchList(AnnouncementPlacement::app);
    // Asked only after the await, because the caller's situation may have changed during the
    // fetch; an outdated list is neither cached nor returned.
    if (list && stillCurrent && !stillCurrent())
        co_return std::nullopt;
    if (list)
        store->saveList(*list, AnnouncementPlacement::app, Clock::shared().now());
    co_return list;
}

AnnouncementLocalRecord AnnouncementsService::enqueue(const QString &eventType, const AnnouncementItem &item,
                                                      AnnouncementPlacement placement, std::optional<qint64> page,
                                                      const QSet<QString> &keeping)
{
    const QDateTime now = Clock::shared().now();
    const AnnouncementLocalRecord record = m_store->recordEvent(eventType, placement, item, now, keeping);
    const AnnouncementEvent event{item.id, item.revision, eventType, AnnouncementPlacements::text(placement), page,
                                  formatAnnouncementDate(now)};
    {
        // Held over both the read and the write, so no other holder of the lock can change the
        // queue between them.
        const auto held = m_store->lock();
        m_store->saveEventQueue(AnnouncementsLocalStore::appendingEvents(
            {event}, m_store->eventQueue(), AnnouncementsLocalStore::kMaxQueuedEvents));
    }
    Async::spawn(flush(), "announcements flush");
    return record;
}

bool AnnouncementsService::isFlushing()
{
    const std::lock_guard guard(flushLock());
    return g_flushing;
}

QCoro::Task<> AnnouncementsService::flush()
{
    {
        const std::lock_guard guard(flushLock());
        if (g_flushing)
            co_return;
        g_flushing = true;
    }
    // Built only after the flag was taken, so the early return above cannot clear the flag of the
    // flush that is running.
    const FlushTurn turn;
    const auto api = m_api;
    const auto store = m_store;
    for (;;) {
        QList<AnnouncementEvent> batch;
        {
            // Released before the request, so events can be queued while it is in flight.
            const auto held = store->lock();
            batch = store->eventQueue().mid(0, kBatchSize);
        }
        if (batch.isEmpty())
            co_return;
        if (co_await api->postEvents(batch))
            co_return; // try again on the next occasion
        bool written = false;
        {
            const auto held = store->lock();
            // Works on a fresh read of the queue, since events may have been appended during the
            // request. With 120 events and none added, the batches are 50, 50 and 20, and the next
            // empty read ends the loop.
            written = store->saveEventQueue(removeSentEvents(batch, store->eventQueue()));
        }
        if (!written) {
            qCWarning(lcApp).noquote() << QStringLiteral("announcements: the event queue could not be written back; "
                                                         "the flush ends");
            co_return;
        }
    }
}

QCoro::Task<bool> AnnouncementsService::prefetchImages(QList<AnnouncementItem> items, bool firstPageOnly)
{
    const auto api = m_api;
    const auto images = m_images;
    bool complete = true;
    for (const AnnouncementItem &item : std::as_const(items)) {
        const QList<AnnouncementItem::Page> pages
            = firstPageOnly && item.pages.size() > 1 ? item.pages.mid(0, 1) : item.pages;
        for (const AnnouncementItem::Page &page : pages) {
            if (!page.image || images->cachedFilePath(*page.image))
                continue;
            // Without a path to store the file at, a download would be wasted, so the image only
            // counts as missing.
            if (!images->filePath(*page.image)) {
                complete = false;
                continue;
            }
            const std::optional<QByteArray> data = co_await api->imageData(page.image->url);
            if (!data || !images->store(*page.image, *data))
                complete = false;
        }
    }
    co_return complete;
}
