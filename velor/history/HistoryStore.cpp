/*
 * Backs the history page: it reads entries from the local history in pages, publishes them to QML,
 * and keeps them reconciled with the server's records. A refresh shows the local page first, then
 * runs a sync pass, then asks for the server's daily usage; the local word count fills in while
 * the server has sent no days. Coroutines resume on a store that may have changed meanwhile, so
 * after waiting they check a QPointer, the refresh token or the sync generation before writing.
 * Deletions and the protect mark live in a saved ledger, which is loaded again after waits because
 * other code may have changed it.
 */
#include "history/HistoryStore.h"

#include "app/DateText.h"
#include "app/L10n.h"
#include "audio/HistoryRecording.h"
#include "backend/BackendClient.h"
#include "context/SessionContextData.h"
#include "context/WordCount.h"
#include "core/Async.h"
#include "core/Background.h"
#include "core/CancelToken.h"
#include "core/Log.h"
#include "core/VelorError.h"
#include "core/Text.h"
#include "history/HistoryMerge.h"
#include "history/LocalHistoryStore.h"
#include "network/DeviceIdentity.h"

#include "platform/files/FileSystem.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/preferences/Preferences.h"
#include "platform/time/Clock.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QJSEngine>

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <limits>

namespace {

// Lets the event loop run once (input, painting, queued work), then resumes on the GUI thread.
struct YieldToEventLoop {
    // Without an application object there is no event loop to resume the coroutine, so it carries
    // on at once instead of suspending for good.
    bool await_ready() const noexcept { return QCoreApplication::instance() == nullptr; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

QString pathKey() { return QStringLiteral("me/interaction-logs"); }

// The local calendar day of a time in milliseconds since 1970.
QDate localDay(double ms) { return QDateTime::fromMSecsSinceEpoch(qint64(ms)).date(); }

// The words of each local day, of the entries added (a failed round's message counts none).
// Entries of one day come together (newest first): the day's bounds are worked out once.
class DayWordTotals {
public:
    // Adds one entry to its local day. Entries out of order still count correctly, since the
    // totals are keyed by date; they only cost a new calculation of the day's bounds.
    void add(const InteractionLog &log)
    {
        if (log.outputIsTextKey())
            return;
        const qint64 ms = qint64(log.createdAt);
        // The day runs from its start up to, but not including, the next day's start. Both ends
        // come from the calendar, not from adding 24 hours, so a day of 23 or 25 hours at a clock
        // change is still right. The invalid initial m_day forces the calculation for the first
        // entry.
        if (!m_day.isValid() || ms < m_dayStart || ms >= m_dayEnd) {
            m_day = localDay(log.createdAt);
            m_dayStart = m_day.startOfDay().toMSecsSinceEpoch();
            m_dayEnd = m_day.addDays(1).startOfDay().toMSecsSinceEpoch();
        }
        m_totals[m_day] += wordCount(log.primaryText());
    }
    // Moves the totals out, so it is called once, after the last add().
    [[nodiscard]] std::map<QDate, qint64> take() { return std::move(m_totals); }

private:
    std::map<QDate, qint64> m_totals;
    QDate m_day;
    qint64 m_dayStart = 0;
    qint64 m_dayEnd = 0;
};

// Puts a text on one line for the export, with a space for each line break. Text without a break
// is returned as it came, without the replacements below.
QString oneLine(QString text)
{
    const bool hasBreak = std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
    });
    if (!hasBreak)
        return text;
    // Pairs go first: "a\r\nb" becomes "a b", where replacing the two characters singly would
    // leave two spaces.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (const QChar lineBreak : {QChar(u'\n'), QChar(u'\r'), QChar(0x2028), QChar(0x2029), QChar(0x85), QChar(0x0B), QChar(0x0C)})
        text.replace(lineBreak, QLatin1Char(' '));
    return text;
}

} // namespace

HistoryStore &HistoryStore::shared()
{
    // Held by a pointer that is not deleted, so the destructor, which needs NotificationCenter,
    // does not run among the static destructors at exit.
    static HistoryStore *store = new HistoryStore(); // lives for the process
    return *store;
}

HistoryStore *HistoryStore::create(QQmlEngine *, QJSEngine *)
{
    HistoryStore *store = &shared();
    // The engine would otherwise take ownership of the object create() returns and delete the
    // shared store along with itself.
    QJSEngine::setObjectOwnership(store, QJSEngine::CppOwnership);
    return store;
}

