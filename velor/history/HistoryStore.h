#pragma once

#include "history/HistoryPersistence.h"
#include "history/InteractionKind.h"
#include "history/InteractionLog.h"
#include "network/DailyUsageBucket.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class CancelSource;
class CancelToken;
class BackendClient;
class LocalHistoryStore;
class SessionContextData;
class QJSEngine;
class QQmlEngine;

// One day of usage for the statistics card and the heatmap.
struct HistoryDailyBucket {
    QDate date;
    qint64 total = 0;
    friend bool operator==(const HistoryDailyBucket &, const HistoryDailyBucket &) = default;
};

// What the history page model works with; the application shell fills it in.
struct HistoryStoreServices {
    LocalHistoryStore *local = nullptr;
    // A backend client on the stored session, made afresh for each pass, push and retry.
    std::function<std::shared_ptr<BackendClient>()> backend;
    // This device's identifier, as the server's records name it.
    std::function<QString()> deviceId;
    // The dictionary and persona a retried dictation carries.
    SessionContextData *contextData = nullptr;
};

// The model behind the history page: the entries loaded so far (read from the local history in
// pages of 50), the filter by kind, the loading flags, the entries being retried, and the per-day
// usage (the server's, or counted from the local history). It runs the two-way sync of the history
// with the server's interaction logs (syncWithServer), re-sends failed entries (retry) and writes
// the text export. Reloads its first page whenever the local history changes. GUI thread.
class HistoryStore : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantList logs READ logsForView NOTIFY logsChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY isLoadingMoreChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY hasMoreChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageForView NOTIFY errorMessageChanged)
    Q_PROPERTY(QVariantList retryingIds READ retryingIdsForView NOTIFY retryingIdsChanged)
    Q_PROPERTY(QVariantList serverDaily READ serverDailyForView NOTIFY serverDailyChanged)
    Q_PROPERTY(QVariantMap localDaily READ localDailyForView NOTIFY localDailyChanged)

public:
    static constexpr int kPageSize = 50;
    static constexpr int kListingLimit = 500;
    static constexpr int kDailyUsageDays = 366;

    // The process's page model; without services (configure) it shows nothing and syncs nothing.
    [[nodiscard]] static HistoryStore &shared();
    // QML's HistoryStore is shared() (owned by C++).
    [[nodiscard]] static HistoryStore *create(QQmlEngine *engine, QJSEngine *);

    explicit HistoryStore(HistoryStoreServices services = {}, QObject *parent = nullptr);
    ~HistoryStore() override;
    void configure(HistoryStoreServices services);

    // --- published state ---
    [[nodiscard]] const QList<InteractionLog> &logs() const { return m_logs; }
    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    [[nodiscard]] bool isLoadingMore() const { return m_isLoadingMore; }
    [[nodiscard]] bool hasMore() const { return m_hasMore; }
    [[nodiscard]] const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    [[nodiscard]] const QSet<qint64> &retryingIds() const { return m_retryingIds; }
    [[nodiscard]] const std::optional<QList<DailyUsageBucket>> &serverDaily() const { return m_serverDaily; }
    [[nodiscard]] const std::map<QDate, qint64> &localDaily() const { return m_localDaily; }
    [[nodiscard]] const std::optional<QList<InteractionKind>> &currentKinds() const { return m_currentKinds; }
    [[nodiscard]] bool isSyncing() const { return m_isSyncing; }
    [[nodiscard]] int completedSyncs() const { return m_completedSyncs; }
    // The local count is running.
    [[nodiscard]] bool isCountingLocally() const { return m_localCount != nullptr; }

    // --- paging ---
    // The first page for `kinds` (none or empty: every kind), then a sync pass, then the server's
    // daily usage (kept only while no later refresh or reset came).
    QCoro::Task<> refresh(std::optional<QList<InteractionKind>> kinds = std::nullopt);
    // Reads the first page again: 50 entries, or (without `resetLimit`) as many as are loaded.
    void reloadFirstPage(bool resetLimit);
    // Appends the next page when `after` is the last loaded entry.
    void loadMoreIfNeeded(const std::optional<InteractionLog> &after);
    // Forgets what the page showed (the flags, the retries and the filter stay).
    void reset();

    // --- daily usage ---
    // The server's days when it sent any (all of them, in its order), else the local totals of
    // today and the `days` − 1 days before it, oldest first.
    [[nodiscard]] QList<HistoryDailyBucket> dailyBuckets(int days) const;

    // --- retry ---
    // Sends a failed entry's recording again (or transcribes it again on the device); true when
    // the entry now holds the new text.
    QCoro::Task<bool> retry(InteractionLog log);
    // The duration a retried recording is sent with: Opus packets × 60 ms for a ".opus" file that
    // reads (0 when malformed), else the size / 32; none below 1.
    [[nodiscard]] static std::optional<qint64> recordingDurationMs(const QString &path);

    // --- sync ---
    // One two-way pass: pending deletions up, the server's last 500 records down, reconciled with
    // the local history. Does nothing while cloud sync is inactive or a pass is running; never throws.
    QCoro::Task<> syncWithServer();
    // Only the upload of pending deletions and the pending clear.
    QCoro::Task<> pushPendingDeletions();
    // Looks at whether cloud sync is active now; when it became active after being seen inactive,
    // entries made meanwhile are protected from the server's listing (see the .cpp). Called on a
    // change of the switch, of the account's features, and at every pass.
    void noteCloudSyncState();

    // --- day groups and export ---
    struct DaySection {
        QString title;
        QList<InteractionLog> logs;
        friend bool operator==(const DaySection &, const DaySection &) = default;
    };
    // Newest first (stable), under "今天", "昨天" or the month and day in the interface language;
    // the title is the key, so one month and day of different years share a section.
    [[nodiscard]] static QList<DaySection> groupedByDay(const QList<InteractionLog> &logs);
    // The plain-text document of every stored entry of the current kinds.
    [[nodiscard]] QString exportText(const QDateTime &at);
    // "velor-history-yyyyMMdd-HHmmss.txt" in local time.
    [[nodiscard]] static QString exportFileName(const QDateTime &at);

    // --- for QML ---
    [[nodiscard]] QVariantList logsForView() const;
    [[nodiscard]] QString errorMessageForView() const { return m_errorMessage.value_or(QString()); }
    [[nodiscard]] QVariantList retryingIdsForView() const;
    [[nodiscard]] QVariantList serverDailyForView() const;
    [[nodiscard]] QVariantMap localDailyForView() const;

