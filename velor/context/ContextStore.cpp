/*
 * Holds the dictionary, snippet and knowledge lists for the interface and refreshes them from the
 * server. A page refresh goes through refreshKindFromServer() to one method per kind, which
 * requires the user's consent and hands its sync to m_refresh. The start and end of each flight
 * come back through onRunningChange(), and the end reloads the kind. Pending local changes sit in
 * the journal, the phrase outbox and the deletion list, which share one preferences object.
 * resetSyncState() ends the current generation, so that page refreshes begun before it leave the
 * new counts alone.
 */
#include "context/ContextStore.h"

#include "core/Async.h"
#include "core/Text.h"
#include "network/SessionKeychain.h"
#include "sync/UserDataUseCheck.h"

#include "platform/preferences/Preferences.h"
#include "platform/time/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

ContextStore::ContextStore(ContextStoreServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_defaults(*m_services.defaults),
      m_journal(m_defaults), m_knowledgeDeletions(m_defaults), m_phraseOutbox(&m_defaults),
      m_refresh(30.0, [this](UserDataKind kind, bool running) { onRunningChange(kind, running); })
{
    m_knowledgeStates = KnowledgeItemStatus::loadAll(&m_defaults, kServerStateKey);
}

ContextStore::~ContextStore()
{
    // Flights in m_refresh aren't cancelled here: their waiters notice the end by its alive flag,
    // and refreshPage() by its QPointer.
    if (m_learningCancel)
        m_learningCancel->cancel();
    if (m_phraseSyncCancel)
        m_phraseSyncCancel->cancel();
}

// --- Published state ---------------------------------------------------------------------------------

void ContextStore::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}

void ContextStore::setKnowledgeToggling(const QUuid &id, bool toggling)
{
    if (toggling)
        m_knowledgeTogglingIDs.insert(id);
    else
        m_knowledgeTogglingIDs.remove(id);
    Q_EMIT knowledgeChanged();
}

void ContextStore::setHasLocalContainer(bool has)
{
    if (m_hasLocalContainer == has)
        return;
    m_hasLocalContainer = has;
    Q_EMIT hasLocalContainerChanged();
}

