/*
 * Turns the history store's entries into a list for QML and carries out what the user does with
 * them. Store changes arrive as signals: new logs are rebuilt into rows first, and then the page
 * announces that its content and statistics changed. The rows read their entry texts through a
 * per-row cache, but ask the page each time for state that can change under an unchanged entry,
 * such as the copied mark or a running retry. User actions look an entry up by id, hand the work
 * to an injected service and report through a short-lived notice or mark. Callbacks and coroutines
 * that may finish after the page has gone hold it by a QPointer and check it first.
 */
#include "history/HistoryPageModel.h"

#include "account/AuthManaging.h"
#include "answer/AnswerMarkdown.h"
#include "app/DateText.h"
#include "app/L10n.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/Text.h"
#include "feedback/FeedbackSheetPresenting.h"
#include "history/HistoryExport.h"
#include "history/HistoryRowRules.h"
#include "history/HistoryStats.h"
#include "history/LocalHistoryStore.h"
#include "history/TranslationEntry.h"
#include "remoteconfig/ServerFeature.h"
#include "window/StatsStoring.h"

#include "platform/accessibility/ScreenReaderStatus.h"
#include "platform/dialogs/SaveFileChooser.h"
#include "platform/files/AtomicFile.h"
#include "platform/preferences/Preferences.h"
#include "platform/time/Clock.h"

#include <QDateTime>

namespace HistoryFilters {

// The case for all leaves the switch and shares the final return, so a value outside the enum also
// reads as "all".
QString rawValue(HistoryFilter filter)
{
    switch (filter) {
    case HistoryFilter::dictate:
        return QStringLiteral("dictate");
    case HistoryFilter::ask:
        return QStringLiteral("ask");
    case HistoryFilter::all:
        break;
    }
    return QStringLiteral("all");
}

// Matches against rawValue() itself, so the two directions can't drift apart, but a new filter
// must also be added to this list to be found. The match is exact: "ask" gives a filter, "Ask" or
// an empty string gives nothing.
std::optional<HistoryFilter> fromRawValue(const QString &raw)
{
    for (const HistoryFilter filter : {HistoryFilter::all, HistoryFilter::dictate, HistoryFilter::ask}) {
        if (rawValue(filter) == raw)
            return filter;
    }
    return std::nullopt;
}

// An absent result means no restriction by kind, which is different from an empty list. Variants
// have no filter of their own and come with ask.
std::optional<QList<InteractionKind>> kinds(HistoryFilter filter)
{
    switch (filter) {
    case HistoryFilter::dictate:
        return QList<InteractionKind>{InteractionKind::dictate};
    case HistoryFilter::ask:
        return QList<InteractionKind>{InteractionKind::ask, InteractionKind::variants};
    case HistoryFilter::all:
        break;
    }
    return std::nullopt;
}

} // namespace HistoryFilters

// --- rows ---

HistoryRowsModel::HistoryRowsModel(HistoryPageModel &page)
    : m_page(page)
{
}

// The list is flat: a valid parent is itself a row and has no children, as Qt expects of a list
// model.
int HistoryRowsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

// These names are what QML delegates bind to, so renaming one breaks its bindings without a
// compile error. A new role needs an entry here as well as a branch in data().
QHash<int, QByteArray> HistoryRowsModel::roleNames() const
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

