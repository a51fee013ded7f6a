#pragma once

#include "account/AccountDataServices.h"
#include "history/HistoryPersistence.h"
#include "history/HistoryRetentionPeriod.h"
#include "history/HistorySyncLedger.h"
#include "history/InteractionKind.h"
#include "history/InteractionLog.h"
#include "history/LocalHistoryStoring.h"
#include "remoteconfig/Entitlements.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QSet>

#include <functional>
#include <memory>
#include <vector>

class RoundKeeping;
struct ServerInteractionLog;

// The local history of voice rounds: the entry list in memory (held once, newest first), written
// through its persistence into history.sqlite in the local data container, with retention, the cap
// on entries from the server, kept recordings for retries and the bookkeeping of history sync; the
// voice rounds' own keeping is RoundKeeping's. Every change posts kHistoryDidChange on the default
// notification center. GUI thread only, and it never waits there for the disk: the database's
// reads of the whole history and its writes run on the history writer's thread, the recordings'
// copies on worker threads. The whole list is there once read() is done (the voice road never
// needs it: a round's line goes into the database as it is); what changes the list before then
// (a delete, a retention change, a sync) is done as soon as it is read.
class LocalHistoryStore final : public LocalHistoryStoring, public HistorySyncResetting {
public:
    static constexpr int kMaxItems = 5000;
    static inline const QString kLegacyFilename = QStringLiteral("history.json");
    static inline const QString kDatabaseFilename = QStringLiteral("history.sqlite");
    static inline const QString kRecordingsDirName = QStringLiteral("retry-audio");
    static inline const QString kHistoryDidChange = QStringLiteral("velor.mac.historyDidChange");
    // Posted once each time an unreadable history.sqlite was set aside and a new one begun;
    // userInfo "recovered": the rows brought over from it.
    static inline const QString kHistoryDatabaseSetAside = QStringLiteral("velor.mac.historyDatabaseSetAside");
    static inline const QString kSyncSwitchKey = QStringLiteral("velor.history.sync");
    static inline const QString kSyncLedgerKey = QStringLiteral("velor.history.sync.ledger");

    using ContainerProvider = std::function<std::optional<QString>()>;
    using EntitlementsProvider = std::function<std::optional<Entitlements>()>;

    // `container` answers the local data container (none when there is none); by default the
    // application's own. Touches no file.
    explicit LocalHistoryStore(ContainerProvider container = {});
    ~LocalHistoryStore() override;

    // The account configuration that decides whether history sync may run (none: signed out).
    void setEntitlementsProvider(EntitlementsProvider provider) { m_entitlements = std::move(provider); }

    // --- recording rounds ---
    using Round = LocalHistoryStoring::Round;
    void appendLog(const Round &round) override;
    // Copies a finished recording into the recordings folder on a worker thread; the stored file
    // name, or none (retention off, no container, copy failed).
    QCoro::Task<std::optional<QString>> stashRecording(QString path) override;
    void deleteRecording(const std::optional<QString> &name);
    using RoundKind = LocalHistoryStoring::RoundKind;
    QCoro::Task<RoundStart> beginRound(RoundKind kind, QString recordingPath) override;
    [[nodiscard]] std::optional<QString> begunRecordingName(const QString &recordingPath) const override;
    bool endRound(const QString &recordingPath) override;
    void keepRoundsAtQuit(const std::optional<QString> &recordingInProgress, RoundKind kind) override;
    void noteCaptureKind(const QString &capturePath, RoundKind kind) override;
    void noteCaptureCancelled(const QString &capturePath, bool cancelled) override;
    void forgetCapture(const QString &capturePath) override;
    // The start-up sweep's hand for a capture file an earlier run left (killed while recording or
    // before its round was stored): copied into the recordings folder of `container` under the
    // name its round keeps it by, unless it is there already; the next load makes it a failed
    // line of its round's kind. A capture the user had cancelled is not kept. False when it could
    // not be copied (the caller leaves it for another start).
    [[nodiscard]] static bool rescueCapture(const QString &path, const std::optional<QString> &container);
    // Every write asked for so far has reached the database or failed. Blocks: for tests and
    // tools that read the file through another connection, never for the program's GUI thread
    // (at quit the store waits within its bound).
    void waitForWrites();

