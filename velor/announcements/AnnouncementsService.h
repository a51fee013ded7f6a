#pragma once

#include "announcements/AnnouncementImageCache.h"
#include "announcements/AnnouncementRecords.h"
#include "announcements/AnnouncementsAPI.h"
#include "announcements/AnnouncementsLocalStore.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The one way announcements reach the network, the preferences and the image files: it loads and
// caches the app placement's list, records events locally and queues them in the preferences, and
// delivers the queue in batches (flush). GUI thread; its three parts are shared with whatever
// still runs (a flush keeps them alive).
class AnnouncementsService {
public:
    static constexpr int kBatchSize = 50;

    AnnouncementsService(std::shared_ptr<AnnouncementsRequesting> api, std::shared_ptr<AnnouncementsLocalStore> store,
                         std::shared_ptr<AnnouncementImageCache> images);

    [[nodiscard]] AnnouncementsRequesting &api() const { return *m_api; }
    [[nodiscard]] AnnouncementsLocalStore &store() const { return *m_store; }
    [[nodiscard]] AnnouncementImageCache &images() const { return *m_images; }

    // Fetches the app placement's list; a list that came back is cached with the current time
    // as its fetch time while `stillCurrent` (when given) holds at its arrival. None (and the
    // cache untouched) when the fetch failed.
    QCoro::Task<std::optional<AnnouncementList>> loadList(std::function<bool()> stillCurrent = {});

    // Updates the item's local record for the event (records of `keeping`, the current list's
    // ids, are never trimmed), appends the event to the stored queue (newest 200 kept) and starts
    // a flush nobody waits for. Returns the new record.
    AnnouncementLocalRecord enqueue(const QString &eventType, const AnnouncementItem &item,
                                    AnnouncementPlacement placement, std::optional<qint64> page,
                                    const QSet<QString> &keeping);

    // Sends the stored queue, the 50 oldest events per request, re-reading the queue after every
    // request, until it is empty or an answer says to try later. One flush runs at a time in the
    // process: a flush started meanwhile returns at once. A flush that cannot write the rest of
    // the queue back ends, so it never sends the same batch again and again.
    QCoro::Task<> flush();
    // Whether a flush is running in the process.
    [[nodiscard]] static bool isFlushing();

    // Downloads the missing images of the items' pages (only each item's first page with
    // `firstPageOnly`), one at a time, and stores those that pass the cache's checks. True when
    // every needed image is cached now; one failure never stops the others.
    QCoro::Task<bool> prefetchImages(QList<AnnouncementItem> items, bool firstPageOnly);

private:
    std::shared_ptr<AnnouncementsRequesting> m_api;
    std::shared_ptr<AnnouncementsLocalStore> m_store;
    std::shared_ptr<AnnouncementImageCache> m_images;
};
