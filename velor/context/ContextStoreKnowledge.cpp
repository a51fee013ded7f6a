/*
 * Keeps the knowledge list in step between memory, kb.json and the server. A local change goes
 * through setKnowledgeItems and persistKnowledge, which writes the file and, while the local state
 * is marked trustworthy, may push in the background. syncKnowledge sends local changes first, then
 * fetches the server's list and stores it unless the file or the deletion outbox changed
 * meanwhile. The copy of the last synced list shows what is still unsent, and the seeded flag
 * separates the first merge from later syncs.
 */
#include "context/ContextStore.h"

#include "backend/BackendError.h"
#include "core/Async.h"
#include "core/Json.h"
#include "core/Text.h"
#include "core/VelorError.h"

#include "platform/preferences/Preferences.h"

#include <algorithm>

namespace {

// None stands for absent as well as undecodable data; callers treat it as different from whatever
// list they compare it with.
std::optional<QList<KnowledgeItem>> decodeItems(const std::optional<QByteArray> &data)
{
    return data ? KnowledgeFile::decode(*data) : std::nullopt;
}

QList<KnowledgeItem> itemsOf(const KnowledgeFile::Load &load) { return load.items; }

} // namespace


void ContextStore::setKnowledgeItems(QList<KnowledgeItem> items)
{
    m_knowledgeItems = std::move(items);
    Q_EMIT knowledgeChanged();
}

// Without a container the published list is emptied and the trust flag drops, so that this
// emptiness is not pushed. An unreadable kb.json drops the flag too. A good load does not raise it
// again; syncKnowledge does, after storing the server's list.
void ContextStore::reloadKnowledge()
{
    const std::optional<QString> folder = container();
    setHasLocalContainer(bool(folder));
    if (!folder) {
        setKnowledgeItems({});
        m_localStateIsTrustworthy = false;
        return;
    }
    const KnowledgeFile::Load load = KnowledgeFile::load(folder);
    if (load.state == KnowledgeFile::Load::State::unreadable)
        m_localStateIsTrustworthy = false;
    m_knowledgeStates = KnowledgeItemStatus::loadAll(&m_defaults, kServerStateKey);
    setKnowledgeItems(itemsOf(load));
}

// The limit counts syncable items and keeps the front of the list: of 25 such items the first 20
// remain.
QList<KnowledgeItem> ContextStore::syncableKnowledge(const QList<KnowledgeItem> &items)
{
    QList<KnowledgeItem> syncable;
    for (const KnowledgeItem &item : items) {
        if (item.isSyncable())
            syncable.append(item);
    }
    if (syncable.size() > kKnowledgeLimit)
        syncable.resize(kKnowledgeLimit);
    return syncable;
}

// Local items come first and win when both sides have the same id. With 15 local and 10 server
// items sharing 3 ids, 7 server items are new, 5 of them fit, and the merge stops at 20.
QList<KnowledgeItem> ContextStore::seedKnowledgeMerge(const QList<KnowledgeItem> &local,
                                                            const QList<KnowledgeItem> &server)
{
    QList<KnowledgeItem> merged;
    QSet<QUuid> taken;
    for (const QList<KnowledgeItem> &source : {syncableKnowledge(local), syncableKnowledge(server)}) {
        for (const KnowledgeItem &item : source) {
            if (merged.size() >= kKnowledgeLimit)
                return merged;
            if (taken.contains(item.id))
                continue;
            taken.insert(item.id);
            merged.append(item);
        }
    }
    return merged;
}

// Image items are taken from the local list, so storing a server answer does not lose them. They
// follow the synced items and do not count against the limit: 20 synced items and 2 images make
// 22.
QList<KnowledgeItem> ContextStore::knowledgeListToStore(const QList<KnowledgeItem> &local,
                                                              const QList<KnowledgeItem> &synced)
{
    QList<KnowledgeItem> list = syncableKnowledge(synced);
    for (const KnowledgeItem &item : local) {
        if (item.kind == KnowledgeItem::Kind::fileImage)
            list.append(item);
    }
    return list;
}

void ContextStore::insertKnowledgeItem(const KnowledgeItem &item)
{
    const KnowledgeItem added = item.truncatedForStorage();
    QList<KnowledgeItem> items = m_knowledgeItems;
    items.prepend(added);
    QList<KnowledgeItem> affected{added};
    if (items.size() > kKnowledgeLimit) {
        for (qsizetype i = kKnowledgeLimit; i < items.size(); ++i) {
            KnowledgeFile::removeFiles(container(), items[i]);
            // Items pushed out count as affected too: a new image that displaces a syncable text
            // changes the synced list, so it has to be offered.
            affected.append(items[i]);
        }
        items.resize(kKnowledgeLimit);
    }
    setKnowledgeItems(items);
    const bool offer = std::any_of(affected.begin(), affected.end(), [](const KnowledgeItem &i) { return i.isSyncable(); });
    persistKnowledge(offer);
    startAutoSummary(added);
}