HistoryStore::HistoryStore(HistoryStoreServices services, QObject *parent) : QObject(parent)
{
    // The posted call has the application as its context, not the store, so it can still run after
    // the store is gone; the QPointer check inside covers that.
    m_changeObserver = NotificationCenter::defaultCenter().addObserver(
        LocalHistoryStore::kHistoryDidChange, this, [self = QPointer(this)](const Notification &) {
            // A task of its own, so a change made in the middle of a pass reloads after it.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self] {
                    if (self)
                        self->reloadFirstPage(false);
                },
                Qt::QueuedConnection);
        });
    configure(std::move(services));
}

HistoryStore::~HistoryStore()
{
    // Lets a count still running on the worker stop at its next entry; its result would have
    // nowhere to go.
    cancelLocalCount();
    NotificationCenter::defaultCenter().removeObserver(m_changeObserver);
}

void HistoryStore::configure(HistoryStoreServices services)
{
    // May be called again with other services: the earlier observation of the switch is dropped
    // and the remembered sync state forgotten before the new services are looked at.
    m_services = std::move(services);
    if (!m_services.deviceId)
        m_services.deviceId = [] { return DeviceIdentity::shared().deviceId; };
    // Without this, a second configure() would leave two connections, and each change of the
    // switch would be handled twice.
    QObject::disconnect(m_switchObservation);
    m_switchObservation = connect(&Preferences::standard(), &Preferences::valueChanged, this, [this](const QString &key) {
        if (key == LocalHistoryStore::kSyncSwitchKey)
            noteCloudSyncState();
    });
    // A state seen with the earlier services says nothing about the new ones. With none
    // remembered, the call below records the present state and cannot move the protect mark.
    m_lastSeenActive.reset();
    noteCloudSyncState();
}

// --- published state ----------------------------------------------------------------------------

void HistoryStore::setLogs(QList<InteractionLog> logs)
{
    // Signals without comparing, unlike the setters below, so a reload makes QML read the whole
    // list again even when the entries are the same.
    m_logs = std::move(logs);
    Q_EMIT logsChanged();
}

void HistoryStore::setHasMore(bool value)
{
    if (m_hasMore == value)
        return;
    m_hasMore = value;
    Q_EMIT hasMoreChanged();
}

void HistoryStore::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}

void HistoryStore::setRetrying(qint64 id, bool retrying)
{
    if (retrying == m_retryingIds.contains(id))
        return;
    if (retrying)
        m_retryingIds.insert(id);
    else
        m_retryingIds.remove(id);
    Q_EMIT retryingIdsChanged();
}

void HistoryStore::setServerDaily(std::optional<QList<DailyUsageBucket>> daily)
{
    // None means no answer is held, an empty list that the server has no days. dailyBuckets()
    // falls back to the local totals for both, but QML is told when one replaces the other.
    if (m_serverDaily == daily)
        return;
    m_serverDaily = std::move(daily);
    Q_EMIT serverDailyChanged();
}

void HistoryStore::setLocalDaily(std::map<QDate, qint64> daily)
{
    // Each reload of the first page may count again and often reaches the same totals; the
    // comparison keeps that from redrawing the statistics.
    if (m_localDaily == daily)
        return;
    m_localDaily = std::move(daily);
    Q_EMIT localDailyChanged();
}

QVariantList HistoryStore::logsForView() const
{
    // QML gets plain maps. An optional field without a value has no key at all, so it reads as
    // undefined in QML rather than as an empty string.
    QVariantList list;
    list.reserve(m_logs.size());
    for (const InteractionLog &log : m_logs) {
        QVariantMap map;
        map.insert(QStringLiteral("id"), log.id);
        map.insert(QStringLiteral("kind"), InteractionKinds::rawValue(log.kind));
        map.insert(QStringLiteral("createdAt"), log.createdAt);
        const auto put = [&map](const char *key, const std::optional<QString> &value) {
            if (value)
                map.insert(QLatin1String(key), *value);
        };
        put("requestId", log.requestId);
        put("inputText", log.inputText);
        put("outputText", log.outputText);
        put("taskLabel", log.taskLabel);
        put("skillName", log.skillName);
        put("sourceVerb", log.sourceVerb);
        put("status", log.status);
        put("audioFilename", log.audioFilename);
        put("sourceLabel", log.sourceLabel);
        put("offlineLocale", log.offlineLocale);
        map.insert(QStringLiteral("isSynced"), log.isSynced);
        map.insert(QStringLiteral("displayText"), log.displayText());
        map.insert(QStringLiteral("displayVerb"), log.displayVerb());
        map.insert(QStringLiteral("primaryText"), log.primaryText());
        list.append(map);
    }
    return list;
}

