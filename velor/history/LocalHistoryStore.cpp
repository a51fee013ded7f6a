#include "history/LocalHistoryStore.h"

#include "app/LegacyDefaultsMigration.h"
#include "audio/AudioRecorder.h"
#include "audio/HistoryRecording.h"
#include "audio/UploadStream.h"
#include "core/Log.h"
#include "core/Text.h"
#include "history/HistorySourceLabel.h"
#include "history/RoundKeeping.h"
#include "history/RoundMarks.h"
#include "history/ServerInteractionLog.h"
#include "network/CommonHeaders.h"

#include "platform/files/FileNames.h"
#include "platform/files/FileSystem.h"
#include "platform/files/StandardLocations.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/preferences/Preferences.h"
#include "platform/time/Clock.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QPromise>
#include <QUuid>
#include <QtNumeric>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kSecondsThreshold = 10000000000.0;
constexpr double kStaleRecordingSeconds = 3600;
// How long the store's end waits for the writes still under way (a wait of a quit).
constexpr std::chrono::milliseconds kClosingWait(2000);

InteractionLog normalised(InteractionLog log)
{
    if (log.createdAt < kSecondsThreshold)
        log.createdAt *= 1000;
    return log;
}

bool isBlank(const std::optional<QString> &text)
{
    return !text || Text::trimmed(*text).isEmpty();
}

QStringList recordingsOf(const QList<InteractionLog> &logs, const QSet<qint64> &leaving)
{
    QStringList names;
    for (const InteractionLog &log : logs) {
        if (leaving.contains(log.id) && log.audioFilename)
            names.append(*log.audioFilename);
    }
    return names;
}

QSet<qint64> idsOf(const QList<InteractionLog> &logs)
{
    QSet<qint64> ids;
    for (const InteractionLog &log : logs)
        ids.insert(log.id);
    return ids;
}


bool newerFirst(const InteractionLog &a, const InteractionLog &b)
{
    return a.createdAt > b.createdAt;
}

// The list as the store holds it: times in milliseconds, newest first (entries of one time in the
// order given). Whether any time had to change.
bool putInOrder(QList<InteractionLog> &logs)
{
    bool changed = false;
    bool newestFirst = true;
    bool oldestFirst = true; // as rows come from the table, in the order they were written
    for (qsizetype i = 0; i < logs.size(); ++i) {
        if (logs[i].createdAt < kSecondsThreshold) {
            logs[i].createdAt *= 1000;
            changed = true;
        }
        if (i > 0 && newerFirst(logs[i], logs[i - 1]))
            newestFirst = false;
        if (i > 0 && newerFirst(logs[i - 1], logs[i]))
            oldestFirst = false;
    }
    if (newestFirst)
        return changed;
    if (!oldestFirst) {
        std::stable_sort(logs.begin(), logs.end(), newerFirst);
        return changed;
    }
    // Turned round, with entries of one time kept in the order given.
    std::reverse(logs.begin(), logs.end());
    for (auto run = logs.begin(); run != logs.end();) {
        const auto end = std::find_if(run, logs.end(), [&run](const InteractionLog &log) { return log.createdAt != run->createdAt; });
        std::reverse(run, end);
        run = end;
    }
    return changed;
}

} // namespace

LocalHistoryStore::LocalHistoryStore(ContainerProvider container)
    : m_container(std::move(container))
    , m_rounds(std::make_unique<RoundKeeping>(*this))
{
    if (!m_container)
        m_container = [] { return std::optional<QString>(StandardLocations::localDataContainer()); };
}

LocalHistoryStore::~LocalHistoryStore()
{
    // What is still on its way reaches the file, and the file is closed, within what is left of
    // the quit's bound for writes; what is not done by then is left to the marks of its rounds,
    // which the next start reads. Replies run while everything is here; nobody is told of a
    // change any more.
    m_closing = true;
    if (m_persistence) {
        if (!m_quitWrites)
            m_quitWrites.emplace(kClosingWait);
        const auto left = std::chrono::milliseconds(std::max<qint64>(0, m_quitWrites->remainingTime()));
        if (!m_persistence->closeWithin(left))
            qCWarning(lcHistory).noquote() << "MAC-HISTORY quit: writes not done within the bound, left to the next start";
    }
}

QStringList LocalHistoryStore::recordingsLeaving(const QList<InteractionLog> &all, const QList<InteractionLog> &kept)
{
    return recordingsOf(all, idsOf(all) - idsOf(kept));
}

std::optional<QString> LocalHistoryStore::container() const
{
    auto folder = m_container();
    if (folder && folder->isEmpty())
        return std::nullopt;
    return folder;
}

HistoryPersistence &LocalHistoryStore::persistence()
{
    if (!m_persistence) {
        const auto folder = container();
        std::optional<QString> database;
        std::optional<QString> legacy;
        if (folder) {
            database = *folder + QLatin1Char('/') + kDatabaseFilename;
            legacy = *folder + QLatin1Char('/') + kLegacyFilename;
        }
        m_persistence = std::make_unique<HistoryPersistence>(database, legacy, std::nullopt,
                                                             [](const QString &line) { qCInfo(lcHistory).noquote() << line; });
        m_persistence->setSetAsideHandler([](int recovered) {
            NotificationCenter::defaultCenter().post(kHistoryDatabaseSetAside, nullptr, {{QStringLiteral("recovered"), recovered}});
        });
        m_persistence->setPagesChangedHandler([this] { postDidChange(); });
    }
    return *m_persistence;
}

