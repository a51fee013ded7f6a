#pragma once

#include "history/HistoryRetentionPeriod.h"
#include "history/HistoryStore.h"
#include "history/InteractionLog.h"

#include "platform/time/Scheduler.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class AuthManaging;
class FeedbackSheetPresenting;
class LocalHistoryStore;
class StatsStoring;
class ScreenReaderStatus;
class HistoryPageModel;

// The history page's filter by kind.
enum class HistoryFilter { all, dictate, ask };

namespace HistoryFilters {
[[nodiscard]] QString rawValue(HistoryFilter filter);
[[nodiscard]] std::optional<HistoryFilter> fromRawValue(const QString &raw);
// The kinds the page loads: none for all, [dictate], [ask, variants].
[[nodiscard]] std::optional<QList<InteractionKind>> kinds(HistoryFilter filter);
} // namespace HistoryFilters

// What the page works with; the application shell fills it in.
struct HistoryPageServices {
    AuthManaging *auth = nullptr;
    HistoryStore *store = nullptr;
    LocalHistoryStore *local = nullptr;
    StatsStoring *stats = nullptr;
    // Velor's own copy to the clipboard (the clipboard observer's copyText).
    std::function<void(const QString &)> copyText;
    FeedbackSheetPresenting *feedback = nullptr;
    // While a screen reader runs the rows show their hover controls.
    ScreenReaderStatus *screenReader = nullptr;
};

// The rows of the loaded entries, newest first, one section per day title; a row knows where it
// stands in its day's card. The derived texts of a row are worked out when a view first asks.
class HistoryRowsModel final : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the history page model")

public:
    enum Role {
        LogIdRole = Qt::UserRole + 1,
        SectionRole,
        FirstInSectionRole,
        LastInSectionRole,
        SymbolRole,
        TimeTextRole,
        VerbRole,
        SourceLabelRole,
        FailedRole,
        TextRole,
        LongTextRole,
        InputLineRole,
        ViewResultTitleRole,
        ViewResultSymbolRole,
        CopiedRole,
        RetryingRole,
        CanRetryRole,
        HasRecordingRole,
        CopyEnabledRole,
        MenuEntriesRole,
    };

    explicit HistoryRowsModel(HistoryPageModel &page);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // Builds the rows of `logs` afresh (day groups, positions).
    void rebuild(const QList<InteractionLog> &logs);
    // The rows' page-given state (copied mark, retrying, actions) changed.
    void refreshState();
    [[nodiscard]] const QStringList &sectionTitles() const { return m_titles; }

private:
    struct Row {
        InteractionLog log;
        int section = 0;
        bool first = false;
        bool last = false;
    };
    struct Derived {
        QString symbol, time, verb, sourceLabel, text, inputLine, viewTitle, viewSymbol;
        bool isLong = false;
    };
    const Derived &derived(int row) const;

    HistoryPageModel &m_page;
    QList<Row> m_rows;
    QStringList m_titles;
    mutable QList<std::optional<Derived>> m_derived;
};