QVariantList HistoryStore::retryingIdsForView() const
{
    QVariantList ids;
    for (const qint64 id : m_retryingIds)
        ids.append(id);
    return ids;
}

QVariantList HistoryStore::serverDailyForView() const
{
    QVariantList days;
    for (const DailyUsageBucket &bucket : m_serverDaily.value_or(QList<DailyUsageBucket>()))
        days.append(QVariantMap{{QStringLiteral("date"), bucket.date}, {QStringLiteral("total"), bucket.total}});
    return days;
}

QVariantMap HistoryStore::localDailyForView() const
{
    QVariantMap days;
    // Keys are ISO dates such as "2025-03-05", which also sort by day as text.
    for (const auto &[day, total] : m_localDaily)
        days.insert(day.toString(Qt::ISODate), total);
    return days;
}

// --- paging -------------------------------------------------------------------------------------

QCoro::Task<> HistoryStore::refresh(std::optional<QList<InteractionKind>> kinds)
{
    QPointer self(this);
    // The token marks this refresh as the latest. A later refresh() or reset() stores another one,
    // and this one then stops after its sync without touching the daily usage.
    const QUuid token = QUuid::createUuid();
    m_refreshGeneration = token;
    m_currentKinds = std::move(kinds);

    m_isLoading = true;
    Q_EMIT isLoadingChanged();
    // The local page is read synchronously, so the entries are in place before any waiting. The
    // yield further down lets them be painted before the sync starts.
    reloadFirstPage(true);
    m_isLoading = false;
    Q_EMIT isLoadingChanged();

    co_await YieldToEventLoop();
    if (!self)
        co_return;
    co_await syncWithServer();
    if (!self || m_refreshGeneration != token || !m_services.backend)
        co_return;
    const std::shared_ptr<BackendClient> client = m_services.backend();
    const std::optional<QList<DailyUsageBucket>> daily = co_await client->fetchDailyUsage(kDailyUsageDays);
    if (!self || m_refreshGeneration != token)
        co_return;
    // Without an answer the days already held stay. An empty answer is stored too, but leaves the
    // local count running, since dailyBuckets() then still needs it.
    if (daily) {
        setServerDaily(daily);
        if (!daily->isEmpty())
            cancelLocalCount();
    }
    // Done once in the store's life, by the first refresh that gets this far; the flag is set
    // first so that an overlapping refresh does not repeat it.
    if (!m_cleanedRecordings && m_services.local) {
        m_cleanedRecordings = true;
        m_services.local->cleanStaleRecordings();
    }
}

void HistoryStore::reloadFirstPage(bool resetLimit)
{
    // Keeps the reader's depth when the history changes underneath: with 120 entries loaded the
    // limit is 120, with 30 it is 50. A reset goes back to 50.
    const int limit = resetLimit ? kPageSize : std::max(kPageSize, int(m_logs.size()));
    LocalHistoryStore::Page page;
    if (m_services.local)
        page = m_services.local->loadPage(std::nullopt, limit, m_currentKinds);
    // The cursor is replaced before logsChanged goes out, so a slot that asks for more at once
    // continues from the new page, not from the old one.
    m_nextCursor = page.next;
    setLogs(std::move(page.logs));
    setHasMore(m_nextCursor.has_value());
    setErrorMessage(std::nullopt);
    startLocalCount();
}

void HistoryStore::loadMoreIfNeeded(const std::optional<InteractionLog> &after)
{
    // The loading flag also stops re-entry: setLogs() below signals while m_nextCursor still
    // points at the page just read, and a request from a slot would read that page twice.
    if (m_isLoadingMore || !m_hasMore || !m_nextCursor || !m_services.local)
        return;
    const std::optional<qint64> last = m_logs.isEmpty() ? std::nullopt : std::optional(m_logs.last().id);
    const std::optional<qint64> given = after ? std::optional(after->id) : std::nullopt;
    // A request from an entry that is no longer last, say the 50th when 100 are loaded, is
    // ignored. Passing none matches only an empty list.
    if (last != given)
        return;
    m_isLoadingMore = true;
    Q_EMIT isLoadingMoreChanged();
    LocalHistoryStore::Page page = m_services.local->loadPage(m_nextCursor, kPageSize, m_currentKinds);
    // Ids are unique in the list: an entry already loaded, or met twice in the page, is skipped
    // and the copy held first stays.
    QSet<qint64> loaded;
    for (const InteractionLog &log : std::as_const(m_logs))
        loaded.insert(log.id);
    QList<InteractionLog> logs = m_logs;
    for (InteractionLog &log : page.logs) {
        if (!loaded.contains(log.id)) {
            loaded.insert(log.id);
            logs.append(std::move(log));
        }
    }
    setLogs(std::move(logs));
    m_nextCursor = page.next;
    setHasMore(m_nextCursor.has_value());
    m_isLoadingMore = false;
    Q_EMIT isLoadingMoreChanged();
}