void LocalHistoryStore::waitForWrites()
{
    if (m_persistence)
        m_persistence->waitForWrites();
}

bool LocalHistoryStore::waitForWritesAtQuit()
{
    if (!m_quitWrites)
        m_quitWrites.emplace(kClosingWait);
    const auto left = std::chrono::milliseconds(std::max<qint64>(0, m_quitWrites->remainingTime()));
    return !m_persistence || m_persistence->waitForWritesWithin(left);
}

QCoro::Task<bool> LocalHistoryStore::hasUnpersistedChanges()
{
    // Dropped with the writer, the promise ends the wait as cancelled.
    auto written = std::make_shared<QPromise<void>>();
    written->start();
    const QFuture<void> answer = written->future();
    persistence().afterWrites([written] { written->finish(); });
    const std::weak_ptr<char> life = m_life;
    co_await answer;
    co_return !life.expired() && m_hasUnpersistedChanges;
}

void LocalHistoryStore::takeList(QList<InteractionLog> logs, bool clean, bool legacyImported)
{
    const bool rewrite = putInOrder(logs);
    m_loaded = Loaded { std::move(logs), clean, legacyImported, rewrite };
    listReplaced();
}

void LocalHistoryStore::readIfNeeded()
{
    if (m_reading)
        return;
    HistoryPersistence &store = persistence();
    // A first read that failed (the database held by another process, say) left a list with only
    // what was recorded since: the stored history is read again until it shows.
    if (m_loaded && (store.hasRead() || !store.hasLocation()))
        return;
    const bool again = m_loaded.has_value();
    m_reading = true;
    store.loadLater([this, again](HistoryPersistence::Loaded loaded) { takeRead(std::move(loaded), again); });
}

void LocalHistoryStore::takeRead(HistoryPersistence::Loaded stored, bool again)
{
    m_reading = false;
    HistoryPersistence &store = persistence();
    if (!again) {
        takeList(std::move(stored.records), stored.clean, stored.legacyImported);
    } else if (store.hasRead()) {
        // The entries recorded meanwhile keep their content under ids above every stored one.
        QList<InteractionLog> merged = std::move(stored.records);
        qint64 largest = store.largestStoredId();
        for (const InteractionLog &log : std::as_const(merged))
            largest = std::max(largest, log.id);
        qint64 next = largest + 1;
        const bool pending = !m_loaded->items.isEmpty();
        for (InteractionLog log : std::as_const(m_loaded->items)) {
            log.id = next++;
            merged.append(std::move(log));
        }
        takeList(std::move(merged), stored.clean, stored.legacyImported);
        if (pending)
            persistLater();
    }
    m_rounds->settleEarlierRuns();
    // A step may ask for more (another read, another step): those wait their own turn.
    const std::vector<std::function<void()>> steps = std::exchange(m_afterRead, {});
    for (const std::function<void()> &step : steps)
        step();
}

void LocalHistoryStore::afterRead(std::function<void()> step)
{
    readIfNeeded();
    // After a first read that failed, on the list as it is (the read again merges into it).
    if (!m_loaded) {
        m_afterRead.push_back(std::move(step));
        return;
    }
    m_rounds->settleEarlierRuns();
    step();
}

QCoro::Task<> LocalHistoryStore::read()
{
    readIfNeeded();
    if (!m_reading) {
        m_rounds->settleEarlierRuns();
        co_return;
    }
    // Dropped with the store, the promise ends the wait as cancelled.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    const QFuture<void> read = done->future();
    m_afterRead.push_back([done] { done->finish(); });
    co_await read;
}

QList<InteractionLog> LocalHistoryStore::allLogs() const
{
    return m_loaded ? m_loaded->items : QList<InteractionLog>();
}

bool LocalHistoryStore::isClean() const
{
    return m_loaded && m_loaded->clean;
}

qint64 LocalHistoryStore::nextId()
{
    // Above every id in memory and every id in the table, rows that did not decode included, and
    // above the ids the writer is going to give the rows asked for before the list was there.
    const qint64 stored = (m_persistence ? m_persistence->largestStoredId() : 0) + m_unlistedRows;
    return std::max(stored, m_loaded ? facts().largestId : 0) + 1;
}

namespace {

void fold(double &oldestMs, qsizetype &irregular, qsizetype &synced, qint64 &largestId, const InteractionLog &log)
{
    if (!std::isfinite(log.createdAt) || log.createdAt < kSecondsThreshold)
        ++irregular;
    // Retention drops an entry whose time is no number: it counts as the oldest.
    oldestMs = std::isnan(log.createdAt) ? -qInf()
                                         : std::min(oldestMs, log.createdAt < kSecondsThreshold ? log.createdAt * 1000 : log.createdAt);
    synced += log.isSynced ? 1 : 0;
    largestId = std::max(largestId, log.id);
}

} // namespace

const LocalHistoryStore::Facts &LocalHistoryStore::facts()
{
    if (!m_facts) {
        Facts facts;
        facts.oldestMs = qInf();
        for (const InteractionLog &log : std::as_const(m_loaded->items))
            fold(facts.oldestMs, facts.irregular, facts.synced, facts.largestId, log);
        // Rows still in seconds are written in milliseconds by the next save of the whole list.
        facts.irregular += m_loaded->timesToRewrite ? 1 : 0;
        m_facts = facts;
    }
    return *m_facts;
}

