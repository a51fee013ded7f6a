#include "history/MacHistoryPageModel.h"

#include "account/MacAuthManaging.h"
#include "answer/AnswerMarkdown.h"
#include "app/DateText.h"
#include "app/L10n.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/Text.h"
#include "feedback/MacFeedbackSheetPresenting.h"
#include "history/MacHistoryExport.h"
#include "history/MacHistoryRowRules.h"
#include "history/MacHistoryStats.h"
#include "history/MacLocalHistoryStore.h"
#include "history/TranslationEntry.h"
#include "remoteconfig/ServerFeature.h"
#include "window/MacStatsStoring.h"

#include "platform/accessibility/ScreenReaderStatus.h"
#include "platform/dialogs/SaveFileChooser.h"
#include "platform/files/AtomicFile.h"
#include "platform/preferences/Preferences.h"
#include "platform/time/Clock.h"

#include <QDateTime>

namespace MacHistoryFilters {

QString rawValue(MacHistoryFilter filter)
{
    switch (filter) {
    case MacHistoryFilter::dictate:
        return QStringLiteral("dictate");
    case MacHistoryFilter::ask:
        return QStringLiteral("ask");
    case MacHistoryFilter::all:
        break;
    }
    return QStringLiteral("all");
}

std::optional<MacHistoryFilter> fromRawValue(const QString &raw)
{
    for (const MacHistoryFilter filter : {MacHistoryFilter::all, MacHistoryFilter::dictate, MacHistoryFilter::ask}) {
        if (rawValue(filter) == raw)
            return filter;
    }
    return std::nullopt;
}

std::optional<QList<MacInteractionKind>> kinds(MacHistoryFilter filter)
{
    switch (filter) {
    case MacHistoryFilter::dictate:
        return QList<MacInteractionKind>{MacInteractionKind::dictate};
    case MacHistoryFilter::ask:
        return QList<MacInteractionKind>{MacInteractionKind::ask, MacInteractionKind::variants};
    case MacHistoryFilter::all:
        break;
    }
    return std::nullopt;
}

} // namespace MacHistoryFilters

// --- rows ---

MacHistoryRowsModel::MacHistoryRowsModel(MacHistoryPageModel &page)
    : m_page(page)
{
}

int MacHistoryRowsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QHash<int, QByteArray> MacHistoryRowsModel::roleNames() const
{
    return {
        {LogIdRole, "logId"},
        {SectionRole, "section"},
        {FirstInSectionRole, "firstInSection"},
        {LastInSectionRole, "lastInSection"},
        {SymbolRole, "symbol"},
        {TimeTextRole, "timeText"},
        {VerbRole, "verb"},
        {SourceLabelRole, "sourceLabel"},
        {FailedRole, "failed"},
        {TextRole, "text"},
        {LongTextRole, "longText"},
        {InputLineRole, "inputLine"},
        {ViewResultTitleRole, "viewResultTitle"},
        {ViewResultSymbolRole, "viewResultSymbol"},
        {CopiedRole, "copied"},
        {RetryingRole, "retrying"},
        {CanRetryRole, "canRetry"},
        {HasRecordingRole, "hasRecording"},
        {CopyEnabledRole, "copyEnabled"},
        {MenuEntriesRole, "menuEntries"},
    };
}

void MacHistoryRowsModel::rebuild(const QList<MacInteractionLog> &logs)
{
    beginResetModel();
    m_rows.clear();
    m_titles.clear();
    const QList<MacHistoryStore::DaySection> sections = MacHistoryStore::groupedByDay(logs);
    m_rows.reserve(logs.size());
    for (const MacHistoryStore::DaySection &section : sections) {
        const int index = int(m_titles.size());
        m_titles.append(section.title);
        for (qsizetype i = 0; i < section.logs.size(); ++i)
            m_rows.append({section.logs[i], index, i == 0, i == section.logs.size() - 1});
    }
    m_derived = QList<std::optional<Derived>>(m_rows.size());
    endResetModel();
}