void HistoryStore::reset()
{
    // Makes a refresh still waiting drop its daily usage, which would otherwise reappear after the
    // reset.
    m_refreshGeneration = QUuid::createUuid();
    // Has to come before the totals are cleared: a count left running would publish the old ones
    // again.
    cancelLocalCount();
    setLogs({});
    m_nextCursor.reset();
    setServerDaily(std::nullopt);
    setLocalDaily({});
    setErrorMessage(std::nullopt);
    setHasMore(false);
}

// --- daily usage --------------------------------------------------------------------------------

void HistoryStore::cancelLocalCount()
{
    // The worker or the posted steps hold a token of this source, so they see the cancel after the
    // pointer is dropped. A cancelled count publishes nothing and does not emit
    // localCountFinished.
    if (m_localCount) {
        m_localCount->cancel();
        m_localCount.reset();
    }
}

// The local count of a history not read yet reads it a page at a time and lets the event loop
// run after each page, as a chain of posted steps: a step left unrun when the application quits
// frees its state.
struct HistoryStore::LocalCount {
    QPointer<HistoryStore> store;
    std::optional<QList<InteractionKind>> kinds;
    CancelToken token;
    DayWordTotals totals;
    std::optional<HistoryPageCursor> cursor;
    bool read = false;     // at least one page was read
    bool lastPage = false; // the page read last had no next cursor
};

void HistoryStore::startLocalCount()
{
    // One count at a time: a reload starts again from nothing, since the entries or the filter may
    // have changed. When the server has sent days no new count starts, and the local totals stay
    // as they were.
    cancelLocalCount();
    if (m_serverDaily && !m_serverDaily->isEmpty())
        return;
    if (!m_services.local)
        return;
    m_localCount = std::make_shared<CancelSource>();
    // Two routes to the same totals: entries already in memory go to a worker in one piece, while
    // a history not loaded yet is read page by page on the GUI thread.
    if (m_services.local->isLoaded()) {
        countLoaded(m_services.local->allLogs(), m_currentKinds, m_localCount->token());
        return;
    }
    auto count = std::make_shared<LocalCount>();
    count->store = this;
    count->kinds = m_currentKinds;
    count->token = m_localCount->token();
    postCountStep(std::move(count));
}

// The history held in memory is counted as it is now on a worker, which the GUI thread leaves to
// it: a count of 50 000 entries on the GUI thread, even a page at a time, was a third of a second
// of its work for each change of the history. Its totals come back as a posted call, dropped when
// the store or the count is gone by then.
void HistoryStore::countLoaded(QList<InteractionLog> logs, std::optional<QList<InteractionKind>> kinds, CancelToken token)
{
    // The lists are moved into the task, so the worker does not read the store's members. It only
    // carries the QPointer along; that is tested back on the GUI thread, where the store lives.
    Background::pool().start([logs = std::move(logs), kinds = std::move(kinds), token, self = QPointer(this)] {
        DayWordTotals counted;
        for (const InteractionLog &log : logs) {
            if (token.isCancelled())
                return;
            if (log.isShownOnPage(kinds))
                counted.add(log);
        }
        auto totals = std::make_shared<std::map<QDate, qint64>>(counted.take());
        Async::postToGuiThread([self, token, totals] {
            // Cancelling happens on this same thread, so the token cannot change between the check
            // and the writes. A newer count has cancelled this one's token, so the reset below
            // clears this count's own source and not a successor's.
            if (!self || token.isCancelled())
                return;
            self->m_localCount.reset();
            self->setLocalDaily(std::move(*totals));
            Q_EMIT self->localCountFinished();
        });
    });
}

void HistoryStore::postCountStep(std::shared_ptr<LocalCount> count)
{
    // The step's state is handed on from closure to closure and held nowhere else, so when a step
    // returns without posting another, the chain ends and the state is freed.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [count = std::move(count)]() mutable { countStep(std::move(count)); }, Qt::QueuedConnection);
}