    // --- record operations ---
    // The first read of the stored history (on the writer's thread; again while one failed, the
    // database held by another process, say, with what was recorded since kept): done once the
    // list is there, read or not. What earlier runs left half-done is settled in it.
    QCoro::Task<> read();
    // The list as it is now, newest first: empty before the first read is done.
    [[nodiscard]] QList<InteractionLog> allLogs() const;
    struct Page {
        QList<InteractionLog> logs;
        std::optional<HistoryPageCursor> next;
    };
    [[nodiscard]] Page loadPage(const std::optional<HistoryPageCursor> &before, int limit,
                                const std::optional<QList<InteractionKind>> &kinds);
    // These change the list once it is read (at once when it is), without waiting for the disk.
    void removeLog(qint64 id);
    void clearAll();
    void markRetrySucceeded(qint64 id, const QString &outputText, const std::optional<QString> &requestId);

    // --- retention ---
    [[nodiscard]] static HistoryRetentionPeriod retentionPeriod();
    [[nodiscard]] bool retentionOff() const override { return retentionPeriod() == HistoryRetentionPeriod::off; }
    void setRetention(HistoryRetentionPeriod period) override;
    [[nodiscard]] static QList<InteractionLog> retained(const QList<InteractionLog> &logs, qint64 nowMs);
    [[nodiscard]] static QList<InteractionLog> capSyncedEntries(const QList<InteractionLog> &logs);
    QCoro::Task<QList<qint64>> entryCreationTimesMs() override;

    // --- sync bookkeeping ---
    [[nodiscard]] static HistorySyncLedger loadSyncLedger();
    static void saveSyncLedger(const HistorySyncLedger &ledger);
    [[nodiscard]] static bool isSyncEnabled();
    [[nodiscard]] bool isCloudSyncActive() const;
    // isCloudSyncActive() when it can be told: false with the switch off; with it on, none while
    // the account's features are not known (signed out, not fetched yet).
    [[nodiscard]] std::optional<bool> knownCloudSyncState() const;
    void removePendingDelete(const QString &requestId);
    [[nodiscard]] int syncGeneration() const { return m_syncGeneration; }
    void resetSyncLedger(double protectBeforeMs) override;
    void incrementSyncGeneration() override { ++m_syncGeneration; }

    // --- recordings ---
    // The worker of stashRecording(): "rec-<UUID>.opus" (an .opus source as is, else its Opus
    // encoding) or "rec-<UUID>.wav" (the raw bytes: when it does not encode, or `raw` was asked
    // for, at quit and at start-up, where encoding a long recording would hold them up); none when
    // nothing was written. A capture file ("velor-<UUID>.wav") keeps its UUID, so that its round
    // finds it again after a restart.
    enum class CopyForm { encoded, raw };
    [[nodiscard]] static std::optional<QString> copyRecording(const QString &source, const QString &folder,
                                                              CopyForm form = CopyForm::encoded);
    // The Opus name copyRecording() gives `source`.
    [[nodiscard]] static QString recordingName(const QString &source);
    [[nodiscard]] std::optional<QString> recordingPath(const std::optional<QString> &name) const;
    void cleanStaleRecordings();

    // --- server reconciliation ---
    [[nodiscard]] static bool isCoveredByClear(const InteractionLog &log, double cutoffSeconds, const HistorySyncLedger &ledger);
    void applyServerClear(double atMs);
    [[nodiscard]] QList<HistorySyncLocalEntry> syncEntries();
    void removeLogs(const QSet<QString> &requestIds);
    void fillBlankFields(const QList<ServerInteractionLog> &serverLogs);
    void insertServerLogs(const QList<ServerInteractionLog> &serverLogs, const QString &currentDeviceId);