// Lays out the new rows in full, then compares their ids with the rows shown to choose the
// gentlest signal: an insert at the end, an insert at the front, or a reset. Rows that stay are
// compared field by field afterwards, so an entry edited in place still reaches the view.
void HistoryRowsModel::rebuild(const QList<InteractionLog> &logs)
{
    QList<Row> rows;
    QStringList titles;
    const QList<HistoryStore::DaySection> sections = HistoryStore::groupedByDay(logs);
    rows.reserve(logs.size());
    for (const HistoryStore::DaySection &section : sections) {
        const int index = int(titles.size());
        titles.append(section.title);
        for (qsizetype i = 0; i < section.logs.size(); ++i)
            rows.append({section.logs[i], index, i == 0, i == section.logs.size() - 1});
    }
    // The rows already shown keep their views when the new ones only come before or after them
    // (the next page, a new round): a view made afresh loses the keyboard's focus on its row.
    const qsizetype kept = m_rows.size();
    // Negative when entries went away. Neither insert case accepts that, so any shrinking of the
    // list ends in a reset.
    qsizetype added = rows.size() - kept;
    // Indexes rows at offset + i for every kept row, so it may run only with 0 <= offset <= added.
    // The tests on `added` stand before the calls below for that reason.
    const auto sameEntries = [&](qsizetype offset) {
        for (qsizetype i = 0; i < kept; ++i) {
            if (rows.at(offset + i).log.id != m_rows.at(i).log.id)
                return false;
        }
        return true;
    };
    // The same entries read again (the whole history read in after the first page) keep theirs too.
    const bool appended = kept > 0 && added >= 0 && sameEntries(0);
    // With 5, 4, 3 shown and 7, 6, 5, 4, 3 arriving, added is 2: offset 0 compares 7 with 5 and
    // fails, offset 2 matches throughout, so two rows go in front. Growth at both ends at once
    // matches neither offset and resets.
    const bool prepended = kept > 0 && added > 0 && !appended && sameEntries(added);
    // The first fill comes here too, since both flags need at least one row already shown.
    if (!appended && !prepended) {
        beginResetModel();
        m_rows = std::move(rows);
        m_titles = std::move(titles);
        // m_derived must stay as long as m_rows, because derived() indexes it by row number. Each
        // slot starts empty and is filled on demand.
        m_derived = QList<std::optional<Derived>>(m_rows.size());
        endResetModel();
        return;
    }
    // With three rows kept and two added, an append announces rows 3 to 4 and a prepend rows 0 to
    // 1.
    const qsizetype first = appended ? kept : 0;
    // Qt wants the insert announced before the data changes. With nothing added the range would
    // end before it starts, so both the begin and the end call are skipped.
    if (added > 0)
        beginInsertRows({}, int(first), int(first + added - 1));
    // The old titles and rows are kept aside for the comparison after the insert.
    const QStringList oldTitles = std::exchange(m_titles, titles);
    QList<Row> oldRows = std::exchange(m_rows, rows);
    // Opens empty slots where the new rows went in, so that cached texts move along with their
    // rows. This has to happen before endInsertRows(), when views may start reading the new rows.
    m_derived.insert(first, added, std::nullopt);
    if (added > 0)
        endInsertRows();
    // A row kept whose entry, day or place in its day changed is told so.
    const qsizetype offset = appended ? 0 : added;
    // Days are compared by title and not by section number: a new day in front turns section 0
    // into section 1 although nothing about the row's day changed. The first and last flags do
    // change when a neighbour of the same day arrives, as when an entry joins today's card above
    // the old top row.
    for (qsizetype i = 0; i < kept; ++i) {
        const Row &before = oldRows.at(i);
        const Row &now = m_rows.at(offset + i);
        if (before.log != now.log || oldTitles.value(before.section) != m_titles.value(now.section) || before.first != now.first
            || before.last != now.last) {
            // Cleared before the signal, because a view can call data() from within it and would
            // otherwise get the old texts back.
            m_derived[offset + i].reset();
            Q_EMIT dataChanged(index(int(offset + i)), index(int(offset + i)));
        }
    }
}

// Names just the roles whose answers come from the page, so views leave the entry texts alone and
// the cache in m_derived stays valid. A new role that asks m_page must be added to this list, or
// its changes go unnoticed. An empty model is skipped as it has no valid index to report.
void HistoryRowsModel::refreshState()
{
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1),
                           {CopiedRole, RetryingRole, CanRetryRole, HasRecordingRole, MenuEntriesRole});
}