void HistoryStore::countStep(std::shared_ptr<LocalCount> count)
{
    // A plain pointer is enough within one step: it runs on the GUI thread without waiting. The
    // next step looks at the QPointer afresh.
    HistoryStore *self = count->store;
    if (count->token.isCancelled() || !self || !self->m_services.local)
        return;
    // Publishing takes a step of its own after the last page. With pages of 50, 50 and 20 entries
    // there are three reading steps and a fourth that publishes; an empty history takes one of
    // each and publishes an empty map, which clears old totals.
    if (count->read && count->lastPage) {
        self->m_localCount.reset();
        self->setLocalDaily(count->totals.take());
        Q_EMIT self->localCountFinished();
        return;
    }
    // The first step has no cursor and so starts at the beginning; later ones continue from where
    // the page before ended. The kinds were copied at the start, so a filter changed meanwhile
    // cannot mix two selections in one total.
    const LocalHistoryStore::Page page = self->m_services.local->loadPage(count->cursor, kPageSize, count->kinds);
    for (const InteractionLog &log : page.logs)
        count->totals.add(log);
    count->read = true;
    count->lastPage = !page.next;
    count->cursor = page.next;
    postCountStep(std::move(count));
}

QList<HistoryDailyBucket> HistoryStore::dailyBuckets(int days) const
{
    QList<HistoryDailyBucket> buckets;
    // The server's days are passed on whole, whatever `days` says; a date that does not parse is
    // left out.
    if (m_serverDaily && !m_serverDaily->isEmpty()) {
        for (const DailyUsageBucket &bucket : *m_serverDaily) {
            const QDate date = QDate::fromString(bucket.date, QStringLiteral("yyyy-MM-dd"));
            if (date.isValid())
                buckets.append({date, bucket.total});
        }
        return buckets;
    }
    const QDate today = localDay(double(Clock::shared().nowMs()));
    // Counts back to 0, which is today: 7 days give back = 6 to 0, oldest first. Zero or less
    // still gives today alone. A day without entries gets a bucket of 0, so the result has no
    // gaps.
    for (int back = std::max(days, 1) - 1; back >= 0; --back) {
        const QDate day = today.addDays(-back);
        const auto found = m_localDaily.find(day);
        buckets.append({day, found == m_localDaily.end() ? 0 : found->second});
    }
    return buckets;
}

// --- retry --------------------------------------------------------------------------------------

std::optional<qint64> HistoryStore::recordingDurationMs(const QString &path)
{
    qint64 duration = 0;
    bool measured = false;
    // The comparison is case-sensitive. An Opus file that cannot be read leaves `measured` false
    // and is estimated from its size below, while one that reads but is malformed counts as 0 and
    // gives none.
    if (QFileInfo(path).suffix() == QStringLiteral("opus")) {
        if (const std::optional<QByteArray> data = FileSystem::shared().read(path)) {
            measured = true;
            try {
                // 50 packets give 3000 ms.
                duration = qint64(HistoryRecording::opusPackets(*data).size()) * 60;
            } catch (...) {
                duration = 0; // a malformed stream
            }
        }
    }
    if (!measured) {
        const QFileInfo info(path);
        // A file of 320 000 bytes gives 10 000 ms; one under 32 bytes, or a missing one, gives 0
        // and so none.
        duration = info.exists() ? info.size() / 32 : 0;
    }
    if (duration < 1)
        return std::nullopt;
    return duration;
}

QCoro::Task<bool> HistoryStore::retry(InteractionLog log)
{
    // A second request for an entry already being sent returns false at once. The id is inserted
    // before the first wait, so two quick clicks cannot both pass.
    if (m_retryingIds.contains(log.id) || !m_services.local)
        co_return false;
    const std::optional<QString> path = m_services.local->recordingPath(log.audioFilename);
    if (!path)
        co_return false;
    const qint64 id = log.id;
    setRetrying(id, true);
    QPointer self(this);
    bool updated = false;
    // Nothing thrown by the request leaves this coroutine: an error becomes false, and the mark
    // set above is cleared below on success and failure alike, or the entry could not be retried
    // again.
    try {
        // Also an entry the device could not transcribe goes to the service: its recogniser is
        // far better than the device's, which already failed on this recording.
        updated = co_await retryOnServer(log, *path);
    } catch (const std::exception &error) {
        qCInfo(lcHistory).noquote() << QStringLiteral("MAC-HISTORY retry failed id=%1 error=%2").arg(id).arg(logDescription(error));
        updated = false;
    } catch (...) {
        updated = false;
    }
    if (self)
        setRetrying(id, false);
    co_return updated;
}