// The history page's presentation state and actions over the page model of the history
// (HistoryStore): the filter, the content shown (signed out, loading, failed, the list), the
// header's sync switch and "more" menu, the transient notice and copied mark (1.8 s each, a newer
// one replaces the older), the detail sheet and the feedback hand-off, copy, retry, delete,
// clear-all and the exports. GUI thread.
class HistoryPageModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application makes the history page's model")
    Q_PROPERTY(QString filter READ filterName WRITE setFilterName NOTIFY filterChanged)
    Q_PROPERTY(QString contentState READ contentState NOTIFY contentChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY contentChanged)
    Q_PROPERTY(bool hasEntries READ hasEntries NOTIFY contentChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY contentChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(qint64 copiedLogId READ copiedLogIdForView NOTIFY copiedChanged)
    Q_PROPERTY(QString retention READ retentionName WRITE setRetentionName NOTIFY retentionChanged)
    Q_PROPERTY(bool syncOn READ syncOn WRITE setSyncOn NOTIFY syncOnChanged)
    Q_PROPERTY(bool showsSyncSwitch READ showsSyncSwitch NOTIFY featuresChanged)
    Q_PROPERTY(bool showsExport READ showsExport NOTIFY featuresChanged)
    Q_PROPERTY(bool feedbackEnabled READ feedbackEnabled NOTIFY featuresChanged)
    Q_PROPERTY(QAbstractListModel *rows READ rows CONSTANT)
    Q_PROPERTY(QVariantMap stats READ statsForView NOTIFY statsChanged)
    Q_PROPERTY(QVariantMap usageByDay READ usageForView NOTIFY statsChanged)
    // The days the card's figures count and its heatmap shows (today's included).
    Q_PROPERTY(int statsWindowDays READ statsWindowDays CONSTANT)
    Q_PROPERTY(QVariantMap detail READ detailForView NOTIFY detailChanged)
    Q_PROPERTY(bool detailOpen READ detailOpen NOTIFY detailChanged)
    Q_PROPERTY(bool screenReaderRunning READ screenReaderRunning NOTIFY screenReaderRunningChanged)

public:
    static constexpr std::chrono::milliseconds kNoticeDuration{1800};
    static constexpr std::chrono::milliseconds kFeedbackHandOff{350};

    explicit HistoryPageModel(HistoryPageServices services, QObject *parent = nullptr);
    ~HistoryPageModel() override;

    // --- presentation state ---
    [[nodiscard]] HistoryFilter filter() const { return m_filter; }
    void setFilter(HistoryFilter filter);
    enum class Content { signedOut, loading, failed, list };
    [[nodiscard]] Content content() const;
    // The content area's precedence: signed out, then loading (nothing loaded and no server days
    // yet), then failed (an error and nothing loaded), else the list with the statistics card.
    [[nodiscard]] static Content contentFor(bool signedIn, bool isLoading, bool hasEntries, bool hasServerDays, bool hasError);
    [[nodiscard]] const std::optional<QString> &noticeMessage() const { return m_notice; }
    [[nodiscard]] std::optional<qint64> copiedLogId() const { return m_copiedLogId; }
    [[nodiscard]] HistoryRetentionPeriod retention() const { return m_retention; }
    void setRetention(HistoryRetentionPeriod period);
    [[nodiscard]] bool syncOn() const { return m_syncOn; }
    void setSyncOn(bool on);
    [[nodiscard]] bool showsSyncSwitch() const;
    [[nodiscard]] bool showsExport() const;
    [[nodiscard]] bool feedbackEnabled() const;
    // The export and clear-all items are enabled while entries are loaded.
    [[nodiscard]] bool hasEntries() const;
    [[nodiscard]] bool hasMore() const;
    [[nodiscard]] const std::optional<InteractionLog> &detailLog() const { return m_detail; }
    [[nodiscard]] const std::optional<InteractionLog> &reportLog() const { return m_report; }
    [[nodiscard]] HistoryRowsModel &rowsModel() { return m_rows; }
    // Loads, sync passes, pushes and retries the page started that have not ended yet (tests,
    // diagnostics).
    [[nodiscard]] int runningTasks() const { return m_runningTasks; }

    // --- per-entry facts the rows show ---
    // Retry only a failed dictation with a kept recording.
    [[nodiscard]] static bool canRetry(const InteractionLog &log);
    // The row offers a retry: one that can be retried, whose recording is there.
    [[nodiscard]] bool offersRetry(const InteractionLog &log) const
    {
        return canRetry(log) && recordingPath(log).has_value();
    }
    // The kept recording of an entry made on this machine; none for an entry of another device.
    [[nodiscard]] std::optional<QString> recordingPath(const InteractionLog &log) const;
    [[nodiscard]] bool isRetrying(qint64 id) const;
    // The text a copy puts on the clipboard: looked up for a failed entry, plain text of an
    // answer; empty copies nothing.
    [[nodiscard]] static QString copyTextOf(const InteractionLog &log);

    // --- actions (QML calls them with the entry's id) ---
    Q_INVOKABLE void load();
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void copy(qint64 id);
    Q_INVOKABLE void retry(qint64 id);
    Q_INVOKABLE void deleteEntry(qint64 id);
    // The "清空" action of the confirmation: every stored entry, of every kind.
    Q_INVOKABLE void clearAll();
    Q_INVOKABLE void openDetail(qint64 id);
    Q_INVOKABLE void closeDetail();
    // "复制" of the detail sheet: copies and closes.
    Q_INVOKABLE void copyFromDetail();
    Q_INVOKABLE void reportFromRow(qint64 id);
    // Closes the detail and opens the feedback form for its entry 0.35 s later.
    Q_INVOKABLE void reportFromDetail();
    Q_INVOKABLE void exportText();
    Q_INVOKABLE void saveRecording(qint64 id);
    Q_INVOKABLE void showNotice(const QString &text);

    // --- for QML ---
    [[nodiscard]] QString filterName() const { return HistoryFilters::rawValue(m_filter); }
    void setFilterName(const QString &name);
    [[nodiscard]] QString contentState() const;
    [[nodiscard]] QString errorText() const;
    [[nodiscard]] QString notice() const { return m_notice.value_or(QString()); }
    [[nodiscard]] qint64 copiedLogIdForView() const { return m_copiedLogId.value_or(-1); }
    [[nodiscard]] QString retentionName() const { return HistoryRetention::name(m_retention); }
    void setRetentionName(const QString &name);
    [[nodiscard]] QAbstractListModel *rows() { return &m_rows; }
    [[nodiscard]] QVariantMap statsForView() const;
    [[nodiscard]] QVariantMap usageForView() const;
    [[nodiscard]] static int statsWindowDays();
    [[nodiscard]] QVariantMap detailForView() const;
    [[nodiscard]] bool detailOpen() const { return m_detail.has_value(); }
    [[nodiscard]] bool screenReaderRunning() const;
    // The detail sheet's texts for an entry (title, input section, result).
    [[nodiscard]] static QVariantMap detailOf(const InteractionLog &log);

Q_SIGNALS:
    void filterChanged();
    void contentChanged();
    void noticeChanged();
    void copiedChanged();
    void retentionChanged();
    void syncOnChanged();
    void featuresChanged();
    void statsChanged();
    void detailChanged();
    void screenReaderRunningChanged();
    // The feedback form was opened for an entry (tests, diagnostics).
    void reportOpened(qint64 id);

private:
    [[nodiscard]] std::optional<InteractionLog> find(qint64 id) const;
    [[nodiscard]] bool isFeatureOn(int feature) const;
    void presentReport(const InteractionLog &log);
    void rebuildRows();
    // Starts work nobody awaits, counted in runningTasks().
    void run(QCoro::Task<> task, const char *what);

    HistoryPageServices m_services;
    HistoryFilter m_filter = HistoryFilter::all;
    std::optional<QString> m_notice;
    std::optional<qint64> m_copiedLogId;
    QUuid m_copyToken = QUuid::createUuid();
    QUuid m_noticeMark;
    int m_runningTasks = 0;
    std::optional<InteractionLog> m_detail;
    std::optional<InteractionLog> m_report;
    HistoryRetentionPeriod m_retention;
    bool m_syncOn;
    HistoryRowsModel m_rows;
};
