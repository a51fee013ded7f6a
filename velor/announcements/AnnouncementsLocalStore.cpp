/*
 * Reads and writes the announcement state in the preferences, JSON for structured values and
 * seconds for times, under one mutex. The record and queue accessors only assert that the calling
 * thread holds the lock, so a caller can read, change and write back as one step. recordEvent does
 * just that: it takes the lock, loads the records, updates one, trims the rest and saves. List and
 * time operations take the lock for themselves. The owner id kept beside the mutex is what lets
 * the assertion tell which thread holds it.
 */
#include "announcements/AnnouncementsLocalStore.h"

#include "announcements/AnnouncementRules.h"

#include "platform/preferences/Preferences.h"

#include <cmath>

AnnouncementsLocalStore::AnnouncementsLocalStore(Preferences *defaults)
    : m_defaults(defaults)
{
}

// The guard is a member, so the mutex is already held when the body stores the owner id.
AnnouncementsLocalStore::Locked::Locked(AnnouncementsLocalStore &store)
    : m_store(store), m_guard(store.m_mutex)
{
    m_store.m_owner.store(std::this_thread::get_id());
}

AnnouncementsLocalStore::Locked::~Locked()
{
    // The body runs before m_guard is destroyed, so the owner is cleared while the mutex is still
    // held. Clearing it after the unlock could erase the id of the next thread to take the lock.
    m_store.m_owner.store(std::thread::id());
}

void AnnouncementsLocalStore::assertLocked() const
{
    Q_ASSERT_X(isLockedByCurrentThread(), "AnnouncementsLocalStore", "the caller must hold the store's lock");
}

AnnouncementRecords AnnouncementsLocalStore::records() const
{
    assertLocked();
    if (!m_defaults)
        return {};
    const auto data = m_defaults->dataValue(kRecordsKey);
    if (!data)
        return {};
    // Data that cannot be read counts as no records, so the next save replaces it.
    return AnnouncementJson::readRecords(*data).value_or(AnnouncementRecords());
}

void AnnouncementsLocalStore::saveRecords(const AnnouncementRecords &records)
{
    assertLocked();
    if (m_defaults)
        m_defaults->setValue(kRecordsKey, AnnouncementJson::writeRecords(records));
}

QList<AnnouncementEvent> AnnouncementsLocalStore::eventQueue() const
{
    assertLocked();
    if (!m_defaults)
        return {};
    const auto data = m_defaults->dataValue(kEventQueueKey);
    if (!data)
        return {};
    return AnnouncementJson::readEvents(*data).value_or(QList<AnnouncementEvent>());
}

bool AnnouncementsLocalStore::saveEventQueue(const QList<AnnouncementEvent> &events)
{
    assertLocked();
    if (!m_defaults)
        return false;
    if (events.isEmpty())
        m_defaults->remove(kEventQueueKey);
    else
        m_defaults->setValue(kEventQueueKey, AnnouncementJson::writeEvents(events));
    // Events not yet sent exist nowhere else: written at once, and refused while writes fail.
    return m_defaults->flush();
}

AnnouncementLocalRecord AnnouncementsLocalStore::recordEvent(const QString &eventType, AnnouncementPlacement placement,
                                                             const AnnouncementItem &item, const QDateTime &now,
                                                             const QSet<QString> &keeping)
{
    // Held from the load to the save; otherwise two threads recording at once could each write
    // back a map without the other's change.
    const Locked held(*this);
    AnnouncementRecords all = records();
    const auto existing = all.find(item.id);
    const AnnouncementLocalRecord record = updatedAnnouncementRecord(
        existing == all.end() ? std::nullopt : std::optional(existing->second), eventType, placement, item, now);
    all[item.id] = record;
    // With 300 records stored, a new id makes 301 and one entry goes. Entries are dropped in the
    // map's iteration order, not by age, and if too few may be dropped the map stays above the
    // limit.
    if (all.size() > size_t(kMaxRecords)) {
        size_t excess = all.size() - size_t(kMaxRecords);
        for (auto it = all.begin(); it != all.end() && excess > 0;) {
            if (it->first == item.id || keeping.contains(it->first)) {
                ++it;
                continue;
            }
            it = all.erase(it);
            --excess;
        }
    }
    saveRecords(all);
    // Pop-ups with the "upgrade" trigger leave the time alone, so they do not count as the last
    // pop-up.
    if (m_defaults && eventType == AnnouncementEventType::shown && placement == AnnouncementPlacement::app
        && item.trigger.type != QLatin1String("upgrade"))
        m_defaults->setValue(kGlobalLastPopAtKey, double(now.toMSecsSinceEpoch()) / 1000.0);
    return record;
}

std::optional<QDateTime> AnnouncementsLocalStore::dateAt(const QString &key) const
{
    if (!m_defaults)
        return std::nullopt;
    const auto seconds = m_defaults->numberValue(key);
    // Infinity and NaN have no meaningful integer value for the rounding below, so they read as no
    // time.
    if (!seconds || !std::isfinite(*seconds))
        return std::nullopt;
    // Undoes the division by 1000 done when saving: 1.5 gives 1500 ms. Rounding keeps a product
    // just under a whole millisecond from losing one.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(*seconds * 1000.0)), Qt::UTC);
}

std::optional<QDateTime> AnnouncementsLocalStore::globalLastPopAt()
{
    const Locked held(*this);
    return dateAt(kGlobalLastPopAtKey);
}

std::optional<AnnouncementList> AnnouncementsLocalStore::cachedList(AnnouncementPlacement placement)
{
    const Locked held(*this);
    if (!m_defaults)
        return std::nullopt;
    const auto data = m_defaults->dataValue(kListKeyPrefix + AnnouncementPlacements::text(placement));
    if (!data)
        return std::nullopt;
    return AnnouncementJson::readList(*data);
}

std::optional<QDateTime> AnnouncementsLocalStore::fetchedAt(AnnouncementPlacement placement)
{
    const Locked held(*this);
    return dateAt(kFetchedAtKeyPrefix + AnnouncementPlacements::text(placement));
}

void AnnouncementsLocalStore::saveList(const AnnouncementList &list, AnnouncementPlacement placement,
                                       const QDateTime &fetchedAt)
{
    const Locked held(*this);
    if (!m_defaults)
        return;
    const QString name = AnnouncementPlacements::text(placement);
    // List and time are written under one hold of the lock, so no locking reader gets in between
    // them.
    m_defaults->setValue(kListKeyPrefix + name, AnnouncementJson::writeList(list));
    m_defaults->setValue(kFetchedAtKeyPrefix + name, double(fetchedAt.toMSecsSinceEpoch()) / 1000.0);
}

void AnnouncementsLocalStore::clearCachedLists()
{
    const Locked held(*this);
    if (!m_defaults)
        return;
    for (const AnnouncementPlacement placement : AnnouncementPlacements::all) {
        const QString name = AnnouncementPlacements::text(placement);
        m_defaults->remove(kListKeyPrefix + name);
        m_defaults->remove(kFetchedAtKeyPrefix + name);
    }
}

QList<AnnouncementEvent> AnnouncementsLocalStore::appendingEvents(const QList<AnnouncementEvent> &events,
                                                                  const QList<AnnouncementEvent> &queue, int limit)
{
    // With 199 queued events, 3 new ones and a limit of 200, the first 2 of 202 are removed. A
    // negative limit removes nothing; 0 empties the result.
    QList<AnnouncementEvent> result = queue + events;
    if (limit >= 0 && result.size() > limit)
        result.remove(0, result.size() - limit);
    return result;
}
