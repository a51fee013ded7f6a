#include "history/LocalHistoryStore.h"

#include "app/LegacyDefaultsMigration.h"
#include "audio/AudioRecorder.h"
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
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QThread>
#include <QUuid>
#include <QtNumeric>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr double kSecondsThreshold = 10000000000.0;
constexpr double kStaleRecordingSeconds = 3600;
// What the line of a round says while its answer is on its way, and once a run that ended
// meanwhile left it so.
const QString kInProgressText = QStringLiteral("处理中");
const QString kInterruptedText = QStringLiteral("处理失败，可重试");
const QString kFailedText = QStringLiteral("处理失败");
const QString kTranslationVerb = QStringLiteral("翻译");
// Less than this free on the data folder's disk reads as a full disk.
constexpr qint64 kFullDiskBytes = 1024 * 1024;
// A capture file shorter than a tenth of a second (16 kHz 16-bit mono) holds nothing said.
constexpr qint64 kShortestRescuedCapture = 44 + 3200;
// How long the quit waits for a recording's copy that is being made.
constexpr std::chrono::milliseconds kQuitCopyWait(2000);

// Why nothing could be written into `folder` (or the nearest folder above it that exists), as a
// text key the user reads.
QString storageTrouble(const QString &folder)
{
    QString existing = folder;
    while (!existing.isEmpty() && !QFileInfo::exists(existing))
        existing = QFileInfo(existing).path() == existing ? QString() : QFileInfo(existing).path();
    const QStorageInfo storage(existing);
    if (storage.isValid() && storage.bytesAvailable() >= 0 && storage.bytesAvailable() < kFullDiskBytes)
        return QStringLiteral("磁盘已满，历史记录无法保存");
    if (storage.isReadOnly() || (!existing.isEmpty() && !QFileInfo(existing).isWritable()))
        return QStringLiteral("没有写入权限，历史记录无法保存");
    return QStringLiteral("历史记录无法保存");
}

// The tag of a round's kind in the names of its marks: "dictate", "ask" or "translate".
QString roundTag(const LocalHistoryStoring::RoundKind &kind)
{
    if (kind.kind == InteractionKind::dictate)
        return QStringLiteral("dictate");
    if (kind.sourceVerb && Text::trimmed(*kind.sourceVerb) == kTranslationVerb)
        return QStringLiteral("translate");
    return QStringLiteral("ask");
}

const QStringList &roundTags()
{
    static const QStringList tags = {QStringLiteral("dictate"), QStringLiteral("ask"), QStringLiteral("translate")};
    return tags;
}

LocalHistoryStoring::RoundKind roundKindOfTag(const QString &tag)
{
    LocalHistoryStoring::RoundKind kind;
    if (tag == QStringLiteral("ask") || tag == QStringLiteral("translate"))
        kind.kind = InteractionKind::ask;
    if (tag == QStringLiteral("translate"))
        kind.sourceVerb = kTranslationVerb;
    return kind;
}

// A kept recording's name without its extension: "rec-<UUID>", the same for both forms.
QString recordingStem(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

// ".rec-<UUID>.<tag>" beside the recording: its round has no outcome yet (a dot name, which the
// sweep of stale recordings leaves alone).
QString unsettledMarkName(const QString &name, const QString &tag)
{
    return QLatin1Char('.') + recordingStem(name) + QLatin1Char('.') + tag;
}

// The notes beside a capture file "velor-<UUID>.wav": "velor-<UUID>.<note>". "ask" and
// "translate" say the round's kind, "cancelled" that the user cancelled it, "settled" that its
// outcome is in history although its copy was not made yet.
QString captureNotePath(const QString &capturePath, const QString &note)
{
    const QFileInfo capture(capturePath);
    return capture.path() + QLatin1Char('/') + capture.completeBaseName() + QLatin1Char('.') + note;
}

const QStringList &captureNotes()
{
    static const QStringList notes = {QStringLiteral("ask"), QStringLiteral("translate"), QStringLiteral("cancelled"),
                                      QStringLiteral("settled")};
    return notes;
}

// An empty file of ours alone; its name says what it needs to.
void touchFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0)
        ::close(fd);
}

