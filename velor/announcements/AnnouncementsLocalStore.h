#pragma once

#include "announcements/AnnouncementRecords.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

class Preferences;

// What announcements remember on this device between runs, in the preferences:
//   velor.announcements.records              data: JSON object, item id → local record
//   velor.announcements.globalLastPopAt      double: seconds since 1970 of the last counted pop-up
//   velor.announcements.list.<placement>     data: JSON of the list last fetched there
//   velor.announcements.fetchedAt.<placement> double: seconds since 1970 of that fetch
//   velor.announcements.eventQueue           data: JSON array of events, oldest first; removed
//                                            when empty
// None of them is scoped to the account: records and the queue are the machine's.
//
// One plain (non-recursive) mutex guards every read-modify-write. The operations marked
// "locking" take it themselves; the others expect the caller to hold it through lock() around
// its own read-modify-write (asserted in debug builds). Never call a locking operation while
// holding the lock. Unreadable stored values read as empty.
class AnnouncementsLocalStore {
public:
    static constexpr int kMaxRecords = 300;
    static constexpr int kMaxQueuedEvents = 200;

    static inline const QString kRecordsKey = QStringLiteral("velor.announcements.records");
    static inline const QString kGlobalLastPopAtKey = QStringLiteral("velor.announcements.globalLastPopAt");
    static inline const QString kListKeyPrefix = QStringLiteral("velor.announcements.list.");
    static inline const QString kFetchedAtKeyPrefix = QStringLiteral("velor.announcements.fetchedAt.");
    static inline const QString kEventQueueKey = QStringLiteral("velor.announcements.eventQueue");

    // Without preferences every read is empty and every write does nothing.
    explicit AnnouncementsLocalStore(Preferences *defaults);
    virtual ~AnnouncementsLocalStore() = default;
    AnnouncementsLocalStore(const AnnouncementsLocalStore &) = delete;
    AnnouncementsLocalStore &operator=(const AnnouncementsLocalStore &) = delete;

    // Holds the store's lock while it exists.
    class Locked {
    public:
        explicit Locked(AnnouncementsLocalStore &store);
        ~Locked();
        Locked(const Locked &) = delete;
        Locked &operator=(const Locked &) = delete;

    private:
        AnnouncementsLocalStore &m_store;
        std::unique_lock<std::mutex> m_guard;
    };
    [[nodiscard]] Locked lock() { return Locked(*this); }
    [[nodiscard]] bool isLockedByCurrentThread() const { return m_owner.load() == std::this_thread::get_id(); }

    // Caller holds the lock.
    [[nodiscard]] AnnouncementRecords records() const;
    void saveRecords(const AnnouncementRecords &records);
    [[nodiscard]] QList<AnnouncementEvent> eventQueue() const;
    // An empty queue removes the key. False when the queue could not be stored (the preferences'
    // last write failed).
    virtual bool saveEventQueue(const QList<AnnouncementEvent> &events);

    // Locking. Updates the item's record for the event (AnnouncementRules' event rule), trims the
    // records to kMaxRecords sparing `keeping` and the item itself, stamps globalLastPopAt for a
    // "shown" in the app placement of a non-"upgrade" item; returns the new record.
    AnnouncementLocalRecord recordEvent(const QString &eventType, AnnouncementPlacement placement,
                                        const AnnouncementItem &item, const QDateTime &now,
                                        const QSet<QString> &keeping);
    [[nodiscard]] std::optional<QDateTime> globalLastPopAt();
    [[nodiscard]] std::optional<AnnouncementList> cachedList(AnnouncementPlacement placement);
    [[nodiscard]] std::optional<QDateTime> fetchedAt(AnnouncementPlacement placement);
    void saveList(const AnnouncementList &list, AnnouncementPlacement placement, const QDateTime &fetchedAt);
    // Removes the list and fetch time of every placement; records, last pop-up and queue stay.
    void clearCachedLists();

    // The queue followed by the new events; only the newest `limit` stay.
    [[nodiscard]] static QList<AnnouncementEvent> appendingEvents(const QList<AnnouncementEvent> &events,
                                                                  const QList<AnnouncementEvent> &queue, int limit);

private:
    void assertLocked() const;
    [[nodiscard]] std::optional<QDateTime> dateAt(const QString &key) const;

    Preferences *const m_defaults;
    std::mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
};