Q_SIGNALS:
    void logsChanged();
    void isLoadingChanged();
    void isLoadingMoreChanged();
    void hasMoreChanged();
    void errorMessageChanged();
    void retryingIdsChanged();
    void serverDailyChanged();
    void localDailyChanged();
    // A sync pass ended, however far it got (tests, diagnostics).
    void syncFinished();
    // The local count published its totals (tests, diagnostics).
    void localCountFinished();

private:
    [[nodiscard]] bool isCloudSyncActive() const;
    [[nodiscard]] bool stillCurrent(int generation) const;
    QCoro::Task<> runSyncPass();
    // The push of a pass or of pushPendingDeletions(); `generation` is the pass's.
    QCoro::Task<> push(std::shared_ptr<BackendClient> client);
    void startLocalCount();
    void cancelLocalCount();
    struct LocalCount;
    static void postCountStep(std::shared_ptr<LocalCount> count);
    static void countStep(std::shared_ptr<LocalCount> count);
    void countLoaded(QList<InteractionLog> logs, std::optional<QList<InteractionKind>> kinds, CancelToken token);
    QCoro::Task<bool> retryOnServer(InteractionLog log, QString path);
    void setLogs(QList<InteractionLog> logs);
    void setHasMore(bool value);
    void setErrorMessage(std::optional<QString> message);
    void setRetrying(qint64 id, bool retrying);
    void setServerDaily(std::optional<QList<DailyUsageBucket>> daily);
    void setLocalDaily(std::map<QDate, qint64> daily);
    void observeSources();

    HistoryStoreServices m_services;
    QList<InteractionLog> m_logs;
    bool m_isLoading = false;
    bool m_isLoadingMore = false;
    bool m_hasMore = true;
    std::optional<QString> m_errorMessage;
    QSet<qint64> m_retryingIds;
    std::optional<QList<DailyUsageBucket>> m_serverDaily;
    std::optional<QList<InteractionKind>> m_currentKinds;
    std::optional<HistoryPageCursor> m_nextCursor;
    QUuid m_refreshGeneration = QUuid::createUuid();
    bool m_cleanedRecordings = false;
    std::map<QDate, qint64> m_localDaily;
    std::shared_ptr<CancelSource> m_localCount;
    quint64 m_changeObserver = 0;
    QMetaObject::Connection m_switchObservation;
    bool m_isSyncing = false;
    int m_completedSyncs = 0;
    // Whether cloud sync was last seen active; none until it was seen either way.
    std::optional<bool> m_lastSeenActive;
};
