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
    // encoding) or "rec-<UUID>.wav" (the raw bytes); none when nothing was written.
    [[nodiscard]] static std::optional<QString> copyRecording(const QString &source, const QString &folder);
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
    void persist(QList<InteractionLog> logs);

private:
    struct Loaded {
        QList<InteractionLog> items;
        bool clean = false;
    };
    HistoryPersistence &persistence();
    // The first read, once.
    void loadOnce();
    // The first read, or after a failed one, another read merged with what was recorded since.
    void ensureLoaded();
    // The stored entries followed by `recorded` under fresh ids; none while the read fails.
    [[nodiscard]] std::optional<Loaded> readAgainKeeping(const QList<InteractionLog> &recorded);
    [[nodiscard]] std::optional<QString> container() const;
    [[nodiscard]] qint64 nextId(const QList<InteractionLog> &logs) const;
    bool appendInPlace(const InteractionLog &entry);
    void deleteRecordings(const QStringList &names);
    void postDidChange();

    ContainerProvider m_container;
    EntitlementsProvider m_entitlements;
    std::unique_ptr<HistoryPersistence> m_persistence;
    std::optional<Loaded> m_loaded;
    bool m_hasUnpersistedChanges = false;
    int m_syncGeneration = 0;
    mutable std::optional<QList<InteractionLog>> m_sortedCache; // allLogs(), until the list changes
};