void LocalHistoryStore::noteFacts(const InteractionLog &entry)
{
    // An entry changed in place only adds to the counts: the facts stay on the safe side.
    if (m_facts)
        fold(m_facts->oldestMs, m_facts->irregular, m_facts->synced, m_facts->largestId, entry);
}

void LocalHistoryStore::listReplaced()
{
    m_facts.reset();
}

bool LocalHistoryStore::pruneDue()
{
    const Facts &known = facts();
    if (known.synced > kMaxItems)
        return true;
    const auto seconds = HistoryRetention::keptSeconds(retentionPeriod());
    if (!seconds)
        return false;
    const double cutoffMs = double(Clock::shared().nowMs()) - double(*seconds) * 1000.0;
    return !(known.oldestMs >= cutoffMs);
}

void LocalHistoryStore::persist(QList<InteractionLog> logs, HistoryRowDatabase::Sync sync, std::function<void(bool saved)> done)
{
    if (!m_loaded) {
        afterRead([this, logs = std::move(logs), sync, done = std::move(done)]() mutable {
            persist(std::move(logs), sync, std::move(done));
        });
        return;
    }
    const bool clean = m_loaded->clean;
    const bool legacyImported = m_loaded->legacyImported;
    HistoryPersistence &store = persistence();
    if (!store.hasRead() && store.hasLocation()) {
        // The first read failed, so the list holds only what was recorded since: it is read again
        // now that the database may be there, and what the list holds is kept beside it.
        takeList(std::move(logs), clean, legacyImported);
        m_hasUnpersistedChanges = true;
        readIfNeeded();
        if (done)
            done(false);
        return;
    }
    // Written as given (times in seconds stay so until the list's next whole save).
    store.saveLater(logs, sync, [this, done = std::move(done)](bool saved) {
        m_hasUnpersistedChanges = !saved;
        if (done)
            done(saved);
    });
    takeList(std::move(logs), clean, legacyImported);
}

void LocalHistoryStore::persistLater(Sync sync)
{
    if (!persistence().hasRead()) {
        m_hasUnpersistedChanges = true;
        return;
    }
    persistence().saveLater(m_loaded->items, sync, [this](bool saved) { m_hasUnpersistedChanges = !saved; });
    m_loaded->timesToRewrite = false;
    listReplaced();
}

void LocalHistoryStore::postDidChange()
{
    if (!m_closing)
        NotificationCenter::defaultCenter().post(kHistoryDidChange);
}

// --- recording rounds ---------------------------------------------------------------------------

void LocalHistoryStore::appendLog(const Round &round)
{
    if (Text::trimmed(round.outputText).isEmpty())
        return;
    if (retentionPeriod() == HistoryRetentionPeriod::off)
        return;
    // The outcome of a begun round takes its line's place (unless the line went meanwhile); a
    // history not read yet is not read for it.
    if (m_rounds->settle(round)) {
        pruneIfDue();
        if (m_loaded)
            postDidChange(); // else once its write is in the file, which the page reads
        return;
    }
    InteractionLog entry;
    RoundKeeping::takeRound(entry, round);
    entry.createdAt = round.createdAt;
    entry.audioFilename = round.audioFilename;
    entry.isSynced = false;
    if (!m_loaded && persistence().hasLocation()) {
        // Not read for it either: the entry goes into the database as it is, where the first
        // read finds it (retention and the cap come with a later round, once the list is read).
        // One the database would not take is kept in the list, once it is read.
        writeLine(std::make_shared<HistoryPersistence::Row>(), entry, Sync::synced, [this, entry](bool stored) {
            if (stored || m_closing)
                return;
            afterRead([this, entry] {
                addEntry(entry);
                postDidChange();
            });
        });
        return;
    }
    // Without a place for the database the list is there at once (empty).
    afterRead([this, entry = std::move(entry)] {
        addEntry(entry);
        postDidChange();
    });
}

qint64 LocalHistoryStore::addEntry(InteractionLog entry)
{
    const qint64 id = entry.id = nextId();
    const auto seconds = HistoryRetention::keptSeconds(retentionPeriod());
    const double cutoffMs = seconds ? double(Clock::shared().nowMs()) - double(*seconds) * 1000.0 : -qInf();
    // In place unless something leaves, or an entry in seconds waits to be written in milliseconds.
    if (entry.createdAt >= cutoffMs && facts().irregular == 0 && !pruneDue() && appendInPlace(entry))
        return id;
    QList<InteractionLog> all = allLogs();
    all.prepend(std::move(entry));

    QList<InteractionLog> kept = capSyncedEntries(retained(all, Clock::shared().nowMs()));
    const QStringList dropped = recordingsLeaving(all, kept);
    all = {};
    putInOrder(kept);
    m_loaded->items = std::move(kept);
    persistLater();
    deleteRecordings(dropped);
    return id;
}

qsizetype LocalHistoryStore::placeOf(const InteractionLog &entry) const
{
    const QList<InteractionLog> &items = m_loaded->items;
    return std::partition_point(items.begin(), items.end(), [&entry](const InteractionLog &log) {
        return log.createdAt > entry.createdAt;
    }) - items.begin();
}