QVariantMap ContextStore::dictionarySourcesMap() const
{
    QVariantMap map;
    for (auto it = m_dictionarySources.begin(); it != m_dictionarySources.end(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

QVariantList ContextStore::snippetList() const
{
    QVariantList list;
    for (const Snippet &snippet : m_snippets)
        list.append(QVariantMap{{QStringLiteral("id"), snippet.id.toString(QUuid::WithoutBraces).toUpper()},
                                {QStringLiteral("name"), snippet.name},
                                {QStringLiteral("body"), snippet.body}});
    return list;
}

QVariantList ContextStore::knowledgeList() const
{
    QVariantList list;
    for (const KnowledgeItem &item : m_knowledgeItems)
        list.append(QVariantMap{{QStringLiteral("id"), item.idText()},
                                {QStringLiteral("kind"), KnowledgeItem::rawValue(item.kind)},
                                {QStringLiteral("title"), item.title},
                                {QStringLiteral("summary"), item.summary.value_or(QString())}});
    return list;
}

QStringList ContextStore::refreshingKindNames() const
{
    QStringList names;
    for (const UserDataKind kind : m_refreshingKinds)
        names.append(UserDataKinds::rawValue(kind));
    return names;
}

QVariantMap ContextStore::pageRefreshCountMap() const
{
    QVariantMap map;
    for (const auto &[kind, count] : m_pageRefreshCounts)
        map.insert(UserDataKinds::rawValue(kind), count);
    return map;
}

// --- Queries -------------------------------------------------------------------------------------------

bool ContextStore::isRefreshing(UserDataKind kind) const
{
    // A page refresh counts from its start, when it may still be waiting for the quota and no
    // flight exists, so both sources are needed. A finished one can leave an entry of 0, hence the
    // test on the count.
    const auto count = m_pageRefreshCounts.find(kind);
    return m_refreshingKinds.contains(kind) || (count != m_pageRefreshCounts.end() && count->second > 0);
}

bool ContextStore::hasLocalContent(UserDataKind kind) const
{
    switch (kind) {
    case UserDataKind::dictionary:
        return !m_dictionaryEntries.isEmpty();
    case UserDataKind::phrases:
        return !m_snippets.isEmpty();
    case UserDataKind::knowledge:
        return !m_knowledgeItems.isEmpty();
    default:
        return false;
    }
}

KnowledgeItemStatus ContextStore::knowledgeStatus(const QUuid &item) const
{
    // The states are looked up by the lower-case id without braces, whereas snippetList() gives
    // its ids in upper case. An id with no state yields a default status.
    return m_knowledgeStates.value(item.toString(QUuid::WithoutBraces).toLower());
}

std::set<UserDataKind> ContextStore::kindsWithPendingChanges() const
{
    std::set<UserDataKind> kinds;
    if (!m_journal.load().isEmpty())
        kinds.insert(UserDataKind::dictionary);
    if (m_phraseOutbox.load().hasPendingChanges())
        kinds.insert(UserDataKind::phrases);
    if (!m_knowledgeDeletions.pending().isEmpty())
        kinds.insert(UserDataKind::knowledge);
    return kinds;
}

bool ContextStore::hasDataConsent() const { return m_defaults.boolValue(kConsentKey).value_or(false); }

std::optional<QString> ContextStore::container() const
{
    return m_services.container ? m_services.container() : std::nullopt;
}

std::optional<QString> ContextStore::accountKey() const
{
    // Without a session token there is no account key, and m_refresh then answers false without
    // starting a flight.
    const std::optional<QString> token = m_services.sessionToken ? m_services.sessionToken() : std::nullopt;
    if (!token)
        return std::nullopt;
    return SessionKeychain::accountKey(*token);
}

void ContextStore::track(QCoro::Task<> task, const char *what)
{
    // The lambda takes the task and label as parameters because these are kept in the coroutine
    // frame, while captures would die with the temporary lambda. The label is only a pointer, so
    // it must outlive the work, as a string literal does.
    SharedTask<void> work = SharedTask<void>::launch([](QCoro::Task<> work, const char *label) -> QCoro::Task<> {
        try {
            co_await std::move(work);
        } catch (...) {
            Async::detail::logFailure(label, std::current_exception());
        }
    }(std::move(task), what));
    // The handle covers the work still running from before as well (an addition starts a push and
    // a summary at once); the works themselves run side by side.
    const SharedTask<void> previous = m_lastBackgroundTask;
    // Two handles are joined only while both works are running. If the new work finished at once
    // and the old one still runs, the old handle stays; otherwise the new one replaces it.
    if (!previous.isValid() || previous.isDone() || work.isDone()) {
        m_lastBackgroundTask = work.isDone() && previous.isValid() && !previous.isDone() ? previous : work;
        return;
    }
    m_lastBackgroundTask = SharedTask<void>::launch([](SharedTask<void> first, SharedTask<void> second) -> QCoro::Task<> {
        co_await first.completion();
        co_await second.completion();
    }(previous, work));
}

// --- Server refresh --------------------------------------------------------------------------------------

void ContextStore::onRunningChange(UserDataKind kind, bool running)
{
    if (running)
        m_refreshingKinds.insert(kind);
    else
        m_refreshingKinds.erase(kind);
    Q_EMIT refreshingChanged();
    // The callback doesn't carry the outcome, so failed and dropped flights reload the kind too.
    if (!running)
        reloadKind(kind);
}

void ContextStore::reloadKind(UserDataKind kind)
{
    switch (kind) {
    case UserDataKind::knowledge:
        reloadKnowledge();
        break;
    case UserDataKind::phrases:
        reloadSnippets();
        break;
    case UserDataKind::dictionary:
        reloadDictionary();
        break;
    default:
        break;
    }
}

QCoro::Task<bool> ContextStore::refreshKindFromServer(UserDataKind kind, std::optional<qint64> revision)
{
    switch (kind) {
    case UserDataKind::dictionary:
        return refreshDictionaryFromServer(revision, false);
    case UserDataKind::phrases:
        return refreshPhrasesFromServer(revision);
    case UserDataKind::knowledge:
        return refreshKnowledgeFromServer(revision, false);
    default:
        // This method only passes on tasks and is no coroutine itself, so other kinds need a small
        // one that ends with false.
        return []() -> QCoro::Task<bool> { co_return false; }();
    }
}

QCoro::Task<bool> ContextStore::refreshDictionaryFromServer(std::optional<qint64> revision, bool force)
{
    if (!hasDataConsent())
        co_return false;
    // The operation holds a share of the client, which keeps it alive during the sync. Entries in
    // the journal lead to a sync even when the known revision was already refreshed.
    std::shared_ptr<BackendClient> client = m_services.makeClient();
    co_return co_await m_refresh.refresh(
        UserDataKind::dictionary, accountKey(), revision, force, [this] { return !m_journal.load().isEmpty(); },
        [this, client](CancelToken cancel) { return syncDictionary(client, cancel); });
}

QCoro::Task<bool> ContextStore::refreshPhrasesFromServer(std::optional<qint64> revision)
{
    if (!hasDataConsent())
        co_return false;
    co_return co_await m_refresh.refresh(
        UserDataKind::phrases, accountKey(), revision, false, [this] { return m_phraseOutbox.load().hasPendingChanges(); },
        [this](CancelToken) { return runPhraseSync(); });
}

QCoro::Task<bool> ContextStore::refreshKnowledgeFromServer(std::optional<qint64> revision, bool force)
{
    if (!hasDataConsent())
        co_return false;
    std::shared_ptr<BackendClient> client = m_services.makeClient();
    co_return co_await m_refresh.refresh(
        UserDataKind::knowledge, accountKey(), revision, force, [this] { return knowledgeHasLocalChanges(); },
        [this, client](CancelToken) { return syncKnowledge(client); });
}

QCoro::Task<> ContextStore::refreshPage(UserDataKind kind)
{
    setErrorMessage(std::nullopt);
    // Local content is reloaded first and needs no consent; only the server part below does.
    reloadKind(kind);
    if (!hasDataConsent())
        co_return;
    // The store can be destroyed during either wait, so `self` is checked before a member is
    // touched again. The generation covers the other case: the store lives on, but a reset has
    // dropped the count raised here.
    QPointer<ContextStore> self(this);
    const QUuid generation = m_syncGeneration;
    ++m_pageRefreshCounts[kind];
    Q_EMIT refreshingChanged();
    if (shouldCheckUserDataOnUse(Clock::shared().nowMs(), m_defaults) && m_services.refreshQuota)
        co_await m_services.refreshQuota();
    if (!self)
        co_return;
    if (m_syncGeneration == generation) {
        // A kind without a listed revision is passed on with none. Unless m_refresh knows one from
        // an earlier call, a success then stays fresh for the 30 seconds set in the constructor.
        std::optional<qint64> revision;
        if (const auto revs = m_services.latestUserDataRevs ? m_services.latestUserDataRevs() : std::nullopt) {
            if (const auto it = revs->values.find(kind); it != revs->values.end())
                revision = it->second;
        }
        co_await refreshKindFromServer(kind, revision);
        if (!self)
            co_return;
    }
    finishPageRefresh(kind, generation);
}

void ContextStore::finishPageRefresh(UserDataKind kind, const QUuid &generation)
{
    // A reset has already emptied the counts, so lowering one now could hide a refresh begun after
    // it.
    if (generation != m_syncGeneration)
        return;
    const auto it = m_pageRefreshCounts.find(kind);
    // Two overlapping refreshes of a kind count 2, then 1, then 0, so the first to end doesn't
    // clear the running state. A missing entry is read as 1 and becomes 0.
    const int count = it == m_pageRefreshCounts.end() ? 1 : it->second;
    m_pageRefreshCounts[kind] = std::max(0, count - 1);
    Q_EMIT refreshingChanged();
}

// --- Lifecycle ---------------------------------------------------------------------------------------------

void ContextStore::resetSyncState()
{
    if (m_learningCancel)
        m_learningCancel->cancel();
    m_learningCancel.reset();
    ++m_dictionaryPushGeneration;
    m_dictionaryPushTail = {};
    m_journal.save({});
    // The generation must change before m_refresh.reset() releases its waiters: a refreshPage()
    // that resumes then has to find its own generation over.
    m_syncGeneration = QUuid::createUuid();
    // Each dropped flight calls onRunningChange(kind, false), which reloads its kind. The lists
    // are therefore emptied after this call, or a reload could fill them again.
    m_refresh.reset();
    m_refreshingKinds.clear();
    m_pageRefreshCounts.clear();
    m_knowledgeDeletions.clear();
    if (m_phraseSyncCancel)
        m_phraseSyncCancel->cancel();
    m_phraseSyncCancel.reset();
    m_defaults.remove(PhraseOutboxStore::kKey);
    // Only the lists in memory are emptied here; the stored dictionary, its sources and the
    // snippets are removed by clearLocalData().
    m_dictionaryEntries.clear();
    m_dictionarySources.clear();
    m_snippets.clear();
    m_knowledgeItems.clear();
    m_defaults.remove(kServerStateKey);
    m_knowledgeStates.clear();
    setErrorMessage(std::nullopt);
    // These signals wait until all the lists are empty, so a listener that reads several of them
    // doesn't see old and new mixed.
    Q_EMIT refreshingChanged();
    Q_EMIT dictionaryChanged();
    Q_EMIT snippetsChanged();
    Q_EMIT knowledgeChanged();
}

void ContextStore::runLegacyDefaultsMigration()
{
    if (m_services.runLegacyDefaultsMigration)
        m_services.runLegacyDefaultsMigration();
}

void ContextStore::clearLocalData()
{
    // The stored lists and files go before resetSyncState(), since the reloads it sets off for
    // dropped flights could otherwise bring them back.
    m_defaults.remove(kDictionaryKey);
    m_defaults.remove(kDictionarySourcesKey);
    m_defaults.remove(kSnippetsKey);
    if (const std::optional<QString> folder = container(); folder && QFileInfo(*folder).isDir()) {
        QFile::remove(QDir(*folder).filePath(KnowledgeFile::kFilename));
        QDir(QDir(*folder).filePath(KnowledgeFile::kImagesFolder)).removeRecursively();
    }
    resetSyncState();
    // The flush comes last so that it also covers the keys resetSyncState() removes.
    m_defaults.flush();
}