    // --- state ---
    [[nodiscard]] bool isLoaded() const { return m_loaded.has_value(); }
    // Whether the list was read whole from a database with nothing left to import or undecoded
    // (false before the first read is done).
    [[nodiscard]] bool isClean() const;
    // Whether the database lacks changes of the list, once the writes under way are done: asked
    // of the writer, answered when it got there.
    QCoro::Task<bool> hasUnpersistedChanges();
    // The save routine of every change outside the voice road: the complete new list, once the
    // list is read; the writes go to the writer without waiting, and `done` says whether all of
    // it reached the file.
    void persist(QList<InteractionLog> logs, HistoryRowDatabase::Sync sync = HistoryRowDatabase::Sync::synced,
                 std::function<void(bool saved)> done = {});

private:
    friend class RoundKeeping;
    using Sync = HistoryRowDatabase::Sync;
    struct Loaded {
        QList<InteractionLog> items; // newest first, times in milliseconds
        bool clean = false;
        bool legacyImported = false;
        bool timesToRewrite = false; // rows hold a time in seconds that the list holds in milliseconds
    };
    // What the line path needs to know of the whole list, kept as the list changes instead of
    // walking it for every line.
    struct Facts {
        double oldestMs = 0;        // the oldest creation time (or lower)
        qsizetype irregular = 0;    // entries whose row is not as the list holds them (or more)
        qsizetype synced = 0;       // entries from the server (or more)
        qint64 largestId = 0;       // the largest id (or higher)
    };
    HistoryPersistence &persistence();
    // `step` runs once the list is there: now when it is (after a failed first read too, on what
    // it holds: the read asked for again merges into it), else when the first read is done.
    void afterRead(std::function<void()> step);
    // Asks for the first read, or after a failed one for another, unless one is under way.
    void readIfNeeded();
    // The read's outcome: the list (the first one), or the stored entries followed by what was
    // recorded since it failed under fresh ids; then what earlier runs left half-done is settled
    // and the steps waiting for the list run.
    void takeRead(HistoryPersistence::Loaded stored, bool again);
    [[nodiscard]] std::optional<QString> container() const;
    // An id above every id in the list and in the table.
    [[nodiscard]] qint64 nextId();
    const Facts &facts();
    void noteFacts(const InteractionLog &entry);
    // The list changed as a whole (the facts are worked out again when needed).
    void listReplaced();
    // The list in memory becomes `logs` (newest first, in milliseconds).
    void takeList(QList<InteractionLog> logs, bool clean, bool legacyImported);
    // Whether an entry must leave by retention or the cap, so that adding one goes through the
    // whole list.
    [[nodiscard]] bool pruneDue();
    // Saves the whole list as it is now, without waiting (the outcome comes later).
    void persistLater(Sync sync = Sync::synced);
    bool appendInPlace(const InteractionLog &entry);
    // Where `entry` goes in the list, newest first (ahead of any of the same time).
    [[nodiscard]] qsizetype placeOf(const InteractionLog &entry) const;
    // appendLog() without the begun rounds, on the read list: the entry gets its id here; that id.
    qint64 addEntry(InteractionLog entry);
    // The one way a round's line reaches history, whether the list was read or not: in the list
    // when it is (a new line, id 0, gets its id there), and as its row in the database, without
    // waiting; `done` says whether the row reached the file.
    void writeLine(const HistoryPersistence::RowRef &row, InteractionLog &line, Sync sync,
                   std::function<void(bool stored)> done);
    // A round's line into the list: a new one (`fresh`) at its place, else where its id is.
    void putLine(const InteractionLog &line, bool fresh);
    void removeLine(const HistoryPersistence::RowRef &row, qint64 id);
    // Entries that must leave by retention or the cap, after a round settled (without waiting).
    void pruneIfDue();
    // The changes that wait for the list, and what they do once it is read.
    void removeLogNow(qint64 id);
    void clearAllNow();
    void markRetrySucceededNow(qint64 id, const QString &outputText, const std::optional<QString> &requestId);
    void pruneByRetentionNow();
    void cleanStaleRecordingsNow();
    void applyServerClearNow(double atMs);
    void removeLogsNow(const QSet<QString> &requestIds);
    void fillBlankFieldsNow(const QList<ServerInteractionLog> &serverLogs);
    void insertServerLogsNow(const QList<ServerInteractionLog> &serverLogs, const QString &currentDeviceId);
    void deleteRecordings(const QStringList &names);
    // The recordings of the entries of `all` that `kept` does not hold.
    [[nodiscard]] static QStringList recordingsLeaving(const QList<InteractionLog> &all, const QList<InteractionLog> &kept);
    void postDidChange();
    [[nodiscard]] std::optional<QString> recordingsFolder() const;
    // At quit: the writes asked for get what is left of the quit's bound for them (started by
    // the first wait of the quit); false when they were not done by then.
    [[nodiscard]] bool waitForWritesAtQuit();

    ContainerProvider m_container;
    EntitlementsProvider m_entitlements;
    std::unique_ptr<HistoryPersistence> m_persistence;
    std::unique_ptr<RoundKeeping> m_rounds;
    std::optional<Loaded> m_loaded;
    bool m_reading = false; // a read is under way
    std::vector<std::function<void()>> m_afterRead; // the steps that wait for it
    // The quit's bound for the writes, from the first wait for them at quit.
    std::optional<QDeadlineTimer> m_quitWrites;
    bool m_hasUnpersistedChanges = false;
    bool m_closing = false;
    int m_syncGeneration = 0;
    std::optional<Facts> m_facts;
    // New rows asked for before the list was there, whose ids the writer chooses: ids given out
    // here stay above them.
    qint64 m_unlistedRows = 0;
    // What a coroutine of this one holds to learn, after a wait, whether it is still there.
    std::shared_ptr<char> m_life = std::make_shared<char>();
};