void ContextStore::persistKnowledge(bool offerToServer)
{
    const std::optional<QString> folder = container();
    if (!folder)
        return;
    // The file is written either way. While the flag is down the push is withheld, because the
    // list may have started from a file that could not be read.
    const bool push = offerToServer && m_localStateIsTrustworthy;
    KnowledgeFile::write(folder, m_knowledgeItems);
    if (push)
        track(pushKnowledgeInBackground(QPointer<ContextStore>(this), syncableKnowledge(m_knowledgeItems)),
              "knowledge push");
}

// Failures other than the item limit pass silently. The last-synced copy is left alone here, so
// syncKnowledge still sees a difference and sends the list again.
QCoro::Task<> ContextStore::pushKnowledgeInBackground(QPointer<ContextStore> self, QList<KnowledgeItem> items)
{
    // Without consent the list stays in kb.json and the deletions in their outbox until a sync.
    if (!self || !self->hasDataConsent())
        co_return;
    std::shared_ptr<BackendClient> client = self->m_services.makeClient();
    try {
        co_await self->pushKnowledge(std::move(items), client);
    } catch (const BackendError &error) {
        if (error.kind() == BackendError::Kind::knowledgeLimit && self)
            self->setErrorMessage(error.message());
    } catch (...) {
    }
}

// Acknowledges exactly the deletions read before the request, so one queued while it ran stays
// pending. Throwing after a reset skips that acknowledgement and stops the caller from recording
// the list as synced.
QCoro::Task<> ContextStore::pushKnowledge(QList<KnowledgeItem> items, std::shared_ptr<BackendClient> client)
{
    QPointer<ContextStore> self(this);
    const QUuid generation = m_syncGeneration;
    const QMap<QString, QString> sent = m_knowledgeDeletions.pending();
    QStringList deletedIds = sent.keys();
    std::sort(deletedIds.begin(), deletedIds.end());
    co_await client->putKnowledge(std::move(items), deletedIds);
    if (!self || self->m_syncGeneration != generation)
        throw CancelledError();
    m_knowledgeDeletions.acknowledge(sent);
}

// A pending deletion counts even when kb.json is unreadable or the first sync is not done.
// Differences in the list count only with a readable file and a finished first sync.
bool ContextStore::knowledgeHasLocalChanges() const
{
    const KnowledgeFile::Load load = loadKnowledgeFile();
    if (!m_knowledgeDeletions.pending().isEmpty())
        return true;
    if (load.state == KnowledgeFile::Load::State::unreadable)
        return false;
    if (!m_defaults.boolValue(kKnowledgeSeededKey).value_or(false))
        return false;
    const auto lastSynced = decodeItems(m_defaults.dataValue(kKnowledgeLastSyncedKey));
    return !lastSynced || syncableKnowledge(load.items) != *lastSynced;
}