// A round appended without handing the whole list to the persistence, which compares every
// entry: for the common case where nothing leaves by retention or the cap (the caller tells) and
// nothing failed to be written before, the database holds the list in memory but for the writes
// under way, which go in order. The result, in memory and in the database, is the one the
// whole-list path gives.
bool LocalHistoryStore::appendInPlace(const InteractionLog &entry)
{
    if (m_hasUnpersistedChanges || !std::isfinite(entry.createdAt) || entry.createdAt < kSecondsThreshold
        || !persistence().hasRead())
        return false;
    m_loaded->items.insert(placeOf(entry), entry);
    noteFacts(entry);
    auto row = std::make_shared<HistoryPersistence::Row>();
    row->id = entry.id;
    persistence().writeRow(row, entry, Sync::synced, [this](bool saved) {
        if (!saved)
            m_hasUnpersistedChanges = true;
    });
    return true;
}

void LocalHistoryStore::putLine(const InteractionLog &line, bool fresh)
{
    QList<InteractionLog> &items = m_loaded->items;
    // A round's line is near the front: found at once, and changed where it is unless its time
    // moves it.
    const qsizetype at = fresh ? items.size()
                               : std::find_if(items.cbegin(), items.cend(), [id = line.id](const InteractionLog &log) {
                                     return log.id == id;
                                 }) - items.cbegin();
    const bool inPlace = at < items.size() && (at == 0 || items[at - 1].createdAt >= line.createdAt)
                         && (at + 1 == items.size() || items[at + 1].createdAt <= line.createdAt);
    if (inPlace) {
        items[at] = line;
    } else {
        if (at < items.size())
            items.removeAt(at);
        items.insert(placeOf(line), line);
    }
    noteFacts(line);
}

void LocalHistoryStore::writeLine(const HistoryPersistence::RowRef &row, InteractionLog &line, Sync sync,
                                  std::function<void(bool stored)> done)
{
    // A row whose first write was asked for before the list was there takes the id the writer
    // gives it: its line joins the list when that write is done.
    const bool listed = m_loaded && !(line.id == 0 && row->id == 0 && row->awaitingId);
    bool first = false;
    if (listed) {
        // A new line takes an id no entry has: it is not looked for.
        const bool fresh = line.id == 0 && row->id == 0;
        if (line.id == 0)
            line.id = row->id != 0 ? row->id.load() : nextId();
        row->id = line.id;
        putLine(line, fresh);
    } else if (line.id == 0 && row->id == 0 && !row->awaitingId) {
        row->awaitingId = first = true;
        ++m_unlistedRows;
    }
    persistence().writeRow(row, line, sync, [this, listed, first, row, written = line, done = std::move(done)](bool stored) mutable {
        if (first) {
            row->awaitingId = false;
            --m_unlistedRows;
        }
        if (!stored && m_loaded && listed)
            m_hasUnpersistedChanges = true;
        if (!listed) {
            // The list read meanwhile did not have it; a page read from the file did not show it.
            if (m_loaded && stored && row->id != 0) {
                written.id = row->id;
                putLine(written, false);
            }
            postDidChange();
        }
        if (done)
            done(stored);
    });
}

void LocalHistoryStore::removeLine(const HistoryPersistence::RowRef &row, qint64 id)
{
    const bool removedNow = m_loaded && id != 0;
    if (removedNow) {
        QList<InteractionLog> &items = m_loaded->items;
        const auto found
            = std::find_if(items.begin(), items.end(), [id](const InteractionLog &log) { return log.id == id; });
        if (found != items.end())
            items.erase(found);
        postDidChange();
    }
    persistence().removeRow(row, [this, removedNow, row](bool removed) {
        if (!removed && m_loaded)
            m_hasUnpersistedChanges = true;
        if (removedNow)
            return;
        // A line the list took in meanwhile (its write was asked for before the list was there).
        if (m_loaded && row->id != 0) {
            QList<InteractionLog> &items = m_loaded->items;
            items.removeIf([id = row->id.load()](const InteractionLog &log) { return log.id == id; });
        }
        postDidChange();
    });
}

void LocalHistoryStore::pruneIfDue()
{
    if (!m_loaded || !pruneDue())
        return;
    const QList<InteractionLog> all = m_loaded->items;
    QList<InteractionLog> kept = capSyncedEntries(retained(all, Clock::shared().nowMs()));
    const QStringList dropped = recordingsLeaving(all, kept);
    m_loaded->items = std::move(kept);
    persistLater();
    deleteRecordings(dropped);
}

std::optional<QString> LocalHistoryStore::recordingsFolder() const
{
    if (retentionPeriod() == HistoryRetentionPeriod::off)
        return std::nullopt;
    const auto folder = container();
    if (!folder)
        return std::nullopt;
    return *folder + QLatin1Char('/') + kRecordingsDirName;
}

QCoro::Task<std::optional<QString>> LocalHistoryStore::stashRecording(QString path)
{
    const std::optional<QString> recordings = recordingsFolder();
    if (!recordings)
        co_return std::nullopt;
    // A begun round's recording is kept under the name its line gives it.
    if (m_rounds->isBegun(path))
        co_return co_await m_rounds->copyOf(path);
    co_return co_await QtConcurrent::run([path, folder = *recordings] { return copyRecording(path, folder); });
}

