#pragma once

#include "account/AccountDataServices.h"
#include "backend/BackendClient.h"
#include "context/ContextStorageKeys.h"
#include "context/DictionaryEntryEdit.h"
#include "context/DictionarySyncJournal.h"
#include "context/DictionaryTerm.h"
#include "context/KnowledgeDeletionOutbox.h"
#include "context/KnowledgeFile.h"
#include "context/KnowledgeItemStatus.h"
#include "context/ContextRefresh.h"
#include "context/KnowledgeItem.h"
#include "context/Snippet.h"
#include "core/CancelToken.h"
#include "core/SharedTask.h"
#include "sync/PhraseMove.h"
#include "sync/PhraseOutbox.h"
#include "sync/PhraseSyncRunning.h"
#include "sync/UserDataKind.h"
#include "sync/UserDataRevs.h"

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUuid>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>


class Preferences;

// What the context store works with; the application gives the real ones, tests their own.
struct ContextStoreServices {
    Preferences *defaults = nullptr; // the standard preferences
    // The local data container (created on demand); none when there is none.
    std::function<std::optional<QString>()> container;
    // A fresh backend client on the stored session, one per server action.
    std::function<std::shared_ptr<BackendClient>()> makeClient;
    // The stored session's token; none when signed out.
    std::function<std::optional<QString>()> sessionToken;
    // The signed-in account's quota refresh (shared by concurrent callers) and the data revisions
    // the backend last reported for that account.
    std::function<QCoro::Task<>()> refreshQuota;
    std::function<std::optional<UserDataRevs>()> latestUserDataRevs;
    // Builds the one phrase sync engine from the store's adapters.
    PhraseSyncEngineFactory makePhraseEngine;
    // The once-per-process move of legacy preference keys (run before sign-out clears keys).
    std::function<void()> runLegacyDefaultsMigration;
};