QCoro::Task<bool> HistoryStore::retryOnServer(InteractionLog log, QString path)
{
    if (!m_services.backend)
        co_return false;
    QPointer self(this);
    // Dictionary and persona are those of the moment of the retry, not of the original recording;
    // without context data they are the defaults of an empty snapshot.
    const SharedContextSnapshot snapshot = m_services.contextData ? m_services.contextData->snapshot(false) : SharedContextSnapshot();
    DictateRequest request;
    request.audioURL = QUrl::fromLocalFile(path);
    request.durationMs = recordingDurationMs(path);
    request.dictionary = snapshot.dictionaryEntries;
    request.activeSoul = snapshot.activeSoul;
    const std::shared_ptr<BackendClient> client = m_services.backend();
    const BackendDictateResult result = co_await client->dictate(std::move(request));
    // The store may have been destroyed, or configured without a local history, while the request
    // ran; the text received is then dropped.
    if (!self || !m_services.local)
        co_return false;
    // Only the local history is written here. The loaded list follows through the change observer,
    // which reads the first page again.
    m_services.local->markRetrySucceeded(log.id, result.text, result.requestId);
    co_return true;
}

// --- sync ---------------------------------------------------------------------------------------

bool HistoryStore::isCloudSyncActive() const { return m_services.local && m_services.local->isCloudSyncActive(); }

bool HistoryStore::stillCurrent(int generation) const
{
    // Asked after waits in a sync: false when the local history has moved to another generation or
    // sync was switched off meanwhile, so the caller stops before applying results that belong to
    // the earlier state.
    return m_services.local && m_services.local->syncGeneration() == generation && m_services.local->isCloudSyncActive();
}

// Requests made while history sync is off carry "X-Velor-History-Sync: off", so the server may
// not hold them; its listing would then read as if those entries had been deleted elsewhere. So
// whenever cloud sync becomes active after being seen inactive, the protect mark moves to that
// moment: nothing made before it is removed because the server lacks it. (A deletion made on
// another device before that moment is then not mirrored here, which loses nothing.)
void HistoryStore::noteCloudSyncState()
{
    if (!m_services.local)
        return;
    const std::optional<bool> state = m_services.local->knownCloudSyncState();
    if (!state)
        return; // the account's features are not known (signed out, not fetched yet)
    // An empty optional does not equal false, so the first sighting never moves the mark. An
    // unknown state returned above without being stored, so inactive, unknown, active still counts
    // as becoming active.
    if (m_lastSeenActive == false && *state) {
        HistorySyncLedger ledger = LocalHistoryStore::loadSyncLedger();
        ledger.protectBeforeMs = double(Clock::shared().nowMs());
        LocalHistoryStore::saveSyncLedger(ledger);
        qCInfo(lcHistory).noquote() << "MAC-HISTORY sync active again: entries before now are kept";
    }
    m_lastSeenActive = *state;
}

QCoro::Task<> HistoryStore::syncWithServer()
{
    // Comes before the pass so that a mark due now is saved before the server's listing is
    // compared with the local entries.
    noteCloudSyncState();
    // Set and tested on the GUI thread with no wait in between, so a plain bool is enough to keep
    // two passes apart. An early return here does not emit syncFinished.
    if (!m_services.backend || !isCloudSyncActive() || m_isSyncing)
        co_return;
    QPointer self(this);
    m_isSyncing = true;
    // Errors are caught here so that the flag is cleared below; left set, it would block later
    // passes for the life of the store.
    try {
        co_await runSyncPass();
    } catch (const std::exception &error) {
        qCWarning(lcHistory).noquote() << "MAC-HISTORY sync pass failed:" << logDescription(error);
    } catch (...) {
        qCWarning(lcHistory).noquote() << "MAC-HISTORY sync pass failed";
    }
    if (!self)
        co_return;
    m_isSyncing = false;
    Q_EMIT syncFinished();
}

