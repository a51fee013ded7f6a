// Announcements on the GUI thread: recording one event, the pop-up decision with the inbox, and
// storing a downloaded image.
// Goals: an event with 300 records and 200 queued events on the file-backed preferences < 2 ms;
// the pop-up decision and the inbox over 100 items of 6 pages < 1 ms; hashing and writing a 2 MB
// image < 15 ms.
#include "announcements/AnnouncementImageCache.h"
#include "announcements/AnnouncementsCenter.h"
#include "announcements/AnnouncementsService.h"
#include "announcements/AnnouncementRules.h"
#include "announcements/AnnouncementsLocalStore.h"

#include "platform/files/AtomicFile.h"
#include "platform/preferences/Preferences.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// A fixed clock keeps the generated dates, and so the work measured, the same on every run.
const QDateTime kNow = QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC);

// Builds items that differ in what the decisions look at: priority cycles through 0 to 4,
// shownCount through 0 to 2, and each item is published one day before the previous one. With an
// empty folder no image files are written.
QList<AnnouncementItem> listOf(int count, const QString &folder)
{
    QList<AnnouncementItem> items;
    for (int i = 0; i < count; ++i) {
        AnnouncementItem item;
        item.id = QStringLiteral("item-%1").arg(i);
        item.popup = true;
        item.priority = i % 5;
        item.publishedAt = formatAnnouncementDate(kNow.addDays(-i));
        item.state.shownCount = i % 3;
        item.state.lastShownAt = formatAnnouncementDate(kNow.addDays(-2));
        for (int page = 0; page < AnnouncementItem::kMaxPages; ++page) {
            // The hashed number differs for each page as long as an item has at most ten: item 3,
            // page 2 hashes "32".
            const QString digest = AnnouncementImageCache::sha256Hex(QByteArray::number(i * 10 + page));
            item.pages.append({AnnouncementItem::Image{QStringLiteral("/media/%1.png").arg(digest), digest, 640, 360},
                               QStringLiteral("Title"), QStringLiteral("- **New** things\nMore")});
            // The file is named after the digest but holds a single byte, which keeps the set-up
            // of hundreds of pages quick.
            if (!folder.isEmpty())
                AtomicFile::write(folder + QLatin1Char('/') + digest + QStringLiteral(".png"), "x");
        }
        items.append(item);
    }
    return items;
}

// Fills the store once, outside the timing, then measures recording one event plus the separate
// read, append and save of the queue.
void BM_AnnouncementRecordEvent(benchmark::State &state)
{
    QTemporaryDir dir;
    auto preferences = Preferences::openFile(dir.filePath(QStringLiteral("prefs.json")));
    AnnouncementsLocalStore store(preferences.get());
    AnnouncementRecords records;
    QSet<QString> listed;
    for (int i = 0; i < 300; ++i) {
        records[QStringLiteral("item-%1").arg(i)] = AnnouncementLocalRecord{1, 2, formatAnnouncementDate(kNow), true, true, 0, {}};
        listed.insert(QStringLiteral("item-%1").arg(i));
    }
    QList<AnnouncementEvent> queue;
    for (int i = 0; i < 200; ++i)
        queue.append({QStringLiteral("item-%1").arg(i), 1, QStringLiteral("shown"), QStringLiteral("app"), 1,
                      formatAnnouncementDate(kNow)});
    {
        // The lock lives only in this block, so it is released before the loop calls recordEvent.
        const auto held = store.lock();
        store.saveRecords(records);
        store.saveEventQueue(queue);
    }
    // The single item is item-0, whose id is among the 300 records and listed ids above.
    const QList<AnnouncementItem> items = listOf(1, {});
    for (auto _ : state) {
        store.recordEvent(AnnouncementEventType::shown, AnnouncementPlacement::app, items.first(), kNow, listed);
        const AnnouncementEvent event{items.first().id, 1, AnnouncementEventType::shown, QStringLiteral("app"),
                                      std::nullopt, formatAnnouncementDate(kNow)};
        // Held from reading the queue until the new one is saved, so that no change made under the
        // lock in between is lost; released at the end of each iteration, before the next
        // recordEvent.
        const auto held = store.lock();
        store.saveEventQueue(AnnouncementsLocalStore::appendingEvents({event}, store.eventQueue(), 200));
    }
}
BENCHMARK(BM_AnnouncementRecordEvent)->Unit(benchmark::kMicrosecond);