QCoro::Task<LocalHistoryStoring::RoundStart> LocalHistoryStore::beginRound(RoundKind kind, QString recordingPath)
{
    return m_rounds->begin(kind, recordingPath);
}

std::optional<QString> LocalHistoryStore::begunRecordingName(const QString &recordingPath) const
{
    return m_rounds->recordingName(recordingPath);
}

bool LocalHistoryStore::endRound(const QString &recordingPath)
{
    return m_rounds->end(recordingPath);
}

void LocalHistoryStore::keepRoundsAtQuit(const std::optional<QString> &recordingInProgress, RoundKind kind)
{
    m_rounds->keepAtQuit(recordingInProgress, kind);
}

bool LocalHistoryStore::rescueCapture(const QString &path, const std::optional<QString> &container)
{
    return RoundKeeping::rescueCapture(path, container);
}

void LocalHistoryStore::noteCaptureKind(const QString &capturePath, RoundKind kind)
{
    const QString tag = RoundMarks::tagOf(kind);
    if (tag != QStringLiteral("dictate"))
        RoundMarks::noteCapture(capturePath, tag);
}

void LocalHistoryStore::noteCaptureCancelled(const QString &capturePath, bool cancelled)
{
    if (cancelled)
        RoundMarks::noteCapture(capturePath, QStringLiteral("cancelled"));
    else
        FileSystem::shared().remove(RoundMarks::captureNotePath(capturePath, QStringLiteral("cancelled")));
}

void LocalHistoryStore::forgetCapture(const QString &capturePath)
{
    RoundMarks::forgetCapture(capturePath);
}

void LocalHistoryStore::deleteRecording(const std::optional<QString> &name)
{
    // A stored name is a bare name; anything else is never joined to a path.
    if (!name || !FileNames::isBareName(*name))
        return;
    const auto folder = container();
    if (!folder)
        return;
    const QString recordings = *folder + QLatin1Char('/') + kRecordingsDirName;
    FileSystem::shared().remove(recordings + QLatin1Char('/') + *name);
    RoundMarks::clearUnsettled(recordings, *name);
}

void LocalHistoryStore::deleteRecordings(const QStringList &names)
{
    for (const QString &name : names)
        deleteRecording(name);
}

// --- record operations --------------------------------------------------------------------------

LocalHistoryStore::Page LocalHistoryStore::loadPage(const std::optional<HistoryPageCursor> &before, int limit,
                                                          const std::optional<QList<InteractionKind>> &kinds)
{
    // From memory while the database lags behind: a write failed, or some are on their way.
    if (m_loaded && (m_hasUnpersistedChanges || persistence().writesPending())) {
        // allLogs() is newest first, so only entries of one time need ordering among themselves
        // (by id as text, the database's order), and the walk ends once the page and one more are
        // found.
        const QList<InteractionLog> all = allLogs();
        const qsizetype count = std::max(0, limit);
        const auto wanted = [&](const InteractionLog &log) {
            if (!log.isShownOnPage(kinds))
                return false;
            if (!before)
                return true;
            if (log.createdAt < before->createdAtMs)
                return true;
            if (log.createdAt != before->createdAtMs)
                return false;
            const QString id = QString::number(log.id);
            return id != before->id && id < before->id;
        };
        QList<InteractionLog> kept;
        QList<const InteractionLog *> group;
        for (qsizetype start = 0; start < all.size() && kept.size() <= count;) {
            qsizetype end = start + 1;
            while (end < all.size() && all[end].createdAt == all[start].createdAt)
                ++end;
            group.clear();
            for (qsizetype i = start; i < end; ++i) {
                if (wanted(all[i]))
                    group.append(&all[i]);
            }
            if (group.size() > 1)
                std::stable_sort(group.begin(), group.end(), [](const InteractionLog *a, const InteractionLog *b) {
                    return QString::number(a->id) > QString::number(b->id);
                });
            for (const InteractionLog *log : std::as_const(group))
                kept.append(*log);
            start = end;
        }
        Page page;
        page.logs = kept.mid(0, count);
        if (kept.size() > count && !page.logs.isEmpty())
            page.next = HistoryPageCursor{page.logs.last().createdAt, QString::number(page.logs.last().id)};
        return page;
    }
    std::optional<QStringList> names;
    if (kinds) {
        names = QStringList();
        for (const InteractionKind kind : *kinds)
            names->append(InteractionKinds::rawValue(kind));
    }
    auto stored = persistence().loadPage(before, limit, names);
    Page page;
    for (InteractionLog &log : stored.records)
        page.logs.append(normalised(std::move(log)));
    page.next = stored.next;
    return page;
}

void LocalHistoryStore::removeLog(qint64 id)
{
    afterRead([this, id] { removeLogNow(id); });
}

void LocalHistoryStore::removeLogNow(qint64 id)
{
    QList<InteractionLog> all = allLogs();
    const auto found = std::find_if(all.begin(), all.end(), [id](const InteractionLog &log) { return log.id == id; });
    if (found == all.end())
        return;
    const InteractionLog removed = *found;
    all.erase(found);
    persist(all);
    deleteRecording(removed.audioFilename);
    if (removed.requestId && isSyncEnabled() && removed.status != QStringLiteral("failed")) {
        HistorySyncLedger ledger = loadSyncLedger();
        ledger.addPendingDelete(*removed.requestId);
        saveSyncLedger(ledger);
    }
    postDidChange();
}

