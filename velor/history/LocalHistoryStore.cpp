#include "history/LocalHistoryStore.h"

#include "app/LegacyDefaultsMigration.h"
#include "audio/HistoryRecording.h"
#include "audio/UploadStream.h"
#include "core/Log.h"
#include "core/Text.h"
#include "history/HistorySourceLabel.h"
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
#include <QUuid>
#include <QtNumeric>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kSecondsThreshold = 10000000000.0;
constexpr double kStaleRecordingSeconds = 3600;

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

QSet<qint64> missingFrom(const QList<InteractionLog> &all, const QList<InteractionLog> &kept)
{
    return idsOf(all) - idsOf(kept);
}

} // namespace

LocalHistoryStore::LocalHistoryStore(ContainerProvider container) : m_container(std::move(container))
{
    if (!m_container)
        m_container = [] { return std::optional<QString>(StandardLocations::localDataContainer()); };
}

LocalHistoryStore::~LocalHistoryStore() = default;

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
    }
    return *m_persistence;
}

void LocalHistoryStore::loadOnce()
{
    if (m_loaded)
        return;
    auto loaded = persistence().load();
    m_loaded = Loaded{std::move(loaded.records), loaded.clean};
    m_sortedCache.reset();
}

void LocalHistoryStore::ensureLoaded()
{
    if (!m_loaded) {
        loadOnce();
        return;
    }
    // A first read that failed (the database held by another process, say) left a list with only
    // what was recorded since: the stored history is read again until it shows.
    HistoryPersistence &store = persistence();
    if (store.hasRead() || !store.hasLocation())
        return;
    std::optional<Loaded> merged = readAgainKeeping(m_loaded->items);
    if (!merged)
        return;
    const bool pending = !m_loaded->items.isEmpty();
    m_loaded = std::move(merged);
    m_sortedCache.reset();
    if (pending)
        m_hasUnpersistedChanges = !store.save(m_loaded->items);
}

std::optional<LocalHistoryStore::Loaded> LocalHistoryStore::readAgainKeeping(const QList<InteractionLog> &recorded)
{
    HistoryPersistence &store = persistence();
    auto stored = store.load();
    if (!store.hasRead())
        return std::nullopt;
    // The entries recorded meanwhile keep their content under ids above every stored one.
    QList<InteractionLog> merged = std::move(stored.records);
    qint64 next = nextId(merged);
    for (InteractionLog log : recorded) {
        log.id = next++;
        merged.append(std::move(log));
    }
    return Loaded{std::move(merged), stored.clean};
}

bool LocalHistoryStore::isClean()
{
    ensureLoaded();
    return m_loaded->clean;
}

qint64 LocalHistoryStore::nextId(const QList<InteractionLog> &logs) const
{
    // Above every id in memory and every id in the table, rows that did not decode included.
    qint64 largest = m_persistence ? m_persistence->largestStoredId() : 0;
    for (const InteractionLog &log : logs)
        largest = std::max(largest, log.id);
    return largest + 1;
}

void LocalHistoryStore::persist(QList<InteractionLog> logs)
{
    // Not ensureLoaded(): `logs` was made from the list as it is now, so a second read must merge
    // into `logs` itself.
    loadOnce();
    bool clean = m_loaded->clean;
    HistoryPersistence &store = persistence();
    if (!store.hasRead() && store.hasLocation()) {
        // The first read failed, so the list holds only what was recorded since. Read again now
        // that the database may be there.
        if (std::optional<Loaded> merged = readAgainKeeping(logs)) {
            logs = std::move(merged->items);
            clean = merged->clean;
        }
    }
    const bool saved = store.save(logs);
    m_hasUnpersistedChanges = !saved;
    m_loaded = Loaded{std::move(logs), clean};
    m_sortedCache.reset();
}

void LocalHistoryStore::postDidChange()
{
    NotificationCenter::defaultCenter().post(kHistoryDidChange);
}

// --- recording rounds ---------------------------------------------------------------------------