// The stored name of a copy of `source` with `extension` (".opus", ".wav").
QString nameWithExtension(const QString &opusName, const char *extension)
{
    return opusName.chopped(5) + QLatin1String(extension);
}

// What a round says of itself, into its entry (its time, recording and origin are the caller's).
void takeRound(InteractionLog &entry, const LocalHistoryStoring::Round &round)
{
    entry.kind = round.kind;
    entry.requestId = round.requestId;
    entry.inputText = round.inputText;
    entry.outputText = round.outputText;
    entry.taskLabel = round.taskLabel;
    entry.sourceVerb = round.sourceVerb;
    entry.status = round.status;
    entry.sourceLabel = round.sourceLabel;
    entry.offlineLocale = round.offlineLocale;
}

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
    m_loaded = Loaded{std::move(loaded.records), loaded.clean, loaded.legacyImported};
    listReplaced();
}

void LocalHistoryStore::ensureLoaded()
{
    readIfNeeded();
    settleEarlierRuns();
}

void LocalHistoryStore::readIfNeeded()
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
    listReplaced();
    if (pending)
        m_hasUnpersistedChanges = !store.save(m_loaded->items);
}

void LocalHistoryStore::settleEarlierRuns()
{
    if (m_settledEarlierRuns || !m_loaded || !persistence().hasRead() || retentionPeriod() == HistoryRetentionPeriod::off)
        return;
    m_settledEarlierRuns = true;
    QSet<qint64> ours;
    QSet<QString> ourStems;
    // A row that does not decode still keeps the recording it names.
    QSet<QString> named = persistence().unreadRecordingNames();
    for (const BegunRound &begun : std::as_const(m_begun)) {
        ours.insert(begun.id);
        named.insert(begun.name);
        ourStems.insert(recordingStem(begun.name));
    }
    const std::optional<QString> recordings = recordingsFolder();
    int interrupted = 0;
    int renamed = 0;
    for (InteractionLog &log : m_loaded->items) {
        // A round that ended before its copy was made names the encoded form; what was kept for
        // it then (at quit, or by the start-up sweep) is the raw one.
        if (recordings && log.audioFilename && log.audioFilename->endsWith(QLatin1String(".opus"))
            && FileNames::isBareName(*log.audioFilename) && !QFileInfo::exists(*recordings + QLatin1Char('/') + *log.audioFilename)) {
            const QString raw = nameWithExtension(*log.audioFilename, ".wav");
            if (QFileInfo::exists(*recordings + QLatin1Char('/') + raw)) {
                log.audioFilename = raw;
                ++renamed;
            }
        }
        if (log.audioFilename)
            named.insert(*log.audioFilename);
        if (log.isInProgress() && !ours.contains(log.id)) {
            log.status = QStringLiteral("failed");
            log.outputText = interruptedText(log);
            ++interrupted;
        }
    }
    if (interrupted > 0 || renamed > 0) {
        m_sortedCache.reset();
        persist(m_loaded->items);
    }
    // A recording no line names was kept by a round that never got to write its line, or lost it
    // (rescued from a run that ended while recording, a line the disk did not keep): with the mark
    // of a round that had no outcome, it becomes a failed line of that round's kind. Without the
    // mark its round had its outcome (the line went with a history file that was set aside), and
    // it is left out.
    int adopted = 0;
    int leftOut = 0;
    if (recordings) {
        const QDir folder(*recordings);
        QHash<QString, QString> unsettled; // stem → tag
        for (const QString &mark : folder.entryList({QStringLiteral(".rec-*")}, QDir::Files | QDir::Hidden)) {
            const qsizetype dot = mark.lastIndexOf(QLatin1Char('.'));
            const QString tag = mark.mid(dot + 1);
            if (dot > 1 && roundTags().contains(tag))
                unsettled.insert(mark.mid(1, dot - 1), tag);
        }
        QSet<QString> present;
        for (const QFileInfo &file : folder.entryInfoList({QStringLiteral("rec-*.opus"), QStringLiteral("rec-*.wav")}, QDir::Files)) {
            const QString stem = recordingStem(file.fileName());
            present.insert(stem);
            if (named.contains(file.fileName()) || !FileNames::isBareName(file.fileName()))
                continue;
            const auto mark = unsettled.constFind(stem);
            if (mark == unsettled.constEnd()) {
                ++leftOut;
                continue;
            }
            const RoundKind kind = roundKindOfTag(*mark);
            InteractionLog entry;
            entry.kind = kind.kind;
            entry.sourceVerb = kind.sourceVerb;
            entry.createdAt = double(file.lastModified().toMSecsSinceEpoch());
            entry.status = QStringLiteral("failed");
            entry.audioFilename = file.fileName();
            entry.outputText = interruptedText(entry);
            addEntry(entry);
            ++adopted;
        }
        // Marks whose recording is not there (nor being made by this run) tell nothing more.
        for (auto mark = unsettled.constBegin(); mark != unsettled.constEnd(); ++mark) {
            if (!present.contains(mark.key()) && !ourStems.contains(mark.key()))
                FileSystem::shared().remove(*recordings + QLatin1Char('/') + unsettledMarkName(mark.key(), mark.value()));
        }
    }
    if (interrupted > 0 || adopted > 0 || leftOut > 0) {
        qCInfo(lcHistory).noquote() << QStringLiteral("MAC-HISTORY earlier runs' rounds failed=%1 adopted=%2 leftOut=%3 saved=%4")
                                           .arg(interrupted)
                                           .arg(adopted)
                                           .arg(leftOut)
                                           .arg(!m_hasUnpersistedChanges);
    }
    if (interrupted > 0 || adopted > 0)
        postDidChange();
}