QCoro::Task<> HistoryStore::runSyncPass()
{
    QPointer self(this);
    LocalHistoryStore &local = *m_services.local;
    const int generation = local.syncGeneration();
    HistorySyncLedger ledger = LocalHistoryStore::loadSyncLedger();
    // On the first pass there is no mark yet. Setting it to now keeps the entries already on this
    // device from being removed merely because the server does not list them.
    if (!ledger.protectBeforeMs)
        ledger.protectBeforeMs = double(Clock::shared().nowMs());
    LocalHistoryStore::saveSyncLedger(ledger);

    const std::shared_ptr<BackendClient> client = m_services.backend();
    // Deletions go up before the listing comes down, so the listing already reflects those the
    // server accepted.
    co_await push(client);
    if (!self || !stillCurrent(generation))
        co_return;
    BackendClient::InteractionLogs listing;
    try {
        listing = co_await client->fetchInteractionLogs(kListingLimit);
    } catch (...) {
        co_return; // silent: the next trigger tries again
    }
    if (!self || !stillCurrent(generation))
        co_return;
    // The local history is read on the writer's thread: the pass goes on once it is there.
    co_await local.read();
    if (!self || !stillCurrent(generation))
        co_return;

    // From here on the pass runs to its end.
    const QDateTime now = Clock::shared().now();
    // Loaded again because the waits above let other code save the ledger. From here to the end
    // nothing waits, so no other GUI-thread work comes between the steps.
    ledger = LocalHistoryStore::loadSyncLedger();
    // Applied only when newer than the clear already recorded: with 1000 in the ledger, a server
    // value of 2000 is applied, while 1000 or less is skipped, so the same clear is not repeated
    // at each pass.
    if (listing.clearedAt && (!ledger.clearedAtMs || *listing.clearedAt > *ledger.clearedAtMs))
        local.applyServerClear(*listing.clearedAt);

    ledger = LocalHistoryStore::loadSyncLedger();
    local.removeLogs(HistoryMerge::remotelyDeletedRequestIds(listing.logs, local.syncEntries(), ledger.protectBeforeMs,
                                                             HistoryMerge::remoteDeletionKinds(), now));
    local.fillBlankFields(listing.logs);

    // Taken after the removals and the filled fields, so the import is matched against the entries
    // as they now stand.
    const QList<HistorySyncLocalEntry> entries = local.syncEntries();
    ledger = LocalHistoryStore::loadSyncLedger();
    const HistoryRetentionPeriod period = LocalHistoryStore::retentionPeriod();
    std::optional<QDateTime> cutoff;
    // A period that keeps 86 400 seconds puts the cutoff exactly that long before now. When none
    // is given the cutoff stays empty.
    if (const std::optional<qint64> kept = HistoryRetention::keptSeconds(period))
        cutoff = now.addSecs(-*kept);
    const QList<ServerInteractionLog> imports =
        HistoryMerge::importableServerLogs(listing.logs, entries, ledger, cutoff, period == HistoryRetentionPeriod::off);
    local.insertServerLogs(imports, m_services.deviceId());
    qCInfo(lcHistory).noquote() << QStringLiteral("MAC-HISTORY sync listed=%1 imported=%2").arg(listing.logs.size()).arg(imports.size());

    // Without resetting the limit, so a reader who has loaded several pages keeps them after a
    // background sync.
    reloadFirstPage(false);
    // Counts passes that reached the end; syncFinished also follows one that stopped early.
    ++m_completedSyncs;
}

QCoro::Task<> HistoryStore::pushPendingDeletions()
{
    noteCloudSyncState();
    if (!m_services.backend || !isCloudSyncActive())
        co_return;
    co_await push(m_services.backend());
}

QCoro::Task<> HistoryStore::push(std::shared_ptr<BackendClient> client)
{
    QPointer self(this);
    // The caller must have found cloud sync active just before, which implies a local history; it
    // is used here unchecked.
    const int generation = m_services.local->syncGeneration();
    HistorySyncLedger ledger = LocalHistoryStore::loadSyncLedger();
    if (ledger.pendingClearAll) {
        // The server is given the recorded moment of the clear rather than the time of sending,
        // which may be much later; now is used only when none was recorded.
        const double before = ledger.clearedAtMs.value_or(double(Clock::shared().nowMs()));
        try {
            co_await client->clearInteractionLogs(before);
        } catch (...) {
            co_return; // the clear and every deletion wait for a later pass
        }
        if (!self || !stillCurrent(generation))
            co_return;
        // Loaded afresh before saving: a deletion added to the ledger during the request would be
        // lost if the older copy were written back.
        ledger = LocalHistoryStore::loadSyncLedger();
        ledger.pendingClearAll = false;
        LocalHistoryStore::saveSyncLedger(ledger);
    }
    // A copy, as removePendingDelete() works on the stored list while this loop walks it.
    const QStringList pending = LocalHistoryStore::loadSyncLedger().pendingDeletes;
    for (const QString &requestId : pending) {
        try {
            co_await client->deleteInteractionLogs({pathKey(), requestId}, {});
        } catch (...) {
            continue; // stays pending
        }
        // Stopping here leaves the id pending although its request went through, so a later push
        // sends that deletion once more.
        if (!self || !stillCurrent(generation))
            co_return;
        m_services.local->removePendingDelete(requestId);
    }
}

// --- day groups and export ----------------------------------------------------------------------