void LocalHistoryStore::appendLog(const Round &round)
{
    if (Text::trimmed(round.outputText).isEmpty())
        return;
    if (retentionPeriod() == HistoryRetentionPeriod::off)
        return;
    ensureLoaded();
    InteractionLog entry;
    entry.id = nextId(m_loaded->items);
    entry.kind = round.kind;
    entry.requestId = round.requestId;
    entry.inputText = round.inputText;
    entry.outputText = round.outputText;
    entry.createdAt = round.createdAt;
    entry.taskLabel = round.taskLabel;
    entry.sourceVerb = round.sourceVerb;
    entry.status = round.status;
    entry.audioFilename = round.audioFilename;
    entry.sourceLabel = round.sourceLabel;
    entry.isSynced = false;
    entry.offlineLocale = round.offlineLocale;
    if (appendInPlace(entry)) {
        postDidChange();
        return;
    }
    QList<InteractionLog> all = allLogs();
    all.prepend(std::move(entry));

    const QList<InteractionLog> kept = capSyncedEntries(retained(all, Clock::shared().nowMs()));
    const QStringList dropped = recordingsOf(all, missingFrom(all, kept));
    persist(kept);
    deleteRecordings(dropped);
    postDidChange();
}

// A round appended without handing the whole list to persist(), which compares every entry: for
// the common case where nothing leaves by retention or the cap, no entry waits for a time in
// seconds to be written in milliseconds, and the database holds exactly the list in memory. The
// result, in memory and in the database, is the one the whole-list path gives.
bool LocalHistoryStore::appendInPlace(const InteractionLog &entry)
{
    if (m_hasUnpersistedChanges || !std::isfinite(entry.createdAt) || entry.createdAt < kSecondsThreshold)
        return false;
    const auto seconds = HistoryRetention::keptSeconds(retentionPeriod());
    const double cutoffMs = seconds ? double(Clock::shared().nowMs()) - double(*seconds) * 1000.0 : -qInf();
    if (!(entry.createdAt >= cutoffMs))
        return false;
    qsizetype synced = 0;
    for (const InteractionLog &log : std::as_const(m_loaded->items)) {
        if (!(log.createdAt >= cutoffMs) || log.createdAt < kSecondsThreshold || !std::isfinite(log.createdAt))
            return false;
        synced += log.isSynced ? 1 : 0;
    }
    if (synced > kMaxItems)
        return false;
    const std::optional<bool> saved = persistence().saveAdded(entry, m_loaded->items.size());
    if (!saved)
        return false;
    m_hasUnpersistedChanges = !*saved;
    m_loaded->items.prepend(entry);
    // Newest first, the new entry ahead of any of the same time.
    if (m_sortedCache && (m_sortedCache->isEmpty() || entry.createdAt >= m_sortedCache->constFirst().createdAt))
        m_sortedCache->prepend(entry);
    else
        m_sortedCache.reset();
    return true;
}

QCoro::Task<std::optional<QString>> LocalHistoryStore::stashRecording(QString path)
{
    if (retentionPeriod() == HistoryRetentionPeriod::off)
        co_return std::nullopt;
    const auto folder = container();
    if (!folder)
        co_return std::nullopt;
    const QString recordings = *folder + QLatin1Char('/') + kRecordingsDirName;
    co_return co_await QtConcurrent::run([path, recordings] { return copyRecording(path, recordings); });
}

void LocalHistoryStore::deleteRecording(const std::optional<QString> &name)
{
    // A stored name is a bare name; anything else is never joined to a path.
    if (!name || !FileNames::isBareName(*name))
        return;
    const auto folder = container();
    if (!folder)
        return;
    FileSystem::shared().remove(*folder + QLatin1Char('/') + kRecordingsDirName + QLatin1Char('/') + *name);
}

void LocalHistoryStore::deleteRecordings(const QStringList &names)
{
    for (const QString &name : names)
        deleteRecording(name);
}

// --- record operations --------------------------------------------------------------------------

QList<InteractionLog> LocalHistoryStore::allLogs()
{
    ensureLoaded();
    if (!m_sortedCache) {
        QList<InteractionLog> logs;
        logs.reserve(m_loaded->items.size());
        for (const InteractionLog &log : std::as_const(m_loaded->items))
            logs.append(normalised(log));
        std::stable_sort(logs.begin(), logs.end(),
                         [](const InteractionLog &a, const InteractionLog &b) { return a.createdAt > b.createdAt; });
        m_sortedCache = std::move(logs);
    }
    return *m_sortedCache;
}