// Fills the row's slot on the first request and serves later ones from it; rebuild() empties the
// slot when the entry changes. The reference points into m_derived, so it must not be kept across
// a rebuild. The row must already be range-checked, as data() does.
const HistoryRowsModel::Derived &HistoryRowsModel::derived(int row) const
{
    std::optional<Derived> &slot = m_derived[row];
    if (!slot) {
        const InteractionLog &log = m_rows[row].log;
        Derived d;
        d.symbol = HistoryRowRules::kindSymbol(log);
        d.time = HistoryRowRules::timeText(log);
        d.verb = L10n::format(log.displayVerb());
        d.sourceLabel = log.sourceLabel ? L10n::format(*log.sourceLabel) : QString();
        d.text = log.displayText();
        d.isLong = HistoryRowRules::isLongText(d.text);
        d.inputLine = HistoryRowRules::inputLine(log).value_or(QString());
        // With no result to view, both the title and the symbol stay empty strings.
        switch (HistoryRowRules::viewResult(log)) {
        case HistoryRowRules::ViewResult::answer:
            d.viewTitle = L10n::format(QStringLiteral("查看回答"));
            d.viewSymbol = QStringLiteral("sparkles");
            break;
        case HistoryRowRules::ViewResult::source:
            d.viewTitle = L10n::format(QStringLiteral("查看原文"));
            d.viewSymbol = QStringLiteral("doc.text");
            break;
        case HistoryRowRules::ViewResult::none:
            break;
        }
        slot = std::move(d);
    }
    return *slot;
}