QCoro::Task<bool> ContextStore::syncKnowledge(std::shared_ptr<BackendClient> client)
{
    QPointer<ContextStore> self(this);
    const QUuid generation = m_syncGeneration;
    // A run that finds nothing changed writes nothing: encoding 20 long texts (and forcing kb.json
    // to disk) costs far more than comparing them with what is already stored.
    const auto storeLastSynced = [this](const QList<KnowledgeItem> &items) {
        const QList<KnowledgeItem> syncable = syncableKnowledge(items);
        if (decodeItems(m_defaults.dataValue(kKnowledgeLastSyncedKey)) != syncable)
            m_defaults.setValue(kKnowledgeLastSyncedKey, PreferenceValue(KnowledgeFile::encode(syncable)));
    };
    const auto storeList = [this](const KnowledgeFile::Load &current, const QList<KnowledgeItem> &items) {
        if (current.state != KnowledgeFile::Load::State::loaded || current.items != items)
            KnowledgeFile::write(container(), items);
    };

    const KnowledgeFile::Load first = loadKnowledgeFile();
    const QList<KnowledgeItem> syncable = syncableKnowledge(first.items);
    // An unreadable file gives no list to compare, so nothing is sent and the fetched list
    // replaces the file below.
    if (first.state != KnowledgeFile::Load::State::unreadable) {
        bool push = false;
        if (!m_knowledgeDeletions.pending().isEmpty()) {
            push = true;
        } else if (m_defaults.boolValue(kKnowledgeSeededKey).value_or(false)) {
            const auto lastSynced = decodeItems(m_defaults.dataValue(kKnowledgeLastSyncedKey));
            push = !lastSynced || *lastSynced != syncable;
        }
        if (push) {
            try {
                co_await pushKnowledge(syncable, client);
            } catch (...) {
                co_return false;
            }
            if (!self)
                co_return false;
            // Records the list that was sent, not the file as it is now, so an edit made during
            // the request still shows as unsent.
            storeLastSynced(syncable);
        }
    }

    // Taken after the push, which may itself change the outbox. If either snapshot no longer
    // matches after the fetch, the answer may predate a local change, so the sync returns false
    // and leaves the list alone.
    const std::optional<QString> outboxBefore = m_knowledgeDeletions.generation();
    const QList<KnowledgeItem> localBefore = loadKnowledgeFile().items;
    BackendClient::KnowledgeList fetched;
    try {
        fetched = co_await client->fetchKnowledge();
    } catch (...) {
        co_return false;
    }
    if (!self || m_syncGeneration != generation)
        co_return false;

    // An answer without item states leaves the stored ones alone; an empty list of items carries
    // an empty map, which replaces them.
    if (fetched.statuses) {
        QMap<QString, KnowledgeItemStatus> states = *fetched.statuses;
        const QMap<QString, KnowledgeItemStatus> stored = KnowledgeItemStatus::loadAll(&m_defaults, kServerStateKey);
        // While an item's switch is in flight its stored state wins, or the lack of one, because
        // the fetched state may predate the switch.
        for (const QUuid &id : std::as_const(m_knowledgeTogglingIDs)) {
            const QString key = id.toString(QUuid::WithoutBraces).toLower();
            if (stored.contains(key))
                states.insert(key, stored.value(key));
            else
                states.remove(key);
        }
        KnowledgeItemStatus::saveAll(states, &m_defaults, kServerStateKey);
    }

    if (m_knowledgeDeletions.generation() != outboxBefore)
        co_return false;
    if (loadKnowledgeFile().items != localBefore)
        co_return false;

    // Deletions can still be pending here, for instance when an unreadable file kept the push from
    // running; without this filter the fetched list would bring those items back.
    const QMap<QString, QString> deleted = m_knowledgeDeletions.pending();
    QList<KnowledgeItem> server;
    for (const KnowledgeItem &item : fetched.items) {
        if (!deleted.contains(item.idText()))
            server.append(item);
    }
    const KnowledgeFile::Load current = loadKnowledgeFile();
    const QList<KnowledgeItem> &local = current.items;

    if (m_defaults.boolValue(kKnowledgeSeededKey).value_or(false)) {
        storeList(current, knowledgeListToStore(local, server));
        m_localStateIsTrustworthy = true;
        storeLastSynced(server);
        co_return true;
    }

    // The merge is stored locally before it is pushed. If the push fails or a deletion is queued
    // meanwhile, the seeded flag stays unset and the next sync merges again; matching by id keeps
    // that from adding duplicates.
    const QList<KnowledgeItem> merged = seedKnowledgeMerge(local, server);
    storeList(current, knowledgeListToStore(local, merged));
    m_localStateIsTrustworthy = true;
    try {
        co_await pushKnowledge(syncableKnowledge(merged), client);
    } catch (...) {
        co_return false;
    }
    if (!self || m_knowledgeDeletions.generation() != outboxBefore)
        co_return false;
    storeLastSynced(merged);
    m_defaults.setValue(kKnowledgeSeededKey, true);
    co_return true;
}

void ContextStore::applyExtraction(const BackendClient::KnowledgeExtraction &result, const QUuid &id)
{
    // By index: iterators taken from a shared list may point into different copies of it.
    const qsizetype index = knowledgeIndex(id);
    // The item may have been removed while the request ran; the result is then dropped.
    if (index < 0)
        return;
    KnowledgeItem item = m_knowledgeItems.at(index);
    if (result.extractedText) {
        item.extractedText = result.extractedText;
        // The fallback is the UTF-8 length, not the character count: 词典 has 2 characters and
        // counts as 6 bytes.
        item.extractedByteCount = result.extractedByteCount.value_or(result.extractedText->toUtf8().size());
    }
    // Only a placeholder title gives way to the server's, so a title the user typed stays.
    if (item.hasPlaceholderTitle() && result.title && !Text::isBlank(*result.title))
        item.title = Text::trimmed(*result.title);
    item.summary = result.summary;
    QList<KnowledgeItem> items = m_knowledgeItems;
    items[index] = item;
    setKnowledgeItems(items);
    persistKnowledge(item.isSyncable());
}

void ContextStore::startAutoSummary(const KnowledgeItem &item)
{
    if (!item.needsSummary())
        return;
    track(autoSummary(QPointer<ContextStore>(this), item), "knowledge summary");
}

QCoro::Task<> ContextStore::autoSummary(QPointer<ContextStore> self, KnowledgeItem item)
{
    if (!self || !self->hasDataConsent())
        co_return;
    const bool urlFill = item.needsURLFill();
    std::shared_ptr<BackendClient> client = self->m_services.makeClient();
    BackendClient::KnowledgeExtraction result;
    try {
        // The request carries either the text or the link, not both, and a placeholder title goes
        // out as an empty string.
        result = co_await client->summarizeKnowledge(item.hasPlaceholderTitle() ? QString() : item.title,
                                                     urlFill ? std::nullopt : item.extractedText,
                                                     urlFill ? item.url : std::nullopt);
    } catch (...) {
        co_return;
    }
    // A blank summary discards the whole result, including any extracted text and title.
    if (self && !Text::isBlank(result.summary))
        self->applyExtraction(result, item.id);
}