LocalHistoryStore::Page LocalHistoryStore::loadPage(const std::optional<HistoryPageCursor> &before, int limit,
                                                          const std::optional<QList<InteractionKind>> &kinds)
{
    if (m_hasUnpersistedChanges) {
        // allLogs() is newest first, so only entries of one time need ordering among themselves
        // (by id as text, the database's order), and the walk ends once the page and one more are
        // found.
        const QList<InteractionLog> all = allLogs();
        const qsizetype count = std::max(0, limit);
        const auto wanted = [&](const InteractionLog &log) {
            if (kinds && !kinds->isEmpty() && !kinds->contains(log.kind))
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

std::optional<InteractionLog> LocalHistoryStore::removeLog(qint64 id)
{
    QList<InteractionLog> all = allLogs();
    const auto found = std::find_if(all.begin(), all.end(), [id](const InteractionLog &log) { return log.id == id; });
    if (found == all.end())
        return std::nullopt;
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
    return removed;
}

void LocalHistoryStore::clearAll()
{
    persistence().deleteAll();
    m_loaded = Loaded{{}, true};
    m_sortedCache.reset();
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
    QList<InteractionLog> all = allLogs();
    const auto found = std::find_if(all.begin(), all.end(), [id](const InteractionLog &log) { return log.id == id; });
    if (found == all.end())
        return;
    found->outputText = outputText;
    found->status = QStringLiteral("ok");
    if (requestId)
        found->requestId = requestId;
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
    const QList<InteractionLog> all = allLogs();
    const QList<InteractionLog> kept = retained(all, Clock::shared().nowMs());
    if (kept.size() == all.size())
        return;
    persist(kept);
    deleteRecordings(recordingsOf(all, missingFrom(all, kept)));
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

QList<qint64> LocalHistoryStore::entryCreationTimesMs() const
{
    auto &self = const_cast<LocalHistoryStore &>(*this);
    QList<qint64> times;
    for (const InteractionLog &log : self.allLogs())
        times.append(qint64(log.createdAt));
    return times;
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
    // Deletions the server has not heard of live only here: on disk before the caller goes on.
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

std::optional<QString> LocalHistoryStore::copyRecording(const QString &source, const QString &folder)
{
    FileSystem &files = FileSystem::shared();
    const auto newName = [](const char *extension) {
        return QStringLiteral("rec-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1String(extension);
    };
    std::optional<QByteArray> data;
    QString name;
    if (QFileInfo(source).suffix() == QStringLiteral("opus")) {
        if ((data = files.read(source)))
            name = newName(".opus");
    }
    if (!data) {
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
    if (!isClean())
        return;
    const auto folder = container();
    if (!folder)
        return;
    QSet<QString> referenced;
    for (const InteractionLog &log : std::as_const(m_loaded->items)) {
        if (log.audioFilename)
            referenced.insert(*log.audioFilename);
    }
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
    const double cutoff = atMs / 1000.0;
    const HistorySyncLedger ledger = loadSyncLedger();
    const QList<InteractionLog> all = allLogs();
    QList<InteractionLog> kept;
    for (const InteractionLog &log : all) {
        if (!isCoveredByClear(log, cutoff, ledger))
            kept.append(log);
    }
    persist(kept);
    deleteRecordings(recordingsOf(all, missingFrom(all, kept)));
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
    if (requestIds.isEmpty())
        return;
    const QList<InteractionLog> all = allLogs();
    QList<InteractionLog> kept;
    for (const InteractionLog &log : all) {
        if (!(log.requestId && requestIds.contains(*log.requestId)))
            kept.append(log);
    }
    persist(kept);
    deleteRecordings(recordingsOf(all, missingFrom(all, kept)));
    postDidChange();
}

void LocalHistoryStore::fillBlankFields(const QList<ServerInteractionLog> &serverLogs)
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
    if (serverLogs.isEmpty())
        return;
    QList<InteractionLog> all = allLogs();
    qint64 next = nextId(all);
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
    deleteRecordings(recordingsOf(all, missingFrom(all, kept)));
    postDidChange();
}