QList<HistoryStore::DaySection> HistoryStore::groupedByDay(const QList<InteractionLog> &logs)
{
    // Sorted through indices, so each entry is copied once, into its section.
    std::vector<qsizetype> order(size_t(logs.size()));
    for (qsizetype i = 0; i < logs.size(); ++i)
        order[size_t(i)] = i;
    // Stable, so entries with the same time keep the order they came in.
    std::stable_sort(order.begin(), order.end(), [&logs](qsizetype a, qsizetype b) { return logs[a].createdAt > logs[b].createdAt; });
    const DateFormatter formatter(L10n::format(QStringLiteral("M月d日")));
    const LocalDays days;
    const QDate today = days.dayOf(double(Clock::shared().nowMs())).date;
    const QDate yesterday = today.addDays(-1);
    const QString todayTitle = L10n::format(QStringLiteral("今天"));
    const QString yesterdayTitle = L10n::format(QStringLiteral("昨天"));

    QList<DaySection> sections;
    QHash<QString, qsizetype> sectionOf;
    // Sorted entries of one day come together: each day's bounds and section are worked out once.
    LocalDays::Day current;
    qsizetype section = -1;
    for (const qsizetype index : order) {
        const InteractionLog &log = logs[index];
        if (section < 0 || !current.contains(qint64(log.createdAt))) {
            current = days.dayOf(log.createdAt);
            const QDate day = current.date;
            const QString title = day == today       ? todayTitle
                                  : day == yesterday ? yesterdayTitle
                                                     : formatter.format(log.createdAt);
            // The title decides the section. Entries of 5 March 2025 and 5 March 2024 get the same
            // title, so the older ones join the section made by the newer, even with other days in
            // between.
            const auto found = sectionOf.constFind(title);
            if (found == sectionOf.constEnd()) {
                // The size before appending is the new section's index. An index stays valid when
                // the list grows, where a pointer to the section might not.
                section = sections.size();
                sectionOf.insert(title, section);
                sections.append({title, {}});
            } else {
                section = *found;
            }
        }
        sections[section].logs.append(log);
    }
    return sections;
}

QString HistoryStore::exportText(const QDateTime &at)
{
    // Times keep this fixed pattern and locale, while the header and the verbs go through L10n.
    const DateFormatter timeFormat(QStringLiteral("yyyy-MM-dd HH:mm"), DateFormatter::Form::pattern, QStringLiteral("zh_CN"));
    const QString header = L10n::format(QStringLiteral("Velor 历史记录 — 导出于 {0}"), {timeFormat.format(at)});
    QList<InteractionLog> logs;
    if (m_services.local) {
        // What the tab shows.
        for (const InteractionLog &log : m_services.local->allLogs()) {
            if (log.isShownOnPage(m_currentKinds))
                logs.append(log);
        }
    }
    // Entries come newest first, many in the same minute and with few verbs: each minute's text
    // and each verb's interface text are worked out once.
    qint64 minute = std::numeric_limits<qint64>::min();
    QString minuteText;
    QHash<QString, QString> verbs;
    QStringList sections;
    for (const DaySection &section : groupedByDay(logs)) {
        QString text = QStringLiteral("## ") + section.title;
        for (const InteractionLog &log : section.logs) {
            // Times from 120 000 to 179 999 ms all give minute 2 and share one text. The initial
            // lowest value matches no entry, so the first one is always formatted.
            const qint64 thisMinute = qint64(std::floor(log.createdAt / 60000.0));
            if (thisMinute != minute) {
                minute = thisMinute;
                minuteText = timeFormat.format(log.createdAt);
            }
            const QString verbKey = log.displayVerb();
            auto verb = verbs.constFind(verbKey);
            if (verb == verbs.constEnd())
                verb = verbs.insert(verbKey, L10n::format(verbKey));
            const QString primary = log.primaryText();
            // An entry becomes a line like "2025-03-05 14:07 [verb] text". A message stored as a
            // text key is translated first and then put on one line, so breaks in the translation
            // are removed too.
            text += QLatin1Char('\n') + minuteText + QStringLiteral(" [") + *verb + QStringLiteral("] ")
                    + oneLine(log.outputIsTextKey() ? L10n::format(primary) : primary);
        }
        sections.append(std::move(text));
    }
    const QString body = sections.join(QStringLiteral("\n\n"));
    return header + QStringLiteral("\n\n") + (body.isEmpty() ? L10n::format(QStringLiteral("(无记录)")) : body);
}

QString HistoryStore::exportFileName(const QDateTime &at)
{
    // Only digits and hyphens are used for the time, since a colon is not allowed in file names on
    // some systems.
    return QStringLiteral("velor-history-") + at.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".txt");
}