// Only even-numbered items get a local record, so both calls meet 50 items with one and 50
// without.
void BM_AnnouncementPopupAndInbox(benchmark::State &state)
{
    QTemporaryDir dir;
    const AnnouncementImageCache images(dir.path());
    const QList<AnnouncementItem> items = listOf(100, dir.path());
    AnnouncementRecords records;
    for (int i = 0; i < 100; i += 2)
        records[QStringLiteral("item-%1").arg(i)] = AnnouncementLocalRecord{1, 1, formatAnnouncementDate(kNow.addDays(-3)), false, true, 0, {}};
    AnnouncementDecision::PopupContext context;
    context.now = kNow;
    context.appVersion = QStringLiteral("2.0.0");
    context.onboardingCompleted = true;
    for (auto _ : state) {
        // DoNotOptimize keeps the compiler from dropping a call whose result is not used.
        benchmark::DoNotOptimize(AnnouncementDecision::popup(items, records, context, images));
        benchmark::DoNotOptimize(AnnouncementDecision::inbox(items, records));
    }
}
BENCHMARK(BM_AnnouncementPopupAndInbox)->Unit(benchmark::kMicrosecond);

void BM_AnnouncementImageStore(benchmark::State &state)
{
    QTemporaryDir dir;
    const AnnouncementImageCache images(dir.path());
    // Left uninitialized because the loop below writes every byte; the size is the largest the
    // cache's constant names.
    QByteArray data(AnnouncementImageCache::kMaxImageBytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i * 31 % 251);
    // The digest is computed from the same bytes that are stored, so name and content agree.
    // Hashing here is outside the timing.
    const AnnouncementItem::Image image{QStringLiteral("/media/a.png"), AnnouncementImageCache::sha256Hex(data), {}, {}};
    for (auto _ : state) {
        // A refused or failed store is reported as an error, so that a quick failure cannot pass
        // for a good time.
        if (!images.store(image, data))
            state.SkipWithError("the image was not stored");
    }
}
BENCHMARK(BM_AnnouncementImageStore)->Unit(benchmark::kMillisecond);

// What every redraw of the dashboard asks the centre: the inbox, the banner and the home card,
// over 100 items with cached first-page images (goal: well under 1 ms together).
void BM_AnnouncementDashboardRedraw(benchmark::State &state)
{
    QTemporaryDir dir;
    QList<AnnouncementItem> items = listOf(100, dir.path());
    for (int i = 0; i < items.size(); ++i) {
        // Of the 100 items, 34 are for the home card (0, 3 … 99) and 15 for the banner (0, 7 …
        // 98); five, such as item 21, are both.
        items[i].home = i % 3 == 0;
        items[i].banner = i % 7 == 0;
    }
    // Declared before the store and the centre because the store gets a plain pointer to it:
    // locals are destroyed in reverse order, so the preferences go last.
    const std::unique_ptr<Preferences> preferences = Preferences::inMemory();
    auto store = std::make_shared<AnnouncementsLocalStore>(preferences.get());
    AnnouncementList list;
    list.items = items;
    // The list is saved before the centre is configured with this store. The new image cache below
    // uses the folder listOf filled.
    store->saveList(list, AnnouncementPlacement::app, kNow);
    AnnouncementsCenter center;
    center.configure(std::make_shared<AnnouncementsService>(nullptr, store, std::make_shared<AnnouncementImageCache>(dir.path())), {},
                     [] { return true; });
    for (auto _ : state) {
        benchmark::DoNotOptimize(center.inbox());
        benchmark::DoNotOptimize(center.featuredBanner());
        benchmark::DoNotOptimize(center.featuredHomeAnnouncement());
    }
}
BENCHMARK(BM_AnnouncementDashboardRedraw)->Unit(benchmark::kMicrosecond);

} // namespace