// The user's context library on this computer: dictionary words with their origin, phrases and
// knowledge items, kept in the preferences and the local data container, refreshed from the server
// one kind at a time through the refresh coordinator and pushed back through the dictionary
// journal, the phrase outbox and the knowledge deletion outbox. No server request starts without
// the user's data consent; while it is missing, changes wait in the journal and outboxes. GUI
// thread only; work that waits re-checks the sync generation afterwards.
class ContextStore : public QObject, public ContextDataClearing {
    Q_OBJECT
    Q_PROPERTY(QStringList dictionaryEntries READ dictionaryEntries NOTIFY dictionaryChanged)
    Q_PROPERTY(QVariantMap dictionarySources READ dictionarySourcesMap NOTIFY dictionaryChanged)
    Q_PROPERTY(QVariantList snippets READ snippetList NOTIFY snippetsChanged)
    Q_PROPERTY(QVariantList knowledgeItems READ knowledgeList NOTIFY knowledgeChanged)
    Q_PROPERTY(QStringList refreshingKinds READ refreshingKindNames NOTIFY refreshingChanged)
    Q_PROPERTY(QVariantMap pageRefreshCounts READ pageRefreshCountMap NOTIFY refreshingChanged)
    Q_PROPERTY(bool hasLocalContainer READ hasLocalContainer NOTIFY hasLocalContainerChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText WRITE setErrorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(qint64 knowledgeByteTotal READ knowledgeByteTotal NOTIFY knowledgeChanged)
    Q_PROPERTY(QString lastExtractionFailureMessage READ lastExtractionFailureText NOTIFY lastExtractionFailureMessageChanged)

public:
    static inline const QString kDictionaryKey = ContextStorageKeys::dictionary;
    static inline const QString kDictionarySourcesKey = QStringLiteral("velor.dictionary.sources");
    static inline const QString kSnippetsKey = ContextStorageKeys::snippets;
    static inline const QString kServerStateKey = ContextStorageKeys::knowledgeServerState;
    static inline const QString kKnowledgeSeededKey = QStringLiteral("velor.mac.knowledge.seeded");
    static inline const QString kKnowledgeLastSyncedKey = QStringLiteral("velor.mac.knowledge.lastSynced");
    static inline const QString kDictionarySeededKey = QStringLiteral("velor.mac.dict.seeded");
    static inline const QString kConsentKey = QStringLiteral("velor.mac.dataConsentAccepted");
    static constexpr int kKnowledgeLimit = 20;

    explicit ContextStore(ContextStoreServices services, QObject *parent = nullptr);
    ~ContextStore() override;

    // --- Published state ---------------------------------------------------------------------------
    [[nodiscard]] const QStringList &dictionaryEntries() const { return m_dictionaryEntries; }
    [[nodiscard]] const QMap<QString, QString> &dictionarySources() const { return m_dictionarySources; }
    [[nodiscard]] const QList<Snippet> &snippets() const { return m_snippets; }
    [[nodiscard]] const QList<KnowledgeItem> &knowledgeItems() const { return m_knowledgeItems; }
    [[nodiscard]] const std::set<UserDataKind> &refreshingKinds() const { return m_refreshingKinds; }
    [[nodiscard]] const std::map<UserDataKind, int> &pageRefreshCounts() const { return m_pageRefreshCounts; }
    [[nodiscard]] bool hasLocalContainer() const { return m_hasLocalContainer; }
    [[nodiscard]] const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    void setErrorMessage(std::optional<QString> message);
    [[nodiscard]] const QMap<QString, KnowledgeItemStatus> &knowledgeStates() const { return m_knowledgeStates; }
    [[nodiscard]] const QSet<QUuid> &knowledgeTogglingIDs() const { return m_knowledgeTogglingIDs; }
    void setKnowledgeToggling(const QUuid &id, bool toggling);
    [[nodiscard]] bool localStateIsTrustworthy() const { return m_localStateIsTrustworthy; }
    [[nodiscard]] QUuid syncGeneration() const { return m_syncGeneration; }

    // --- Queries -----------------------------------------------------------------------------------
    [[nodiscard]] bool isRefreshing(UserDataKind kind) const;
    [[nodiscard]] bool hasLocalContent(UserDataKind kind) const;
    [[nodiscard]] KnowledgeItemStatus knowledgeStatus(const QUuid &item) const;
    // Kinds with local changes the server has not accepted: a journal entry, an outbox operation,
    // a queued knowledge deletion.
    [[nodiscard]] std::set<UserDataKind> kindsWithPendingChanges() const;
    [[nodiscard]] bool hasDataConsent() const;

    // --- Server refresh and page refresh -------------------------------------------------------------
    QCoro::Task<bool> refreshDictionaryFromServer(std::optional<qint64> revision, bool force);
    QCoro::Task<bool> refreshPhrasesFromServer(std::optional<qint64> revision);
    QCoro::Task<bool> refreshKnowledgeFromServer(std::optional<qint64> revision, bool force);
    QCoro::Task<> refreshPage(UserDataKind kind);
    void finishPageRefresh(UserDataKind kind, const QUuid &generation);

    // --- Lifecycle ---------------------------------------------------------------------------------
    void resetSyncState();
    // Sign-out: the word list, its origins, the phrases, kb.json and kb-images go, then the reset.
    void clearLocalData() override;
    void runLegacyDefaultsMigration() override;

    // --- Dictionary ----------------------------------------------------------------------------------
    void reloadDictionary();
    [[nodiscard]] QList<DictionaryTerm> dictionaryTerms() const;
    int addDictionaryTerms(const QString &pasted);
    DictionaryEntryEdit::Outcome editDictionaryTerm(const DictionaryEntryEdit::Target &target, const QString &text);
    void removeDictionaryEntries(const QSet<QString> &words);
    void persistDictionary();
    // The undo of a learned word.
    void removeDictionaryTerm(const QString &word);
    // The refresh after dictation learning: now, and again after a 5-s pause.
    void scheduleLearnedTermsRefresh();
    // Sends the journal one mutation at a time, after every push started before; true when the
    // journal was emptied in the current push generation.
    QCoro::Task<bool> pushPendingDictionaryMutations();
    QCoro::Task<bool> syncDictionary(std::shared_ptr<BackendClient> client, CancelToken cancel = {});
    // The learned-terms refresh in flight (tests wait for it).
    [[nodiscard]] SharedTask<void> learningRefreshTask() const { return m_learningRefreshTask; }

    // --- Phrases -------------------------------------------------------------------------------------
    void reloadSnippets();
    [[nodiscard]] std::optional<Snippet> snippet(const QString &name, const std::optional<QUuid> &excluding = std::nullopt) const;
    bool addSnippet(const QString &name, const QString &body);
    bool updateSnippet(const QUuid &id, const QString &name, const QString &body);
    void deleteSnippet(const QUuid &id);
    void moveSnippet(const QUuid &id, const PhraseMove &move);
    void persistSnippets();
    // Restarts the 2-s wait after which the phrase engine runs (with consent).
    void schedulePhraseSync();
    [[nodiscard]] PhraseSyncRunning &phraseSyncEngine();
    [[nodiscard]] PhraseSyncAdapters phraseSyncAdapters();
    void writePhraseItems(const QList<PhraseItem> &items);
    [[nodiscard]] QList<PhraseItem> readPhraseItems() const;
    QCoro::Task<bool> runPhraseSync();
    // The debounced run in flight (tests wait for it).
    [[nodiscard]] SharedTask<void> phraseSyncTask() const { return m_phraseSyncTask; }

    // --- Knowledge -----------------------------------------------------------------------------------
    void reloadKnowledge();
    void insertKnowledgeItem(const KnowledgeItem &item);
    void persistKnowledge(bool offerToServer);
    void applyExtraction(const BackendClient::KnowledgeExtraction &result, const QUuid &id);
    [[nodiscard]] bool knowledgeHasLocalChanges() const;
    // Sends `items` and every pending deletion; acknowledges what it sent. Throws the backend's
    // error, or CancelledError when the store was reset meanwhile.
    QCoro::Task<> pushKnowledge(QList<KnowledgeItem> items, std::shared_ptr<BackendClient> client);
    QCoro::Task<bool> syncKnowledge(std::shared_ptr<BackendClient> client);
    [[nodiscard]] static QList<KnowledgeItem> syncableKnowledge(const QList<KnowledgeItem> &items);
    [[nodiscard]] static QList<KnowledgeItem> seedKnowledgeMerge(const QList<KnowledgeItem> &local,
                                                                    const QList<KnowledgeItem> &server);
    [[nodiscard]] static QList<KnowledgeItem> knowledgeListToStore(const QList<KnowledgeItem> &local,
                                                                      const QList<KnowledgeItem> &synced);
    [[nodiscard]] KnowledgeFile::Load loadKnowledgeFile() const { return KnowledgeFile::load(container()); }
    [[nodiscard]] KnowledgeDeletionOutbox &knowledgeDeletionOutbox() { return m_knowledgeDeletions; }
    // Every background work started by saves and insertions that is still running (tests wait for
    // them).
    [[nodiscard]] SharedTask<void> lastBackgroundTask() const { return m_lastBackgroundTask; }

    // --- Knowledge edits -----------------------------------------------------------------------------
    // The three additions return true when an item was added; on false the reason is in
    // errorMessage (none for blank input).
    Q_INVOKABLE bool addTextKnowledge(const QString &title, const QString &text);
    Q_INVOKABLE bool addURLKnowledge(const QString &title, const QString &link);
    // Reads the file on a worker thread (a large PDF never holds the window up).
    QCoro::Task<bool> importKnowledgeFile(QString path);
    void renameKnowledgeItem(const QUuid &id, const QString &title);
    void deleteKnowledgeItem(const QUuid &id);
    // The sum of the items' byte counts (absent or below 1 adds nothing).
    [[nodiscard]] qint64 knowledgeByteTotal() const;
    // Switches the item on the server, showing the new state at once; none on success or when
    // nothing was done (an image item, a switch of the item already in flight), else the text to
    // show. A failed switch restores the state it had.
    QCoro::Task<std::optional<QString>> setKnowledgeEnabled(bool enabled, QUuid id);
    // The item's summary, asked of the server when it needs one; none when there is none.
    QCoro::Task<std::optional<QString>> summarizeKnowledgeItem(QUuid id);
    // Asks the server to fetch a web item's page again, then refreshes the knowledge list; none on
    // success, else the text to show.
    QCoro::Task<std::optional<QString>> refetchKnowledgeItem(QUuid id);
    // Web items whose summary request failed in this run (not asked again until the next run).
    [[nodiscard]] const QSet<QUuid> &failedURLFillIds() const { return m_failedURLFillIds; }
    // Lets the next summary request of this web item go to the server again (a retry).
    void forgetFailedURLFill(const QUuid &id) { m_failedURLFillIds.remove(id); }
    [[nodiscard]] const std::optional<QString> &lastExtractionFailureMessage() const { return m_lastExtractionFailureMessage; }

    // --- Storage helpers -----------------------------------------------------------------------------
    static void saveDictionary(const QStringList &entries, Preferences &defaults);
    static void saveSnippets(const QList<Snippet> &snippets, Preferences &defaults);
    [[nodiscard]] static QMap<QString, QString> filterSources(const QMap<QString, QString> &sources, const QStringList &keeping);
    [[nodiscard]] DictionarySyncJournal &dictionaryJournal() { return m_journal; }

Q_SIGNALS:
    void dictionaryChanged();
    void snippetsChanged();
    void knowledgeChanged();
    void refreshingChanged();
    void hasLocalContainerChanged();
    void errorMessageChanged();
    void lastExtractionFailureMessageChanged();

private:
    [[nodiscard]] QVariantMap dictionarySourcesMap() const;
    [[nodiscard]] QVariantList snippetList() const;
    [[nodiscard]] QVariantList knowledgeList() const;
    [[nodiscard]] QStringList refreshingKindNames() const;
    [[nodiscard]] QVariantMap pageRefreshCountMap() const;
    [[nodiscard]] QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    void setErrorMessageText(const QString &text) { setErrorMessage(text.isEmpty() ? std::nullopt : std::optional(text)); }
    [[nodiscard]] QString lastExtractionFailureText() const { return m_lastExtractionFailureMessage.value_or(QString()); }

    [[nodiscard]] std::optional<QString> container() const;
    [[nodiscard]] std::optional<QString> accountKey() const;
    [[nodiscard]] QStringList storedDictionary() const;
    // Writes the word list after a push or a refresh rewrote it, and shows it at once, so the next
    // local save compares against what the server sent and never turns its words into deletions.
    void storeDictionaryAndReload(const QStringList &entries);
    void onRunningChange(UserDataKind kind, bool running);
    // Reads one kind's saved state again and publishes it.
    void reloadKind(UserDataKind kind);
    // The server refresh of one kind through the coordinator (not forced); false for other kinds.
    QCoro::Task<bool> refreshKindFromServer(UserDataKind kind, std::optional<qint64> revision);
    void setKnowledgeItems(QList<KnowledgeItem> items);
    void setHasLocalContainer(bool has);
    void track(QCoro::Task<> task, const char *what);
    static QCoro::Task<> pushChain(QPointer<ContextStore> self, SharedTask<void> previous, qint64 generation,
                                   std::shared_ptr<bool> flag);
    static QCoro::Task<> learningRefresh(QPointer<ContextStore> self, qint64 generation, CancelToken cancel);
    static QCoro::Task<> debouncedPhraseSync(QPointer<ContextStore> self, CancelToken cancel);
    static QCoro::Task<> pushKnowledgeInBackground(QPointer<ContextStore> self, QList<KnowledgeItem> items);
    static QCoro::Task<> autoSummary(QPointer<ContextStore> self, KnowledgeItem item);
    void startAutoSummary(const KnowledgeItem &item);
    // The add operations' check: false, with its message, when there is no local data container.
    bool checkLocalContainer();
    // The item's place in the list, -1 when it is not there.
    [[nodiscard]] qsizetype knowledgeIndex(const QUuid &id) const;
    [[nodiscard]] std::optional<KnowledgeItem> knowledgeItem(const QUuid &id) const;
    void publishKnowledgeStates();
    void setLastExtractionFailureMessage(std::optional<QString> message);

    ContextStoreServices m_services;
    Preferences &m_defaults;

    QStringList m_dictionaryEntries;
    QMap<QString, QString> m_dictionarySources;
    QList<Snippet> m_snippets;
    QList<KnowledgeItem> m_knowledgeItems;
    bool m_localStateIsTrustworthy = true;
    std::set<UserDataKind> m_refreshingKinds;
    std::map<UserDataKind, int> m_pageRefreshCounts;
    bool m_hasLocalContainer = true;
    std::optional<QString> m_errorMessage;
    QMap<QString, KnowledgeItemStatus> m_knowledgeStates;
    QSet<QUuid> m_knowledgeTogglingIDs;
    std::optional<QString> m_lastExtractionFailureMessage;
    QSet<QUuid> m_failedURLFillIds;

    QUuid m_syncGeneration = QUuid::createUuid();
    DictionarySyncJournal m_journal;
    KnowledgeDeletionOutbox m_knowledgeDeletions;
    PhraseOutboxStore m_phraseOutbox;
    ContextRefresh m_refresh;
    qint64 m_dictionaryPushGeneration = 0;
    SharedTask<void> m_dictionaryPushTail;
    std::unique_ptr<CancelSource> m_learningCancel;
    SharedTask<void> m_learningRefreshTask;
    std::unique_ptr<CancelSource> m_phraseSyncCancel;
    SharedTask<void> m_phraseSyncTask;
    std::shared_ptr<PhraseSyncRunning> m_phraseEngine;
    SharedTask<void> m_lastBackgroundTask;
};