std::optional<LocalHistoryStore::Loaded> LocalHistoryStore::readAgainKeeping(const QList<InteractionLog> &recorded)
{
    HistoryPersistence &store = persistence();
    auto stored = store.load();
    if (!store.hasRead())
        return std::nullopt;
    // The entries recorded meanwhile keep their content under ids above every stored one.
    QList<InteractionLog> merged = std::move(stored.records);
    qint64 largest = store.largestStoredId();
    for (const InteractionLog &log : std::as_const(merged))
        largest = std::max(largest, log.id);
    qint64 next = largest + 1;
    for (InteractionLog log : recorded) {
        log.id = next++;
        merged.append(std::move(log));
    }
    return Loaded{std::move(merged), stored.clean, stored.legacyImported};
}

bool LocalHistoryStore::isClean()
{
    ensureLoaded();
    return m_loaded->clean;
}

qint64 LocalHistoryStore::nextId()
{
    // Above every id in memory and every id in the table, rows that did not decode included.
    const qint64 stored = m_persistence ? m_persistence->largestStoredId() : 0;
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
    m_sortedCache.reset();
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

void LocalHistoryStore::persist(QList<InteractionLog> logs, HistoryRowDatabase::Sync sync)
{
    // Not ensureLoaded(): `logs` was made from the list as it is now, so a second read must merge
    // into `logs` itself.
    loadOnce();
    bool clean = m_loaded->clean;
    bool legacyImported = m_loaded->legacyImported;
    HistoryPersistence &store = persistence();
    if (!store.hasRead() && store.hasLocation()) {
        // The first read failed, so the list holds only what was recorded since. Read again now
        // that the database may be there.
        if (std::optional<Loaded> merged = readAgainKeeping(logs)) {
            logs = std::move(merged->items);
            clean = merged->clean;
            legacyImported = merged->legacyImported;
        }
    }
    const bool saved = store.save(logs, sync);
    m_hasUnpersistedChanges = !saved;
    m_loaded = Loaded{std::move(logs), clean, legacyImported};
    listReplaced();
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
    // The outcome of a begun round takes its line's place (unless the line went meanwhile); a
    // history not read yet is not read for it.
    if (round.recording) {
        const auto begun = m_begun.find(*round.recording);
        if (begun != m_begun.end() && !begun->settled) {
            begun->settled = settleLine(*begun, round);
            if (begun->settled) {
                // Its copy may still be under way: a start after a kill meanwhile must not take
                // the recording it rescues for a round without an outcome.
                if (!begun->copied)
                    touchFile(captureNotePath(begun.key(), QStringLiteral("settled")));
                clearUnsettled(begun->name);
                pruneIfDue();
                postDidChange();
                return;
            }
        }
    }
    ensureLoaded();
    InteractionLog entry;
    takeRound(entry, round);
    entry.createdAt = round.createdAt;
    entry.audioFilename = round.audioFilename;
    entry.isSynced = false;
    addEntry(std::move(entry));
    postDidChange();
}

qint64 LocalHistoryStore::addEntry(InteractionLog entry)
{
    ensureLoaded();
    const qint64 id = entry.id = nextId();
    const auto seconds = HistoryRetention::keptSeconds(retentionPeriod());
    const double cutoffMs = seconds ? double(Clock::shared().nowMs()) - double(*seconds) * 1000.0 : -qInf();
    // In place unless something leaves, or an entry in seconds waits to be written in milliseconds.
    if (entry.createdAt >= cutoffMs && facts().irregular == 0 && !pruneDue() && appendInPlace(entry, HistoryRowDatabase::Sync::synced))
        return id;
    QList<InteractionLog> all = allLogs();
    all.prepend(std::move(entry));

    const QList<InteractionLog> kept = capSyncedEntries(retained(all, Clock::shared().nowMs()));
    const QStringList dropped = recordingsOf(all, missingFrom(all, kept));
    persist(kept);
    deleteRecordings(dropped);
    return id;
}

InteractionLog LocalHistoryStore::addLine(InteractionLog entry)
{
    ensureLoaded();
    entry.id = nextId();
    if (appendInPlace(entry, HistoryRowDatabase::Sync::unsynced))
        return entry;
    QList<InteractionLog> all = allLogs();
    all.prepend(entry);
    persist(all, HistoryRowDatabase::Sync::unsynced);
    return entry;
}

void LocalHistoryStore::pruneIfDue()
{
    if (!m_loaded || !pruneDue())
        return;
    const QList<InteractionLog> all = allLogs();
    const QList<InteractionLog> kept = capSyncedEntries(retained(all, Clock::shared().nowMs()));
    const QStringList dropped = recordingsOf(all, missingFrom(all, kept));
    persist(kept);
    deleteRecordings(dropped);
}

bool LocalHistoryStore::updateLine(BegunRound &begun, const std::function<void(InteractionLog &)> &change,
                                   HistoryRowDatabase::Sync sync)
{
    if (!m_loaded) {
        InteractionLog line = begun.line;
        change(line);
        if (persistence().replaceBeforeRead(line, sync)) {
            begun.line = std::move(line);
            return true;
        }
        // The first read finds the line as it was last written.
    }
    ensureLoaded();
    const auto found = std::find_if(m_loaded->items.begin(), m_loaded->items.end(),
                                    [id = begun.id](const InteractionLog &log) { return log.id == id; });
    if (found == m_loaded->items.end())
        return false;
    change(*found);
    begun.line = *found;
    m_sortedCache.reset();
    noteFacts(*found);
    const std::optional<bool> saved = m_hasUnpersistedChanges ? std::nullopt : persistence().saveReplaced(*found, sync);
    if (saved)
        m_hasUnpersistedChanges = !*saved;
    else
        persist(m_loaded->items, sync);
    return true;
}

bool LocalHistoryStore::settleLine(BegunRound &begun, const Round &round)
{
    return updateLine(begun, [&round, &begun](InteractionLog &line) {
        takeRound(line, round);
        if (round.createdAt > 0)
            line.createdAt = round.createdAt;
        line.audioFilename = begun.name;
    });
}

// A round appended without handing the whole list to persist(), which compares every entry: for
// the common case where nothing leaves by retention or the cap (the caller tells), the database
// holds exactly the list in memory. The result, in memory and in the database, is the one the
// whole-list path gives.
bool LocalHistoryStore::appendInPlace(const InteractionLog &entry, HistoryRowDatabase::Sync sync)
{
    if (m_hasUnpersistedChanges || !std::isfinite(entry.createdAt) || entry.createdAt < kSecondsThreshold)
        return false;
    const std::optional<bool> saved = persistence().saveAdded(entry, m_loaded->items.size(), sync);
    if (!saved)
        return false;
    m_hasUnpersistedChanges = !*saved;
    m_loaded->items.prepend(entry);
    noteFacts(entry);
    // Newest first, the new entry ahead of any of the same time.
    if (m_sortedCache && (m_sortedCache->isEmpty() || entry.createdAt >= m_sortedCache->constFirst().createdAt))
        m_sortedCache->prepend(entry);
    else
        m_sortedCache.reset();
    return true;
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
    // Read first: the first read takes in recordings no line names, and this one gets its line later.
    ensureLoaded();
    if (m_begun.contains(path)) {
        if (const QFuture<std::optional<QString>> copying = m_begun.value(path).copying; copying.isValid())
            co_return co_await copying;
        copyPendingRecordings();
        const auto begun = m_begun.constFind(path);
        co_return begun != m_begun.constEnd() && begun->copied ? std::optional(begun->name) : std::nullopt;
    }
    co_return co_await QtConcurrent::run([path, folder = *recordings] { return copyRecording(path, folder); });
}

QCoro::Task<LocalHistoryStoring::RoundStart> LocalHistoryStore::beginRound(RoundKind kind, QString recordingPath)
{
    const std::optional<QString> recordings = recordingsFolder();
    if (!recordings || m_begun.contains(recordingPath))
        co_return RoundStart{};
    // The line first, naming the copy it is going to have: a run that ends before the copy is
    // made leaves the recording where the next start's sweep finds it and brings it under that
    // name. The line's commit does not wait for the disk (the request goes out behind it); the
    // copy, made beside the request, does, and takes the mark of a round without an outcome with
    // it.
    InteractionLog entry;
    entry.kind = kind.kind;
    entry.sourceVerb = kind.sourceVerb;
    entry.outputText = kInProgressText;
    entry.createdAt = double(Clock::shared().nowMs());
    entry.status = InteractionLog::kInProgress;
    entry.audioFilename = recordingName(recordingPath);
    BegunRound begun;
    begun.kind = kind;
    begun.name = *entry.audioFilename;
    // A history not read yet is not read for this: the line goes into the database as it is,
    // where the first read finds it.
    std::optional<InteractionLog> written;
    if (!m_loaded)
        written = persistence().insertBeforeRead(entry, HistoryRowDatabase::Sync::unsynced);
    bool lineSaved = written.has_value();
    if (!written) {
        ensureLoaded(); // as stashRecording()
        written = addLine(entry);
        lineSaved = !m_hasUnpersistedChanges;
    }
    begun.id = written->id;
    begun.line = *written;
    begun.copying = QtConcurrent::run([recordingPath, folder = *recordings, name = begun.name, kind] {
        markUnsettled(folder, name, kind);
        return copyRecording(recordingPath, folder);
    });
    const QFuture<std::optional<QString>> copying = begun.copying;
    const qint64 id = begun.id;
    m_begun.insert(recordingPath, std::move(begun));
    postDidChange();
    const std::optional<QString> copied = co_await copying;
    finishCopy(recordingPath, id, copied);
    // This round's copy found room: earlier rounds whose copies found none (a full disk) are
    // copied now, behind the request rather than before it.
    if (copied)
        copyPendingRecordings();
    RoundStart start;
    start.stored = copied && lineSaved;
    start.firstTrouble = noteStorage(start.stored);
    if (!start.stored)
        qCWarning(lcHistory).noquote() << QStringLiteral("MAC-HISTORY round not stored copied=%1 saved=%2").arg(copied.has_value()).arg(lineSaved);
    co_return start;
}

std::optional<QString> LocalHistoryStore::begunRecordingName(const QString &recordingPath) const
{
    const auto begun = m_begun.constFind(recordingPath);
    if (begun == m_begun.constEnd())
        return std::nullopt;
    return begun->name;
}

void LocalHistoryStore::finishCopy(const QString &recordingPath, qint64 id, const std::optional<QString> &copied)
{
    const auto begun = m_begun.find(recordingPath);
    if (begun == m_begun.end() || begun->id != id) {
        if (copied)
            deleteRecording(*copied);
        return;
    }
    begun->copying = {};
    if (copied) {
        begun->copied = true;
        nameRecording(*begun, *copied);
        if (begun->settled)
            clearUnsettled(*copied); // the mark came after the outcome
    }
    if (!begun->ended)
        return;
    if (!begun->settled) {
        // The round ended without an entry meanwhile: nothing keeps its recording.
        if (copied)
            deleteRecording(*copied);
        m_begun.erase(begun);
    } else if (copied) {
        // Over and kept: the recording lives on in the recordings folder only.
        FileSystem::shared().remove(recordingPath);
        forgetCapture(recordingPath);
        m_begun.erase(begun);
    }
}

void LocalHistoryStore::nameRecording(BegunRound &begun, const QString &name)
{
    if (name == begun.name)
        return;
    begun.name = name; // the raw copy of a recording that would not encode
    // Beside the request: no wait for the disk (a start that finds the line naming the encoded
    // form finds the raw one for it).
    (void)updateLine(begun, [&name](InteractionLog &line) { line.audioFilename = name; }, HistoryRowDatabase::Sync::unsynced);
}

std::optional<QString> LocalHistoryStore::noteStorage(bool stored)
{
    if (stored) {
        m_troubleTold = false;
        return std::nullopt;
    }
    if (std::exchange(m_troubleTold, true))
        return std::nullopt;
    const std::optional<QString> recordings = recordingsFolder();
    return storageTrouble(recordings.value_or(container().value_or(QString())));
}

bool LocalHistoryStore::endRound(const QString &recordingPath)
{
    const auto begun = m_begun.find(recordingPath);
    if (begun == m_begun.end()) {
        forgetCapture(recordingPath);
        return false;
    }
    if (!begun->settled) {
        // Nothing took the line's place: the round ended without a history entry.
        if (m_loaded || !persistence().removeBeforeRead(begun->id)) {
            removeLog(begun->id);
        } else {
            deleteRecording(begun->name);
            postDidChange();
        }
        if (begun->copying.isValid())
            begun->ended = true; // the copy under way is removed when it is done
        else
            m_begun.erase(begun);
        forgetCapture(recordingPath);
        return false;
    }
    if (begun->copied && !begun->copying.isValid()) {
        m_begun.erase(begun);
        forgetCapture(recordingPath);
        return false;
    }
    // Its copy is still being made, or could not be: the recording stays until it is.
    begun->ended = true;
    return true;
}

void LocalHistoryStore::copyPendingRecordings()
{
    const std::optional<QString> recordings = recordingsFolder();
    if (!recordings)
        return;
    for (auto begun = m_begun.begin(); begun != m_begun.end();) {
        if (begun->copied || begun->copying.isValid()) {
            ++begun;
            continue;
        }
        // As it was recorded: this runs on the GUI thread (once a later round's copy found room, at quit).
        const std::optional<QString> copied = copyRecording(begun.key(), *recordings, CopyForm::raw);
        if (!copied)
            break; // still no room: the others wait as well
        begun->copied = true;
        nameRecording(*begun, *copied);
        if (begun->settled)
            clearUnsettled(*copied);
        if (begun->ended) {
            FileSystem::shared().remove(begun.key());
            forgetCapture(begun.key());
            begun = m_begun.erase(begun);
        } else {
            ++begun;
        }
    }
}

void LocalHistoryStore::keepRoundsAtQuit(const std::optional<QString> &recordingInProgress, RoundKind kind)
{
    const std::optional<QString> recordings = recordingsFolder();
    const bool recording = recordingInProgress && QFileInfo(*recordingInProgress).size() >= kShortestRescuedCapture;
    // Nothing in flight: history is left as it is, not even read.
    if (!recordings || (m_begun.isEmpty() && !recording))
        return;
    // A copy under way gets a moment to finish; one that does not is left to the next start's
    // sweep, which finds the recording where the run left it.
    QDeadlineTimer deadline(kQuitCopyWait);
    for (auto begun = m_begun.begin(); begun != m_begun.end(); ++begun) {
        while (begun->copying.isValid() && !begun->copying.isFinished() && !deadline.hasExpired())
            QThread::msleep(10);
        if (begun->copying.isValid() && begun->copying.isFinished()) {
            const std::optional<QString> copied = begun->copying.result();
            begun->copying = {};
            begun->copied = copied.has_value();
            if (copied)
                nameRecording(*begun, *copied);
        }
    }
    copyPendingRecordings();
    int kept = 0;
    const auto fail = [](InteractionLog &line) {
        line.status = QStringLiteral("failed");
        line.outputText = interruptedText(line);
    };
    if (m_loaded) {
        ensureLoaded();
        bool changed = false;
        for (InteractionLog &log : m_loaded->items) {
            if (log.isInProgress()) {
                fail(log);
                changed = true;
                ++kept;
            }
        }
        if (changed) {
            m_sortedCache.reset();
            persist(m_loaded->items);
        }
    } else {
        for (BegunRound &begun : m_begun) {
            if (!begun.settled && begun.line.isInProgress() && updateLine(begun, fail))
                ++kept;
        }
    }
    if (recording) {
        // Marked first: the copy's sync takes the mark to the disk with it.
        markUnsettled(*recordings, recordingName(*recordingInProgress), kind);
        if (const std::optional<QString> copied = copyRecording(*recordingInProgress, *recordings, CopyForm::raw)) {
            InteractionLog entry;
            entry.kind = kind.kind;
            entry.sourceVerb = kind.sourceVerb;
            entry.createdAt = double(Clock::shared().nowMs());
            entry.status = QStringLiteral("failed");
            entry.audioFilename = copied;
            entry.outputText = interruptedText(entry);
            if (m_loaded || !persistence().insertBeforeRead(entry, HistoryRowDatabase::Sync::synced))
                addEntry(entry);
            ++kept;
        }
    }
    if (kept > 0)
        qCInfo(lcHistory).noquote() << QStringLiteral("MAC-HISTORY quit kept rounds=%1 saved=%2").arg(kept).arg(!m_hasUnpersistedChanges);
}

QString LocalHistoryStore::interruptedText(const InteractionLog &line)
{
    return line.kind == InteractionKind::dictate && line.audioFilename ? kInterruptedText : kFailedText;
}

bool LocalHistoryStore::rescueCapture(const QString &path, const std::optional<QString> &container)
{
    if (!container || container->isEmpty() || retentionPeriod() == HistoryRetentionPeriod::off
        || QFileInfo(path).size() < kShortestRescuedCapture)
        return true;
    FileSystem &files = FileSystem::shared();
    if (files.exists(captureNotePath(path, QStringLiteral("cancelled")))) {
        qCInfo(lcHistory).noquote() << "MAC-HISTORY earlier run's recording was cancelled: not kept";
        return true;
    }
    const QString folder = *container + QLatin1Char('/') + kRecordingsDirName;
    const QString name = recordingName(path);
    if (files.exists(folder + QLatin1Char('/') + name) || files.exists(folder + QLatin1Char('/') + nameWithExtension(name, ".wav")))
        return true; // its round kept it
    RoundKind kind;
    for (const QString &tag : {QStringLiteral("ask"), QStringLiteral("translate")}) {
        if (files.exists(captureNotePath(path, tag)))
            kind = roundKindOfTag(tag);
    }
    // A round whose outcome is in history keeps its recording as any other; one without comes
    // back as a failed line, also when its line did not.
    if (!files.exists(captureNotePath(path, QStringLiteral("settled"))))
        markUnsettled(folder, name, kind);
    const bool copied = copyRecording(path, folder, CopyForm::raw).has_value();
    qCInfo(lcHistory).noquote() << QStringLiteral("MAC-HISTORY earlier run's recording rescued=%1").arg(copied);
    return copied;
}

void LocalHistoryStore::noteCaptureKind(const QString &capturePath, RoundKind kind)
{
    const QString tag = roundTag(kind);
    if (tag != QStringLiteral("dictate"))
        touchFile(captureNotePath(capturePath, tag));
}

void LocalHistoryStore::noteCaptureCancelled(const QString &capturePath, bool cancelled)
{
    const QString note = captureNotePath(capturePath, QStringLiteral("cancelled"));
    if (cancelled)
        touchFile(note);
    else
        FileSystem::shared().remove(note);
}

void LocalHistoryStore::forgetCapture(const QString &capturePath)
{
    if (!AudioRecorder::isCaptureFileName(QFileInfo(capturePath).fileName()))
        return;
    for (const QString &note : captureNotes())
        FileSystem::shared().remove(captureNotePath(capturePath, note));
}

void LocalHistoryStore::markUnsettled(const QString &folder, const QString &name, const RoundKind &kind)
{
    if (FileSystem::shared().createFolder(folder))
        touchFile(folder + QLatin1Char('/') + unsettledMarkName(name, roundTag(kind)));
}

void LocalHistoryStore::clearUnsettled(const std::optional<QString> &name)
{
    if (!name || !FileNames::isBareName(*name))
        return;
    const std::optional<QString> folder = container();
    if (!folder)
        return;
    for (const QString &tag : roundTags())
        FileSystem::shared().remove(*folder + QLatin1Char('/') + kRecordingsDirName + QLatin1Char('/') + unsettledMarkName(*name, tag));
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
    clearUnsettled(name);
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
    m_loaded = Loaded{{}, true, true};
    listReplaced();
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
    // The service made this text: the entry is the service's round now, for sync as for import.
    found->offlineLocale.reset();
    clearUnsettled(found->audioFilename);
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
    const auto newName = [&opusName](const char *extension) { return nameWithExtension(opusName, extension); };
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
    // Every row read (one that did not decode still names its recording), and no older history
    // file waiting to be taken in.
    ensureLoaded();
    if (!persistence().hasRead() || !m_loaded->legacyImported)
        return;
    const auto folder = container();
    if (!folder)
        return;
    QSet<QString> referenced = persistence().unreadRecordingNames();
    for (const InteractionLog &log : std::as_const(m_loaded->items)) {
        if (log.audioFilename)
            referenced.insert(*log.audioFilename);
    }
    for (const BegunRound &begun : std::as_const(m_begun))
        referenced.insert(begun.name);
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
    deleteRecordings(recordingsOf(all, missingFrom(all, kept)));
    postDidChange();
}
