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
#include <QFuture>
#include <QHash>
#include <QSet>

#include <functional>
#include <memory>

struct ServerInteractionLog;

// The local history of voice rounds: the entry list in memory, written through its persistence
// into history.sqlite in the local data container, with retention, the cap on entries from the
// server, kept recordings for retries and the bookkeeping of history sync. Every change posts
// kHistoryDidChange on the default notification center. GUI thread only; the one exception is the
// copy behind stashRecording(), which runs on a worker thread and touches no state.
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
    // What a line says of a round that an ended run left unsettled: a retry is promised only where
    // the page offers one (a dictation that keeps its recording).
    [[nodiscard]] static QString interruptedText(const InteractionLog &line);

    // --- record operations ---
    [[nodiscard]] QList<InteractionLog> allLogs();
    struct Page {
        QList<InteractionLog> logs;
        std::optional<HistoryPageCursor> next;
    };
    [[nodiscard]] Page loadPage(const std::optional<HistoryPageCursor> &before, int limit,
                                const std::optional<QList<InteractionKind>> &kinds);
    std::optional<InteractionLog> removeLog(qint64 id);
    void clearAll();
    void markRetrySucceeded(qint64 id, const QString &outputText, const std::optional<QString> &requestId);

    // --- retention ---
    [[nodiscard]] static HistoryRetentionPeriod retentionPeriod();
    [[nodiscard]] bool retentionOff() const override { return retentionPeriod() == HistoryRetentionPeriod::off; }
    void setRetention(HistoryRetentionPeriod period) override;
    [[nodiscard]] static QList<InteractionLog> retained(const QList<InteractionLog> &logs, qint64 nowMs);
    [[nodiscard]] static QList<InteractionLog> capSyncedEntries(const QList<InteractionLog> &logs);
    [[nodiscard]] QList<qint64> entryCreationTimesMs() const override;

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
    [[nodiscard]] bool isClean();
    [[nodiscard]] bool hasUnpersistedChanges() const { return m_hasUnpersistedChanges; }
    // The save routine of every change: the complete new list.
    void persist(QList<InteractionLog> logs, HistoryRowDatabase::Sync sync = HistoryRowDatabase::Sync::synced);

private:
    struct Loaded {
        QList<InteractionLog> items;
        bool clean = false;
        bool legacyImported = false;
    };
    // What the line path needs to know of the whole list, kept as the list changes instead of
    // walking it for every line.
    struct Facts {
        double oldestMs = 0;        // the oldest creation time (or lower)
        qsizetype irregular = 0;    // entries whose time is in seconds or no number (or more)
        qsizetype synced = 0;       // entries from the server (or more)
        qint64 largestId = 0;       // the largest id (or higher)
    };
    // A round from beginRound() to endRound(), by its recording's path.
    struct BegunRound {
        qint64 id = 0;
        RoundKind kind;
        InteractionLog line;                       // its line as written (for a store not read yet)
        QString name;                              // what its recording is kept as (its line names it)
        QFuture<std::optional<QString>> copying;   // while the copy is being made
        bool copied = false;                       // the recording is there as `name`
        bool settled = false;                      // the round's outcome took the line's place
        bool ended = false;                        // endRound() came while the copy was under way or failed
    };
    HistoryPersistence &persistence();
    // The first read, once.
    void loadOnce();
    // The first read, or after a failed one, another read merged with what was recorded since;
    // then what earlier runs left half-done is settled.
    void ensureLoaded();
    void readIfNeeded();
    // The stored entries followed by `recorded` under fresh ids; none while the read fails.
    [[nodiscard]] std::optional<Loaded> readAgainKeeping(const QList<InteractionLog> &recorded);
    [[nodiscard]] std::optional<QString> container() const;
    // An id above every id in the list and in the table.
    [[nodiscard]] qint64 nextId();
    const Facts &facts();
    void noteFacts(const InteractionLog &entry);
    // The list changed as a whole (the facts are worked out again when needed).
    void listReplaced();
    // Whether an entry must leave by retention or the cap, so that adding one goes through the
    // whole list.
    [[nodiscard]] bool pruneDue();
    bool appendInPlace(const InteractionLog &entry, HistoryRowDatabase::Sync sync);
    // appendLog() without the begun rounds: the entry gets its id here; that id.
    qint64 addEntry(InteractionLog entry);
    // A begun round's line, written without waiting for the disk and without pruning (that is
    // left to its outcome): the line as written, its id set.
    InteractionLog addLine(InteractionLog entry);
    // Changes the begun round's line and writes it: in the list, or straight into the database
    // while the history was not read. False when the line is gone.
    bool updateLine(BegunRound &begun, const std::function<void(InteractionLog &)> &change,
                    HistoryRowDatabase::Sync sync = HistoryRowDatabase::Sync::synced);
    // Replaces the fields of the begun round's line by the round's; false when the line is gone.
    bool settleLine(BegunRound &begun, const Round &round);
    // Entries that must leave by retention or the cap, after a round settled.
    void pruneIfDue();
    void deleteRecordings(const QStringList &names);
    // The mark a begun round's recording carries in the recordings folder until the round has
    // its outcome: a recording no line names comes back as a failed line only with it (a round
    // that settled and lost its line, the history file set aside, does not).
    static void markUnsettled(const QString &folder, const QString &name, const RoundKind &kind);
    void clearUnsettled(const std::optional<QString> &name);
    void postDidChange();
    [[nodiscard]] std::optional<QString> recordingsFolder() const;
    // Copies begun rounds' recordings that could not be copied before (the disk was full, say), as
    // they were recorded; a recording copied now whose round is over is removed where it was.
    void copyPendingRecordings();

    // The copy of a begun round's recording is done (`copied`: what it is kept as).
    void finishCopy(const QString &recordingPath, qint64 id, const std::optional<QString> &copied);
    // The round's line names its recording `name` from now on.
    void nameRecording(BegunRound &begun, const QString &name);
    // What earlier runs left half-done, once after the first read: their lines still in progress
    // fail, and recordings no line names become failed lines. Saved when anything changed.
    void settleEarlierRuns();
    // Notes whether what was just written reached the disk; the trouble to tell, the first time.
    std::optional<QString> noteStorage(bool stored);

    ContainerProvider m_container;
    EntitlementsProvider m_entitlements;
    std::unique_ptr<HistoryPersistence> m_persistence;
    std::optional<Loaded> m_loaded;
    bool m_hasUnpersistedChanges = false;
    bool m_settledEarlierRuns = false;
    bool m_troubleTold = false;
    QHash<QString, BegunRound> m_begun;
    int m_syncGeneration = 0;
    mutable std::optional<QList<InteractionLog>> m_sortedCache; // allLogs(), until the list changes
    std::optional<Facts> m_facts;
};