void MacHistoryRowsModel::refreshState()
{
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1),
                           {CopiedRole, RetryingRole, CanRetryRole, HasRecordingRole, MenuEntriesRole});
}

const MacHistoryRowsModel::Derived &MacHistoryRowsModel::derived(int row) const
{
    std::optional<Derived> &slot = m_derived[row];
    if (!slot) {
        const MacInteractionLog &log = m_rows[row].log;
        Derived d;
        d.symbol = MacHistoryRowRules::kindSymbol(log);
        d.time = MacHistoryRowRules::timeText(log);
        d.verb = L10n::format(log.displayVerb());
        d.sourceLabel = log.sourceLabel ? L10n::format(*log.sourceLabel) : QString();
        d.text = log.displayText();
        d.isLong = MacHistoryRowRules::isLongText(d.text);
        d.inputLine = MacHistoryRowRules::inputLine(log).value_or(QString());
        switch (MacHistoryRowRules::viewResult(log)) {
        case MacHistoryRowRules::ViewResult::answer:
            d.viewTitle = L10n::format(QStringLiteral("查看回答"));
            d.viewSymbol = QStringLiteral("sparkles");
            break;
        case MacHistoryRowRules::ViewResult::source:
            d.viewTitle = L10n::format(QStringLiteral("查看原文"));
            d.viewSymbol = QStringLiteral("doc.text");
            break;
        case MacHistoryRowRules::ViewResult::none:
            break;
        }
        slot = std::move(d);
    }
    return *slot;
}

QVariant MacHistoryRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows[index.row()];
    switch (role) {
    case LogIdRole:
        return row.log.id;
    case SectionRole:
        return m_titles.value(row.section);
    case FirstInSectionRole:
        return row.first;
    case LastInSectionRole:
        return row.last;
    case FailedRole:
        return MacHistoryRowRules::isFailed(row.log);
    case CopiedRole:
        return m_page.copiedLogId() == row.log.id;
    case RetryingRole:
        return m_page.isRetrying(row.log.id);
    case CanRetryRole:
        return MacHistoryPageModel::canRetry(row.log);
    case HasRecordingRole:
        return m_page.recordingPath(row.log).has_value();
    case MenuEntriesRole: {
        QVariantList entries;
        const auto list = MacHistoryRowRules::menuEntries(MacHistoryPageModel::canRetry(row.log),
                                                          m_page.recordingPath(row.log).has_value(),
                                                          m_page.feedbackEnabled(), true);
        for (const MacHistoryRowRules::MenuEntry &entry : list)
            entries.append(QVariantMap{{QStringLiteral("action"), entry.action},
                                       {QStringLiteral("title"), entry.title},
                                       {QStringLiteral("symbol"), entry.symbol},
                                       {QStringLiteral("dividerBefore"), entry.dividerBefore}});
        return entries;
    }
    default:
        break;
    }
    const Derived &d = derived(index.row());
    switch (role) {
    case SymbolRole:
        return d.symbol;
    case TimeTextRole:
        return d.time;
    case VerbRole:
        return d.verb;
    case SourceLabelRole:
        return d.sourceLabel;
    case TextRole:
        return d.text;
    case LongTextRole:
        return d.isLong;
    case InputLineRole:
        return d.inputLine;
    case ViewResultTitleRole:
        return d.viewTitle;
    case ViewResultSymbolRole:
        return d.viewSymbol;
    case CopyEnabledRole:
        return !d.text.isEmpty();
    default:
        return {};
    }
}

// --- page ---