// Answers in two stages. Roles that depend on position or on the page are read live and return
// early; the remaining ones go through derived(), so asking for an id or a section never formats
// any text.
QVariant HistoryRowsModel::data(const QModelIndex &index, int role) const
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
        return HistoryRowRules::isFailed(row.log);
    case CopiedRole:
        return m_page.copiedLogId() == row.log.id;
    case RetryingRole:
        return m_page.isRetrying(row.log.id);
    case CanRetryRole:
        return m_page.offersRetry(row.log);
    case HasRecordingRole:
        return m_page.recordingPath(row.log).has_value();
    // The menu is built from the page's current answers on each request, which is why
    // refreshState() lists this role. Entries become maps so that QML can read their fields by
    // name.
    case MenuEntriesRole: {
        QVariantList entries;
        const auto list = HistoryRowRules::menuEntries(m_page.offersRetry(row.log), m_page.recordingPath(row.log).has_value(),
                                                          m_page.feedbackEnabled(), true);
        for (const HistoryRowRules::MenuEntry &entry : list)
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

HistoryPageModel::HistoryPageModel(HistoryPageServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_retention(LocalHistoryStore::retentionPeriod())
    , m_syncOn(LocalHistoryStore::isSyncEnabled())
    , m_rows(*this)
{
    // Every service is optional and is wired only when present. The connections use the page as
    // their context object, so they end with it.
    if (HistoryStore *store = m_services.store) {
        // The rows are rebuilt before the signals go out, so a binding that reacts to them finds
        // the model already up to date.
        connect(store, &HistoryStore::logsChanged, this, [this] {
            rebuildRows();
            Q_EMIT contentChanged();
            Q_EMIT statsChanged();
        });
        for (const auto signal : {&HistoryStore::isLoadingChanged, &HistoryStore::errorMessageChanged,
                                  &HistoryStore::hasMoreChanged})
            connect(store, signal, this, &HistoryPageModel::contentChanged);
        connect(store, &HistoryStore::serverDailyChanged, this, [this] {
            Q_EMIT contentChanged();
            Q_EMIT statsChanged();
        });
        connect(store, &HistoryStore::localDailyChanged, this, &HistoryPageModel::statsChanged);
        // A retry starting or ending changes no entry, so refreshing the row state is enough and
        // no rebuild is needed.
        connect(store, &HistoryStore::retryingIdsChanged, this, [this] { m_rows.refreshState(); });
    }
    if (m_services.auth) {
        // Signing in or out changes both the content state and the entries: load() fetches them
        // for a signed-in user and resets the store otherwise.
        connect(m_services.auth, &AuthManaging::stateChanged, this, [this] {
            Q_EMIT contentChanged();
            load();
        });
    }
    if (m_services.stats) {
        // The feature switches are read from the stats service. The rows are refreshed too,
        // because their menus depend on whether feedback is on.
        connect(m_services.stats, &StatsStoring::quotaChanged, this, [this] {
            Q_EMIT featuresChanged();
            m_rows.refreshState();
        });
    }
    if (m_services.screenReader)
        connect(m_services.screenReader, &ScreenReaderStatus::runningChanged, this, &HistoryPageModel::screenReaderRunningChanged);
    // The store may hold entries from before the connections were made, and no signal would
    // announce those.
    rebuildRows();
}

HistoryPageModel::~HistoryPageModel() = default;

bool HistoryPageModel::screenReaderRunning() const { return m_services.screenReader && m_services.screenReader->isRunning(); }

// Counts the task from here until its coroutine ends, without making the caller wait. The label
// goes to Async::spawn along with the task.
void HistoryPageModel::run(QCoro::Task<> task, const char *what)
{
    ++m_runningTasks;
    // The page and the task are passed as parameters and not captured: parameters are moved into
    // the coroutine frame, while captures would die with the temporary lambda at the end of this
    // statement.
    Async::spawn(
        [](QPointer<HistoryPageModel> self, QCoro::Task<> task) -> QCoro::Task<> {
            // The count drops in a destructor so that it also happens when the task ends by an
            // exception. If the page has gone there is nothing left to count.
            struct Done {
                QPointer<HistoryPageModel> self;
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

void HistoryPageModel::rebuildRows()
{
    m_rows.rebuild(m_services.store ? m_services.store->logs() : QList<InteractionLog>());
}

// Stopping on an equal value avoids a needless reload when a QML control writes back the value it
// has just read.
void HistoryPageModel::setFilter(HistoryFilter filter)
{
    if (filter == m_filter)
        return;
    m_filter = filter;
    Q_EMIT filterChanged();
    load();
}

// An unknown name leaves the current filter in place.
void HistoryPageModel::setFilterName(const QString &name)
{
    if (const auto filter = HistoryFilters::fromRawValue(name))
        setFilter(*filter);
}

// The order of the tests decides mixed cases. A reload with entries on screen stays on the list,
// as does an error with entries loaded. An error with server days but no entries is still failed,
// even while loading, since server days rule out the loading state.
HistoryPageModel::Content HistoryPageModel::contentFor(bool signedIn, bool isLoading, bool hasEntries,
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

HistoryPageModel::Content HistoryPageModel::content() const
{
    const HistoryStore *store = m_services.store;
    const bool signedIn = m_services.auth && m_services.auth->isSignedIn();
    // Without a store a signed-in user gets the list state, and a signed-out one still gets
    // signedOut.
    if (!store)
        return contentFor(signedIn, false, false, false, false);
    return contentFor(signedIn, store->isLoading(), !store->logs().isEmpty(), store->serverDaily().has_value(),
                      store->errorMessage().has_value());
}

QString HistoryPageModel::contentState() const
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

QString HistoryPageModel::errorText() const
{
    return m_services.store ? m_services.store->errorMessage().value_or(QString()) : QString();
}

bool HistoryPageModel::hasEntries() const { return m_services.store && !m_services.store->logs().isEmpty(); }

bool HistoryPageModel::hasMore() const { return m_services.store && m_services.store->hasMore(); }

// Takes a plain int so that the header needs no knowledge of ServerFeature. Without a stats
// service every feature counts as off.
bool HistoryPageModel::isFeatureOn(int feature) const
{
    return m_services.stats && m_services.stats->isFeatureOn(ServerFeature(feature));
}

// Stricter than the other feature checks: the switch also stays hidden until entitlements are
// present.
bool HistoryPageModel::showsSyncSwitch() const
{
    return m_services.stats && m_services.stats->entitlements().has_value() && isFeatureOn(int(ServerFeature::historySync));
}

bool HistoryPageModel::showsExport() const { return isFeatureOn(int(ServerFeature::historyExport)); }

bool HistoryPageModel::feedbackEnabled() const { return isFeatureOn(int(ServerFeature::feedbackForm)); }

// The new value is stored and announced before the local store is told, so anything that reacts to
// the store's work already reads the new period here.
void HistoryPageModel::setRetention(HistoryRetentionPeriod period)
{
    if (period == m_retention)
        return;
    m_retention = period;
    Q_EMIT retentionChanged();
    if (m_services.local)
        m_services.local->setRetention(period);
}

void HistoryPageModel::setRetentionName(const QString &name)
{
    if (const auto period = HistoryRetention::fromName(name))
        setRetention(*period);
}

// The preference is written before the sync pass starts, so a pass that reads it finds sync
// switched on. Switching off starts no task.
void HistoryPageModel::setSyncOn(bool on)
{
    if (on == m_syncOn)
        return;
    m_syncOn = on;
    Q_EMIT syncOnChanged();
    Preferences::standard().setValue(LocalHistoryStore::kSyncSwitchKey, on);
    if (on && m_services.store)
        run(m_services.store->syncWithServer(), "history sync after the switch was turned on");
}

// Looks only at the entry, so a file name is enough here. Whether the recording still exists is
// checked by offersRetry().
bool HistoryPageModel::canRetry(const InteractionLog &log)
{
    return HistoryRowRules::isFailed(log) && log.kind == InteractionKind::dictate && log.audioFilename.has_value();
}

// A source label marks the entry as coming from another device, so its file name is not looked up
// on this machine.
std::optional<QString> HistoryPageModel::recordingPath(const InteractionLog &log) const
{
    if (log.sourceLabel || !m_services.local)
        return std::nullopt;
    return m_services.local->recordingPath(log.audioFilename);
}

bool HistoryPageModel::isRetrying(qint64 id) const
{
    return m_services.store && m_services.store->retryingIds().contains(id);
}

// A text key is translated first, so the Markdown step works on the final wording and not on the
// key.
QString HistoryPageModel::copyTextOf(const InteractionLog &log)
{
    QString text = log.primaryText();
    if (log.outputIsTextKey())
        text = L10n::format(text);
    if (log.isMarkdownAnswer())
        text = AnswerMarkdown::plainText(text, false);
    return text;
}

// The open detail is tried first because it is a copy that can outlast its entry in the store, for
// example after a filter change. Actions from the sheet therefore keep working. Returns a copy, so
// callers need not worry about the store's list changing.
std::optional<InteractionLog> HistoryPageModel::find(qint64 id) const
{
    if (m_detail && m_detail->id == id)
        return m_detail;
    if (m_services.store) {
        for (const InteractionLog &log : m_services.store->logs()) {
            if (log.id == id)
                return log;
        }
    }
    return std::nullopt;
}

// A missing auth service counts as signed out and resets the store.
void HistoryPageModel::load()
{
    if (!m_services.store)
        return;
    if (m_services.auth && m_services.auth->isSignedIn())
        run(m_services.store->refresh(HistoryFilters::kinds(m_filter)), "history page load");
    else
        m_services.store->reset();
}

void HistoryPageModel::loadMore()
{
    if (!m_services.store)
        return;
    const QList<InteractionLog> &logs = m_services.store->logs();
    // Passes the last loaded entry, the oldest one, as the place to continue from, or nothing when
    // the list is empty.
    m_services.store->loadMoreIfNeeded(logs.isEmpty() ? std::nullopt : std::optional(logs.last()));
}

void HistoryPageModel::copy(qint64 id)
{
    const auto log = find(id);
    if (!log)
        return;
    const QString text = copyTextOf(*log);
    // An empty text changes nothing: the clipboard and an earlier copied mark both stay as they
    // are.
    if (text.isEmpty())
        return;
    if (m_services.copyText)
        m_services.copyText(text);
    m_copiedLogId = log->id;
    // A fresh token per copy tells the timers apart. Copy one entry at 0 s and another at 1 s: the
    // first timer fires at 1.8 s, sees a different token and leaves the mark, which the second
    // clears at 2.8 s. Comparing ids would not do, as the same entry can be copied twice.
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

void HistoryPageModel::showNotice(const QString &text)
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

// Checks canRetry() again, since QML may call with the id of an entry that has changed since its
// row was drawn.
void HistoryPageModel::retry(qint64 id)
{
    const auto log = find(id);
    if (!log || !m_services.store || !canRetry(*log))
        return;
    QPointer<HistoryPageModel> self(this);
    // The entry travels by value, so a change in the store's list can't affect it. The page may
    // close during the retry, in which case no notice is shown; the store is held by plain pointer
    // and has to outlive the task.
    run(
        [](QPointer<HistoryPageModel> self, HistoryStore *store, InteractionLog log) -> QCoro::Task<> {
            const bool ok = co_await store->retry(std::move(log));
            if (self)
                self->showNotice(ok ? L10n::format(QStringLiteral("重试成功，文本已存入历史"))
                                    : L10n::format(QStringLiteral("重试失败，请稍后再试")));
        }(self, m_services.store, *log),
        "history retry");
}

// The local removal comes first so that the push afterwards can include it. The page doesn't touch
// its rows here; they follow when the store signals changed logs.
void HistoryPageModel::deleteEntry(qint64 id)
{
    if (!m_services.local)
        return;
    (void)m_services.local->removeLog(id);
    if (m_services.store)
        run(m_services.store->pushPendingDeletions(), "history push after a delete");
}

void HistoryPageModel::clearAll()
{
    if (!m_services.local)
        return;
    // Same order as for a single entry: clear locally, then push the deletions.
    m_services.local->clearAll();
    if (m_services.store)
        run(m_services.store->pushPendingDeletions(), "history push after clear-all");
}

void HistoryPageModel::openDetail(qint64 id)
{
    const auto log = find(id);
    if (!log)
        return;
    // Holds a copy, so the sheet keeps showing the entry as it was when opened, whatever happens
    // to the list.
    m_detail = log;
    Q_EMIT detailChanged();
}

void HistoryPageModel::closeDetail()
{
    if (!m_detail)
        return;
    m_detail.reset();
    Q_EMIT detailChanged();
}

void HistoryPageModel::copyFromDetail()
{
    if (!m_detail)
        return;
    // Copying must come before closing, because closeDetail() drops the entry whose id is needed
    // here.
    copy(m_detail->id);
    closeDetail();
}

// The signal goes out before the presenter is checked, so listeners hear of the report even when
// no presenter is set. The callback drops the stored entry and thanks the user.
void HistoryPageModel::presentReport(const InteractionLog &log)
{
    m_report = log;
    Q_EMIT reportOpened(log.id);
    if (!m_services.feedback)
        return;
    QPointer<HistoryPageModel> self(this);
    m_services.feedback->presentFeedback(log, recordingPath(log), [self] {
        if (self) {
            self->m_report.reset();
            self->showNotice(L10n::format(QStringLiteral("已收到，谢谢你的反馈")));
        }
    });
}

void HistoryPageModel::reportFromRow(qint64 id)
{
    if (!feedbackEnabled())
        return;
    if (const auto log = find(id))
        presentReport(*log);
}

void HistoryPageModel::reportFromDetail()
{
    if (!m_detail || !feedbackEnabled())
        return;
    // Copied out first, because closeDetail() clears m_detail and the report is presented after a
    // delay.
    const InteractionLog log = *m_detail;
    closeDetail();
    // The feedback sheet opens once the detail sheet has gone.
    Scheduler::shared().after(kFeedbackHandOff, this, [this, log] { presentReport(log); });
}

void HistoryPageModel::exportText()
{
    if (!m_services.store)
        return;
    SaveFileChooser::Request request;
    request.suggestedName = HistoryStore::exportFileName(QDateTime::fromMSecsSinceEpoch(Clock::shared().nowMs()));
    request.extension = QStringLiteral("txt");
    request.typeDescription = L10n::format(QStringLiteral("纯文本"));
    QPointer<HistoryPageModel> self(this);
    // The store is checked again inside the callback, since the dialog may stay open for a long
    // time. The suggested name carries the time the dialog opened, the document the time it was
    // confirmed.
    SaveFileChooser::shared().chooseSaveLocation(request, [self](std::optional<QString> path) {
        if (!self || !path || !self->m_services.store)
            return; // cancelled: nothing written, no notice
        // The document is built now, when the user confirmed.
        const QString document = self->m_services.store->exportText(QDateTime::fromMSecsSinceEpoch(Clock::shared().nowMs()));
        QString error;
        if (AtomicFile::write(*path, document.toUtf8(), AtomicFile::Mode::Shared, &error)) {
            self->showNotice(L10n::format(QStringLiteral("已导出")));
        } else {
            // The log line says only that the export failed; the reason is shown to the user in
            // the notice.
            qCInfo(lcHistory).noquote() << QStringLiteral("MAC-HISTORY text export failed");
            self->showNotice(L10n::format(QStringLiteral("导出失败:{0}"), {error}));
        }
    });
}

void HistoryPageModel::saveRecording(qint64 id)
{
    const auto log = find(id);
    if (!log)
        return;
    const auto path = recordingPath(*log);
    if (!path)
        return;
    QPointer<HistoryPageModel> self(this);
    // The entry's creation time, in milliseconds, is passed along and not the current time. An
    // empty failure in the callback means the recording was stored.
    HistoryExport::saveRecording(SaveFileChooser::shared(), *path, QDateTime::fromMSecsSinceEpoch(qint64(log->createdAt)),
                                    this, [self](std::optional<HistoryExport::Failure> failure) {
                                        if (!self)
                                            return;
                                        self->showNotice(failure ? L10n::format(QStringLiteral("存储失败：{0}"), {failure->description})
                                                                 : L10n::format(QStringLiteral("已存储")));
                                    });
}

// Worked out anew on each read, with today taken from the clock in local days, so nothing here
// needs invalidating beyond statsChanged.
QVariantMap HistoryPageModel::statsForView() const
{
    const QList<HistoryDailyBucket> buckets =
        m_services.store ? m_services.store->dailyBuckets(HistoryStore::kDailyUsageDays) : QList<HistoryDailyBucket>();
    const QDate today = LocalDays().dayOf(double(Clock::shared().nowMs())).date;
    const HistoryStats stats = HistoryStats::compute(buckets, today);
    return {{QStringLiteral("wordTotal"), L10n::format(QStringLiteral("{0} 字"), {stats.wordTotalText()})},
            {QStringLiteral("activeDays"), L10n::format(QStringLiteral("{0} 天"), {stats.activeDays})},
            {QStringLiteral("currentStreak"), L10n::format(QStringLiteral("{0} 天"), {stats.currentStreak})},
            {QStringLiteral("longestStreak"), L10n::format(QStringLiteral("{0} 天"), {stats.longestStreak})}};
}

int HistoryPageModel::statsWindowDays() { return HistoryStats::kWindowDays; }

// Keys are ISO dates such as "2024-03-09", so QML can look a day up directly. A day without a
// bucket has no key, and a second bucket for the same day would replace the first, not add to it.
QVariantMap HistoryPageModel::usageForView() const
{
    const QList<HistoryDailyBucket> buckets =
        m_services.store ? m_services.store->dailyBuckets(HistoryStore::kDailyUsageDays) : QList<HistoryDailyBucket>();
    QVariantMap usage;
    for (const HistoryDailyBucket &bucket : buckets) {
        if (bucket.date.isValid())
            usage.insert(bucket.date.toString(Qt::ISODate), bucket.total);
    }
    return usage;
}

// Whether the entry is a translation decides both labels together, so they always form a matching
// pair. The input section is hidden for failed entries and for input that is only whitespace.
QVariantMap HistoryPageModel::detailOf(const InteractionLog &log)
{
    const bool translation = isTranslationEntry(log.sourceVerb, log.taskLabel);
    const bool failed = HistoryRowRules::isFailed(log);
    const DateFormatter titleFormat(L10n::format(QStringLiteral("M月d日 HH:mm")));
    QVariantMap detail{{QStringLiteral("logId"), log.id},
                       {QStringLiteral("title"), titleFormat.format(log.createdAt)},
                       {QStringLiteral("showsInput"), !failed && !Text::isBlank(log.inputText.value_or(QString()))},
                       {QStringLiteral("inputLabel"), L10n::format(translation ? QStringLiteral("原文") : QStringLiteral("提问"))},
                       {QStringLiteral("inputText"), log.inputText.value_or(QString())},
                       {QStringLiteral("resultLabel"), L10n::format(translation ? QStringLiteral("译文") : QStringLiteral("回答"))},
                       {QStringLiteral("markdown"), log.isMarkdownAnswer()}};
    const QString primary = log.primaryText();
    // Markdown stays in the text here, unlike in copyTextOf(), because the sheet also receives the
    // markdown flag and can render it.
    detail.insert(QStringLiteral("resultText"), log.outputIsTextKey() ? L10n::format(primary) : primary);
    return detail;
}

// Gives an empty map while no detail is open; detailOpen is the property that tells the two states
// apart.
QVariantMap HistoryPageModel::detailForView() const { return m_detail ? detailOf(*m_detail) : QVariantMap(); }