void LocalHistoryStore::clearAll()
{
    afterRead([this] { clearAllNow(); });
}

void LocalHistoryStore::clearAllNow()
{
    persistence().deleteAllLater({});
    takeList({}, true, true);
    if (const auto folder = container())
        FileSystem::shared().remove(*folder + QLatin1Char('/') + kRecordingsDirName);
    if (isSyncEnabled()) {
        HistorySyncLedger ledger = loadSyncLedger();
        ledger.clearedAtMs = double(Clock::shared().nowMs());
        saveSyncLedger(ledger);
        ledger = loadSyncLedger();
        ledger.pendingDeletes.clear();
        saveSyncLedger(ledger);
        ledger = loadSyncLedger();
        ledger.pendingClearAll = true;
        saveSyncLedger(ledger);
    }
    postDidChange();
}

void LocalHistoryStore::markRetrySucceeded(qint64 id, const QString &outputText, const std::optional<QString> &requestId)
{
    afterRead([this, id, outputText, requestId] { markRetrySucceededNow(id, outputText, requestId); });
}

void LocalHistoryStore::markRetrySucceededNow(qint64 id, const QString &outputText, const std::optional<QString> &requestId)
{
    QList<InteractionLog> all = allLogs();
    const auto found = std::find_if(all.begin(), all.end(), [id](const InteractionLog &log) { return log.id == id; });
    if (found == all.end())
        return;
    found->outputText = outputText;
    found->status = QStringLiteral("ok");
    if (requestId)
        found->requestId = requestId;
    // The service made this text: the entry is the service's round now, for sync as for import.
    found->offlineLocale.reset();
    if (found->audioFilename)
        if (const std::optional<QString> recordings = recordingsFolder())
            RoundMarks::clearUnsettled(*recordings, *found->audioFilename);
    persist(all);
    postDidChange();
}

// --- retention ----------------------------------------------------------------------------------

HistoryRetentionPeriod LocalHistoryStore::retentionPeriod()
{
    touchLegacyDefaultsMigration();
    const auto stored = Preferences::standard().stringValue(HistoryRetention::kPreferenceKey);
    if (!stored)
        return HistoryRetentionPeriod::keepForever;
    return HistoryRetention::fromName(*stored).value_or(HistoryRetentionPeriod::keepForever);
}

QList<InteractionLog> LocalHistoryStore::retained(const QList<InteractionLog> &logs, qint64 nowMs)
{
    const auto seconds = HistoryRetention::keptSeconds(retentionPeriod());
    if (!seconds)
        return logs;
    const double cutoffMs = double(nowMs) - double(*seconds) * 1000.0;
    QList<InteractionLog> kept;
    for (const InteractionLog &log : logs) {
        if (log.createdAt >= cutoffMs)
            kept.append(log);
    }
    return kept;
}

void LocalHistoryStore::setRetention(HistoryRetentionPeriod period)
{
    touchLegacyDefaultsMigration();
    Preferences::standard().setValue(HistoryRetention::kPreferenceKey, HistoryRetention::name(period));
    afterRead([this] { pruneByRetentionNow(); });
}

void LocalHistoryStore::pruneByRetentionNow()
{
    const QList<InteractionLog> all = allLogs();
    const QList<InteractionLog> kept = retained(all, Clock::shared().nowMs());
    if (kept.size() == all.size())
        return;
    persist(kept);
    deleteRecordings(recordingsLeaving(all, kept));
    postDidChange();
}

QList<InteractionLog> LocalHistoryStore::capSyncedEntries(const QList<InteractionLog> &logs)
{
    QList<const InteractionLog *> synced;
    for (const InteractionLog &log : logs) {
        if (log.isSynced)
            synced.append(&log);
    }
    if (synced.size() <= kMaxItems)
        return logs;
    std::stable_sort(synced.begin(), synced.end(),
                     [](const InteractionLog *a, const InteractionLog *b) { return a->createdAt < b->createdAt; });
    QSet<qint64> dropped;
    for (qsizetype i = 0; i < synced.size() - kMaxItems; ++i)
        dropped.insert(synced[i]->id);
    QList<InteractionLog> kept;
    for (const InteractionLog &log : logs) {
        if (!dropped.contains(log.id))
            kept.append(log);
    }
    return kept;
}

QCoro::Task<QList<qint64>> LocalHistoryStore::entryCreationTimesMs()
{
    const std::weak_ptr<char> life = m_life;
    co_await read();
    QList<qint64> times;
    if (life.expired())
        co_return times;
    for (const InteractionLog &log : std::as_const(m_loaded->items))
        times.append(qint64(log.createdAt));
    co_return times;
}

// --- sync bookkeeping ---------------------------------------------------------------------------

HistorySyncLedger LocalHistoryStore::loadSyncLedger()
{
    touchLegacyDefaultsMigration();
    const auto bytes = Preferences::standard().dataValue(kSyncLedgerKey);
    if (!bytes)
        return {};
    return HistorySyncLedger::decode(*bytes).value_or(HistorySyncLedger());
}