MacHistoryPageModel::MacHistoryPageModel(MacHistoryPageServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_retention(MacLocalHistoryStore::retentionPeriod())
    , m_syncOn(MacLocalHistoryStore::isSyncEnabled())
    , m_rows(*this)
{
    if (MacHistoryStore *store = m_services.store) {
        connect(store, &MacHistoryStore::logsChanged, this, [this] {
            rebuildRows();
            Q_EMIT contentChanged();
            Q_EMIT statsChanged();
        });
        for (const auto signal : {&MacHistoryStore::isLoadingChanged, &MacHistoryStore::errorMessageChanged,
                                  &MacHistoryStore::hasMoreChanged})
            connect(store, signal, this, &MacHistoryPageModel::contentChanged);
        connect(store, &MacHistoryStore::serverDailyChanged, this, [this] {
            Q_EMIT contentChanged();
            Q_EMIT statsChanged();
        });
        connect(store, &MacHistoryStore::localDailyChanged, this, &MacHistoryPageModel::statsChanged);
        connect(store, &MacHistoryStore::retryingIdsChanged, this, [this] { m_rows.refreshState(); });
    }
    if (m_services.auth) {
        connect(m_services.auth, &MacAuthManaging::stateChanged, this, [this] {
            Q_EMIT contentChanged();
            load();
        });
    }
    if (m_services.stats) {
        connect(m_services.stats, &MacStatsStoring::quotaChanged, this, [this] {
            Q_EMIT featuresChanged();
            m_rows.refreshState();
        });
    }
    if (m_services.screenReader)
        connect(m_services.screenReader, &ScreenReaderStatus::runningChanged, this, &MacHistoryPageModel::screenReaderRunningChanged);
    rebuildRows();
}

MacHistoryPageModel::~MacHistoryPageModel() = default;

bool MacHistoryPageModel::screenReaderRunning() const { return m_services.screenReader && m_services.screenReader->isRunning(); }

void MacHistoryPageModel::run(QCoro::Task<> task, const char *what)
{
    ++m_runningTasks;
    Async::spawn(
        [](QPointer<MacHistoryPageModel> self, QCoro::Task<> task) -> QCoro::Task<> {
            struct Done {
                QPointer<MacHistoryPageModel> self;
                ~Done()
                {
                    if (self)
                        --self->m_runningTasks;
                }
            } done{self};
            co_await std::move(task);
        }(QPointer(this), std::move(task)),
        what);
}

void MacHistoryPageModel::rebuildRows()
{
    m_rows.rebuild(m_services.store ? m_services.store->logs() : QList<MacInteractionLog>());
}

void MacHistoryPageModel::setFilter(MacHistoryFilter filter)
{
    if (filter == m_filter)
        return;
    m_filter = filter;
    Q_EMIT filterChanged();
    load();
}

void MacHistoryPageModel::setFilterName(const QString &name)
{
    if (const auto filter = MacHistoryFilters::fromRawValue(name))
        setFilter(*filter);
}

MacHistoryPageModel::Content MacHistoryPageModel::contentFor(bool signedIn, bool isLoading, bool hasEntries,
                                                             bool hasServerDays, bool hasError)
{
    if (!signedIn)
        return Content::signedOut;
    if (isLoading && !hasEntries && !hasServerDays)
        return Content::loading;
    if (hasError && !hasEntries)
        return Content::failed;
    return Content::list;
}

MacHistoryPageModel::Content MacHistoryPageModel::content() const
{
    const MacHistoryStore *store = m_services.store;
    const bool signedIn = m_services.auth && m_services.auth->isSignedIn();
    if (!store)
        return contentFor(signedIn, false, false, false, false);
    return contentFor(signedIn, store->isLoading(), !store->logs().isEmpty(), store->serverDaily().has_value(),
                      store->errorMessage().has_value());
}

QString MacHistoryPageModel::contentState() const
{
    switch (content()) {
    case Content::signedOut:
        return QStringLiteral("signedOut");
    case Content::loading:
        return QStringLiteral("loading");
    case Content::failed:
        return QStringLiteral("failed");
    case Content::list:
        break;
    }
    return QStringLiteral("list");
}

QString MacHistoryPageModel::errorText() const
{
    return m_services.store ? m_services.store->errorMessage().value_or(QString()) : QString();
}

bool MacHistoryPageModel::hasEntries() const { return m_services.store && !m_services.store->logs().isEmpty(); }

bool MacHistoryPageModel::hasMore() const { return m_services.store && m_services.store->hasMore(); }

bool MacHistoryPageModel::isFeatureOn(int feature) const
{
    return m_services.stats && m_services.stats->isFeatureOn(ServerFeature(feature));
}

bool MacHistoryPageModel::showsSyncSwitch() const
{
    return m_services.stats && m_services.stats->entitlements().has_value() && isFeatureOn(int(ServerFeature::historySync));
}

bool MacHistoryPageModel::showsExport() const { return isFeatureOn(int(ServerFeature::historyExport)); }

bool MacHistoryPageModel::feedbackEnabled() const { return isFeatureOn(int(ServerFeature::feedbackForm)); }

void MacHistoryPageModel::setRetention(HistoryRetentionPeriod period)
{
    if (period == m_retention)
        return;
    m_retention = period;
    Q_EMIT retentionChanged();
    if (m_services.local)
        m_services.local->setRetention(period);
}

void MacHistoryPageModel::setRetentionName(const QString &name)
{
    if (const auto period = HistoryRetention::fromName(name))
        setRetention(*period);
}

void MacHistoryPageModel::setSyncOn(bool on)
{
    if (on == m_syncOn)
        return;
    m_syncOn = on;
    Q_EMIT syncOnChanged();
    Preferences::standard().setValue(MacLocalHistoryStore::kSyncSwitchKey, on);
    if (on && m_services.store)
        run(m_services.store->syncWithServer(), "history sync after the switch was turned on");
}

bool MacHistoryPageModel::canRetry(const MacInteractionLog &log)
{
    return MacHistoryRowRules::isFailed(log) && log.kind == MacInteractionKind::dictate && log.audioFilename.has_value();
}

std::optional<QString> MacHistoryPageModel::recordingPath(const MacInteractionLog &log) const
{
    if (log.sourceLabel || !m_services.local)
        return std::nullopt;
    return m_services.local->recordingPath(log.audioFilename);
}

bool MacHistoryPageModel::isRetrying(qint64 id) const
{
    return m_services.store && m_services.store->retryingIds().contains(id);
}

QString MacHistoryPageModel::copyTextOf(const MacInteractionLog &log)
{
    QString text = log.primaryText();
    if (MacHistoryRowRules::isFailed(log))
        text = L10n::format(text);
    if (log.isMarkdownAnswer())
        text = AnswerMarkdown::plainText(text, false);
    return text;
}

std::optional<MacInteractionLog> MacHistoryPageModel::find(qint64 id) const
{
    if (m_detail && m_detail->id == id)
        return m_detail;
    if (m_services.store) {
        for (const MacInteractionLog &log : m_services.store->logs()) {
            if (log.id == id)
                return log;
        }
    }
    return std::nullopt;
}

void MacHistoryPageModel::load()
{
    if (!m_services.store)
        return;
    if (m_services.auth && m_services.auth->isSignedIn())
        run(m_services.store->refresh(MacHistoryFilters::kinds(m_filter)), "history page load");
    else
        m_services.store->reset();
}

void MacHistoryPageModel::loadMore()
{
    if (!m_services.store)
        return;
    const QList<MacInteractionLog> &logs = m_services.store->logs();
    m_services.store->loadMoreIfNeeded(logs.isEmpty() ? std::nullopt : std::optional(logs.last()));
}

void MacHistoryPageModel::copy(qint64 id)
{
    const auto log = find(id);
    if (!log)
        return;
    const QString text = copyTextOf(*log);
    if (text.isEmpty())
        return;
    if (m_services.copyText)
        m_services.copyText(text);
    m_copiedLogId = log->id;
    m_copyToken = QUuid::createUuid();
    Q_EMIT copiedChanged();
    m_rows.refreshState();
    const QUuid token = m_copyToken;
    Scheduler::shared().after(kNoticeDuration, this, [this, token] {
        if (m_copyToken != token || !m_copiedLogId)
            return;
        m_copiedLogId.reset();
        Q_EMIT copiedChanged();
        m_rows.refreshState();
    });
}

void MacHistoryPageModel::showNotice(const QString &text)
{
    m_notice = text;
    Q_EMIT noticeChanged();
    // Each notice carries its own mark, so an older notice's timer never ends a newer one, even
    // one with the same text.
    const QUuid mark = QUuid::createUuid();
    m_noticeMark = mark;
    Scheduler::shared().after(kNoticeDuration, this, [this, mark] {
        if (m_noticeMark != mark || !m_notice)
            return;
        m_notice.reset();
        Q_EMIT noticeChanged();
    });
}

void MacHistoryPageModel::retry(qint64 id)
{
    const auto log = find(id);
    if (!log || !m_services.store || !canRetry(*log))
        return;
    QPointer<MacHistoryPageModel> self(this);
    run(
        [](QPointer<MacHistoryPageModel> self, MacHistoryStore *store, MacInteractionLog log) -> QCoro::Task<> {
            const bool ok = co_await store->retry(std::move(log));
            if (self)
                self->showNotice(ok ? L10n::format(QStringLiteral("重试成功，文本已存入历史"))
                                    : L10n::format(QStringLiteral("重试失败，请稍后再试")));
        }(self, m_services.store, *log),
        "history retry");
}

void MacHistoryPageModel::deleteEntry(qint64 id)
{
    if (!m_services.local)
        return;
    (void)m_services.local->removeLog(id);
    if (m_services.store)
        run(m_services.store->pushPendingDeletions(), "history push after a delete");
}

void MacHistoryPageModel::clearAll()
{
    if (!m_services.local)
        return;
    m_services.local->clearAll();
    if (m_services.store)
        run(m_services.store->pushPendingDeletions(), "history push after clear-all");
}

void MacHistoryPageModel::openDetail(qint64 id)
{
    const auto log = find(id);
    if (!log)
        return;
    m_detail = log;
    Q_EMIT detailChanged();
}

void MacHistoryPageModel::closeDetail()
{
    if (!m_detail)
        return;
    m_detail.reset();
    Q_EMIT detailChanged();
}

void MacHistoryPageModel::copyFromDetail()
{
    if (!m_detail)
        return;
    copy(m_detail->id);
    closeDetail();
}

void MacHistoryPageModel::presentReport(const MacInteractionLog &log)
{
    m_report = log;
    Q_EMIT reportOpened(log.id);
    if (!m_services.feedback)
        return;
    QPointer<MacHistoryPageModel> self(this);
    m_services.feedback->presentFeedback(log, recordingPath(log), [self] {
        if (self) {
            self->m_report.reset();
            self->showNotice(L10n::format(QStringLiteral("已收到，谢谢你的反馈")));
        }
    });
}

void MacHistoryPageModel::reportFromRow(qint64 id)
{
    if (!feedbackEnabled())
        return;
    if (const auto log = find(id))
        presentReport(*log);
}

void MacHistoryPageModel::reportFromDetail()
{
    if (!m_detail || !feedbackEnabled())
        return;
    const MacInteractionLog log = *m_detail;
    closeDetail();
    // The feedback sheet opens once the detail sheet has gone.
    Scheduler::shared().after(kFeedbackHandOff, this, [this, log] { presentReport(log); });
}

void MacHistoryPageModel::exportText()
{
    if (!m_services.store)
        return;
    SaveFileChooser::Request request;
    request.suggestedName = MacHistoryStore::exportFileName(QDateTime::fromMSecsSinceEpoch(Clock::shared().nowMs()));
    request.extension = QStringLiteral("txt");
    request.typeDescription = L10n::format(QStringLiteral("纯文本"));
    QPointer<MacHistoryPageModel> self(this);
    SaveFileChooser::shared().chooseSaveLocation(request, [self](std::optional<QString> path) {
        if (!self || !path || !self->m_services.store)
            return; // cancelled: nothing written, no notice
        // The document is built now, when the user confirmed.
        const QString document = self->m_services.store->exportText(QDateTime::fromMSecsSinceEpoch(Clock::shared().nowMs()));
        QString error;
        if (AtomicFile::write(*path, document.toUtf8(), AtomicFile::Mode::Shared, &error)) {
            self->showNotice(L10n::format(QStringLiteral("已导出")));
        } else {
            qCInfo(lcHistory).noquote() << QStringLiteral("MAC-HISTORY text export failed");
            self->showNotice(L10n::format(QStringLiteral("导出失败:{0}"), {error}));
        }
    });
}

void MacHistoryPageModel::saveRecording(qint64 id)
{
    const auto log = find(id);
    if (!log)
        return;
    const auto path = recordingPath(*log);
    if (!path)
        return;
    QPointer<MacHistoryPageModel> self(this);
    MacHistoryExport::saveRecording(SaveFileChooser::shared(), *path, QDateTime::fromMSecsSinceEpoch(qint64(log->createdAt)),
                                    this, [self](std::optional<MacHistoryExport::Failure> failure) {
                                        if (!self)
                                            return;
                                        self->showNotice(failure ? L10n::format(QStringLiteral("存储失败：{0}"), {failure->description})
                                                                 : L10n::format(QStringLiteral("已存储")));
                                    });
}

QVariantMap MacHistoryPageModel::statsForView() const
{
    const QList<MacHistoryDailyBucket> buckets =
        m_services.store ? m_services.store->dailyBuckets(MacHistoryStore::kDailyUsageDays) : QList<MacHistoryDailyBucket>();
    const QDate today = LocalDays().dayOf(double(Clock::shared().nowMs())).date;
    const MacHistoryStats stats = MacHistoryStats::compute(buckets, today);
    return {{QStringLiteral("wordTotal"), L10n::format(QStringLiteral("{0} 字"), {stats.wordTotalText()})},
            {QStringLiteral("activeDays"), L10n::format(QStringLiteral("{0} 天"), {stats.activeDays})},
            {QStringLiteral("currentStreak"), L10n::format(QStringLiteral("{0} 天"), {stats.currentStreak})},
            {QStringLiteral("longestStreak"), L10n::format(QStringLiteral("{0} 天"), {stats.longestStreak})}};
}

QVariantMap MacHistoryPageModel::usageForView() const
{
    const QList<MacHistoryDailyBucket> buckets =
        m_services.store ? m_services.store->dailyBuckets(MacHistoryStore::kDailyUsageDays) : QList<MacHistoryDailyBucket>();
    QVariantMap usage;
    for (const MacHistoryDailyBucket &bucket : buckets) {
        if (bucket.date.isValid())
            usage.insert(bucket.date.toString(Qt::ISODate), bucket.total);
    }
    return usage;
}

QVariantMap MacHistoryPageModel::detailOf(const MacInteractionLog &log)
{
    const bool translation = isTranslationEntry(log.sourceVerb, log.taskLabel);
    const bool failed = MacHistoryRowRules::isFailed(log);
    const DateFormatter titleFormat(L10n::format(QStringLiteral("M月d日 HH:mm")));
    QVariantMap detail{{QStringLiteral("logId"), log.id},
                       {QStringLiteral("title"), titleFormat.format(log.createdAt)},
                       {QStringLiteral("showsInput"), !failed && !Text::isBlank(log.inputText.value_or(QString()))},
                       {QStringLiteral("inputLabel"), L10n::format(translation ? QStringLiteral("原文") : QStringLiteral("提问"))},
                       {QStringLiteral("inputText"), log.inputText.value_or(QString())},
                       {QStringLiteral("resultLabel"), L10n::format(translation ? QStringLiteral("译文") : QStringLiteral("回答"))},
                       {QStringLiteral("markdown"), log.isMarkdownAnswer()}};
    const QString primary = log.primaryText();
    detail.insert(QStringLiteral("resultText"), failed ? L10n::format(primary) : primary);
    return detail;
}

QVariantMap MacHistoryPageModel::detailForView() const { return m_detail ? detailOf(*m_detail) : QVariantMap(); }