void LocalHistoryStore::saveSyncLedger(const HistorySyncLedger &ledger)
{
    touchLegacyDefaultsMigration();
    if (const auto bytes = ledger.encode())
        Preferences::standard().setValue(kSyncLedgerKey, *bytes);
    else
        Preferences::standard().remove(kSyncLedgerKey);
    // Deletions the server has not heard of live only here: written at once.
    Preferences::standard().flush();
}

bool LocalHistoryStore::isSyncEnabled()
{
    touchLegacyDefaultsMigration();
    return storedHistorySyncSwitch(Preferences::standard());
}

bool LocalHistoryStore::isCloudSyncActive() const
{
    if (!isSyncEnabled())
        return false;
    const std::optional<Entitlements> entitlements = m_entitlements ? m_entitlements() : std::nullopt;
    if (!entitlements)
        return false;
    return Entitlements::featureState(ServerFeature::historySync, entitlements) == ServerFeatureState::on;
}

std::optional<bool> LocalHistoryStore::knownCloudSyncState() const
{
    if (!isSyncEnabled())
        return false;
    if (!(m_entitlements ? m_entitlements() : std::nullopt))
        return std::nullopt;
    return isCloudSyncActive();
}

void LocalHistoryStore::removePendingDelete(const QString &requestId)
{
    HistorySyncLedger ledger = loadSyncLedger();
    ledger.pendingDeletes.removeAll(requestId);
    saveSyncLedger(ledger);
}

void LocalHistoryStore::resetSyncLedger(double protectBeforeMs)
{
    HistorySyncLedger ledger = loadSyncLedger();
    ledger.pendingDeletes.clear();
    ledger.clearedAtMs.reset();
    ledger.pendingClearAll = false;
    ledger.protectBeforeMs = protectBeforeMs;
    saveSyncLedger(ledger);
}

// --- recordings ---------------------------------------------------------------------------------

QString LocalHistoryStore::recordingName(const QString &source)
{
    const QString file = QFileInfo(source).fileName();
    // "velor-" and the capture's UUID.
    const QString uuid = AudioRecorder::isCaptureFileName(file) ? file.mid(6, 36)
                                                                : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return QStringLiteral("rec-") + uuid + QStringLiteral(".opus");
}

std::optional<QString> LocalHistoryStore::copyRecording(const QString &source, const QString &folder, CopyForm form)
{
    FileSystem &files = FileSystem::shared();
    const QString opusName = recordingName(source);
    const auto newName = [&opusName](const char *extension) { return RoundMarks::withExtension(opusName, extension); };
    std::optional<QByteArray> data;
    QString name;
    if (QFileInfo(source).suffix() == QStringLiteral("opus")) {
        if ((data = files.read(source)))
            name = newName(".opus");
    }
    if (!data && form == CopyForm::encoded) {
        std::optional<QByteArray> encoded;
        try {
            encoded = UploadStream::opusData(source);
        } catch (...) {
        }
        if (encoded && !encoded->isEmpty()) {
            data = std::move(encoded);
            name = newName(".opus");
        }
    }
    if (!data) {
        if (!(data = files.read(source)))
            return std::nullopt;
        name = newName(".wav");
    }
    if (!files.createFolder(folder))
        return std::nullopt;
    if (!files.writeAtomically(folder + QLatin1Char('/') + name, *data))
        return std::nullopt;
    return name;
}

std::optional<QString> LocalHistoryStore::recordingPath(const std::optional<QString> &name) const
{
    if (!name || !FileNames::isBareName(*name))
        return std::nullopt;
    const auto folder = container();
    if (!folder)
        return std::nullopt;
    const QString path = *folder + QLatin1Char('/') + kRecordingsDirName + QLatin1Char('/') + *name;
    if (!FileSystem::shared().exists(path))
        return std::nullopt;
    return path;
}

void LocalHistoryStore::cleanStaleRecordings()
{
    FileSystem &files = FileSystem::shared();
    const QDateTime now = Clock::shared().now();
    try {
        for (const QString &folder : HistoryRecording::staleDirectories(HistoryRecording::shareDirectory(), now, kStaleRecordingSeconds))
            files.remove(folder);
    } catch (...) {
    }
    afterRead([this] { cleanStaleRecordingsNow(); });
}

void LocalHistoryStore::cleanStaleRecordingsNow()
{
    // Every row read (one that did not decode still names its recording), and no older history
    // file waiting to be taken in.
    if (!persistence().hasRead() || !m_loaded->legacyImported)
        return;
    const auto folder = container();
    if (!folder)
        return;
    FileSystem &files = FileSystem::shared();
    const QDateTime now = Clock::shared().now();
    QSet<QString> referenced = persistence().unreadRecordingNames();
    for (const InteractionLog &log : std::as_const(m_loaded->items)) {
        if (log.audioFilename)
            referenced.insert(*log.audioFilename);
    }
    referenced.unite(m_rounds->recordingNames());
    try {
        for (const QString &file : HistoryRecording::staleFiles(*folder + QLatin1Char('/') + kRecordingsDirName, referenced, now,
                                                                kStaleRecordingSeconds))
            files.remove(file);
    } catch (...) {
    }
}

// --- server reconciliation ----------------------------------------------------------------------

bool LocalHistoryStore::isCoveredByClear(const InteractionLog &log, double cutoffSeconds, const HistorySyncLedger &ledger)
{
    const double created = HistorySyncLocalEntry(log).createdAtSeconds();
    if (created > cutoffSeconds)
        return false;
    if (!ledger.protectBeforeMs)
        return true;
    return !(created < *ledger.protectBeforeMs / 1000.0);
}

void LocalHistoryStore::applyServerClear(double atMs)
{
    afterRead([this, atMs] { applyServerClearNow(atMs); });
}

void LocalHistoryStore::applyServerClearNow(double atMs)
{
    const double cutoff = atMs / 1000.0;
    const HistorySyncLedger ledger = loadSyncLedger();
    const QList<InteractionLog> all = allLogs();
    QList<InteractionLog> kept;
    for (const InteractionLog &log : all) {
        if (!isCoveredByClear(log, cutoff, ledger))
            kept.append(log);
    }
    persist(kept);
    deleteRecordings(recordingsLeaving(all, kept));
    HistorySyncLedger updated = loadSyncLedger();
    updated.clearedAtMs = atMs;
    saveSyncLedger(updated);
    postDidChange();
}

QList<HistorySyncLocalEntry> LocalHistoryStore::syncEntries()
{
    QList<HistorySyncLocalEntry> entries;
    for (const InteractionLog &log : allLogs()) {
        if (!log.offlineLocale)
            entries.append(HistorySyncLocalEntry(log));
    }
    return entries;
}

void LocalHistoryStore::removeLogs(const QSet<QString> &requestIds)
{
    if (!requestIds.isEmpty())
        afterRead([this, requestIds] { removeLogsNow(requestIds); });
}

void LocalHistoryStore::removeLogsNow(const QSet<QString> &requestIds)
{
    const QList<InteractionLog> all = allLogs();
    QList<InteractionLog> kept;
    for (const InteractionLog &log : all) {
        if (!(log.requestId && requestIds.contains(*log.requestId)))
            kept.append(log);
    }
    persist(kept);
    deleteRecordings(recordingsLeaving(all, kept));
    postDidChange();
}

void LocalHistoryStore::fillBlankFields(const QList<ServerInteractionLog> &serverLogs)
{
    afterRead([this, serverLogs] { fillBlankFieldsNow(serverLogs); });
}

void LocalHistoryStore::fillBlankFieldsNow(const QList<ServerInteractionLog> &serverLogs)
{
    if (!isClean())
        return;
    QHash<QString, const ServerInteractionLog *> index;
    for (const ServerInteractionLog &server : serverLogs) {
        if (server.historyEntry == true && server.clientRequestId && !index.contains(*server.clientRequestId))
            index.insert(*server.clientRequestId, &server);
    }
    if (index.isEmpty())
        return;
    QList<InteractionLog> all = allLogs();
    bool changed = false;
    const auto fill = [](std::optional<QString> &local, const std::optional<QString> &server) {
        if (isBlank(local) && !isBlank(server))
            local = server;
    };
    for (InteractionLog &log : all) {
        if (log.status == QStringLiteral("failed") || !log.requestId)
            continue;
        const auto found = index.constFind(*log.requestId);
        if (found == index.constEnd())
            continue;
        InteractionLog candidate = log;
        fill(candidate.inputText, (*found)->inputText);
        fill(candidate.taskLabel, (*found)->taskLabel);
        fill(candidate.sourceVerb, (*found)->sourceVerb);
        if (!(candidate == log)) {
            log = std::move(candidate);
            changed = true;
        }
    }
    if (!changed)
        return;
    persist(all);
    postDidChange();
}

void LocalHistoryStore::insertServerLogs(const QList<ServerInteractionLog> &serverLogs, const QString &currentDeviceId)
{
    if (!serverLogs.isEmpty())
        afterRead([this, serverLogs, currentDeviceId] { insertServerLogsNow(serverLogs, currentDeviceId); });
}

void LocalHistoryStore::insertServerLogsNow(const QList<ServerInteractionLog> &serverLogs, const QString &currentDeviceId)
{
    QList<InteractionLog> all = allLogs();
    qint64 next = nextId();
    for (const ServerInteractionLog &server : serverLogs) {
        InteractionKind kind;
        if (server.kind == QStringLiteral("dictate"))
            kind = InteractionKind::dictate;
        else if (server.kind == QStringLiteral("ask") || server.kind == QStringLiteral("variants"))
            kind = InteractionKind::ask;
        else
            continue;
        if (!server.outputText)
            continue;
        InteractionLog entry;
        entry.id = next++;
        entry.kind = kind;
        entry.requestId = server.clientRequestId;
        entry.inputText = server.inputText;
        entry.outputText = server.outputText;
        entry.createdAt = server.createdAt;
        entry.taskLabel = server.taskLabel;
        entry.sourceVerb = server.sourceVerb;
        entry.status = QStringLiteral("ok");
        entry.sourceLabel = historySourceLabel(server.platform, server.deviceId, currentDeviceId);
        entry.isSynced = true;
        all.append(std::move(entry));
    }
    std::stable_sort(all.begin(), all.end(), [](const InteractionLog &a, const InteractionLog &b) { return a.createdAt > b.createdAt; });
    const QList<InteractionLog> kept = capSyncedEntries(all);
    persist(kept);
    deleteRecordings(recordingsLeaving(all, kept));
    postDidChange();
}
