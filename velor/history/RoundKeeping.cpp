#include "history/RoundKeeping.h"

#include "core/Log.h"
#include "history/LocalHistoryStore.h"
#include "history/RoundMarks.h"

#include "platform/files/FileNames.h"
#include "platform/files/FileSystem.h"
#include "platform/time/Clock.h"

#include <QCoroFuture>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <QStorageInfo>
#include <QThread>
#include <QtConcurrent>

namespace {

using Sync = HistoryPersistence::Sync;

// What the line of a round says while its answer is on its way, and once a run that ended
// meanwhile left it so.
const QString kInProgressText = QStringLiteral("处理中");
const QString kInterruptedText = QStringLiteral("处理失败，可重试");
const QString kFailedText = QStringLiteral("处理失败");
// Less than this free on the data folder's disk reads as a full disk.
constexpr qint64 kFullDiskBytes = 1024 * 1024;
// A capture file shorter than a tenth of a second (16 kHz 16-bit mono) holds nothing said.
constexpr qint64 kShortestRescuedCapture = 44 + 3200;
// How long the quit waits for a recording's copy that is being made, and then for the lines'
// writes.
constexpr std::chrono::milliseconds kQuitWait(2000);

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

InteractionLog failedLine(
    const LocalHistoryStoring::RoundKind &kind, const QString &name, const std::optional<QString> &recordings)
{
    InteractionLog entry;
    entry.kind = kind.kind;
    entry.sourceVerb = kind.sourceVerb;
    entry.createdAt = double(Clock::shared().nowMs());
    entry.status = QStringLiteral("failed");
    entry.audioFilename = name;
    entry.outputText = RoundKeeping::interruptedText(entry, recordings);
    return entry;
}

} // namespace

RoundKeeping::RoundKeeping(LocalHistoryStore &store) : m_store(store) {}

void RoundKeeping::takeRound(InteractionLog &line, const Round &round)
{
    line.kind = round.kind;
    line.requestId = round.requestId;
    line.inputText = round.inputText;
    line.outputText = round.outputText;
    line.taskLabel = round.taskLabel;
    line.sourceVerb = round.sourceVerb;
    line.status = round.status;
    line.sourceLabel = round.sourceLabel;
    line.offlineLocale = round.offlineLocale;
}

RoundKeeping::Begun *RoundKeeping::find(const QString &recordingPath, quint64 serial)
{
    const auto begun = m_begun.find(recordingPath);
    return begun == m_begun.end() || begun->serial != serial ? nullptr : &*begun;
}

QString RoundKeeping::interruptedText(const InteractionLog &line, const std::optional<QString> &recordings)
{
    const bool kept = recordings && line.audioFilename && RoundMarks::isKept(*recordings, *line.audioFilename);
    return line.kind == InteractionKind::dictate && kept ? kInterruptedText : kFailedText;
}

std::optional<QString> RoundKeeping::recordingName(const QString &recordingPath) const
{
    const auto begun = m_begun.constFind(recordingPath);
    if (begun == m_begun.constEnd())
        return std::nullopt;
    return begun->name;
}

QSet<QString> RoundKeeping::recordingNames() const
{
    QSet<QString> names;
    for (const Begun &begun : m_begun)
        names.insert(begun.name);
    return names;
}

// --- from the key-up to the outcome ------------------------------------------------------------

QCoro::Task<RoundKeeping::RoundStart> RoundKeeping::begin(RoundKind kind, QString recordingPath)
{
    const std::optional<QString> recordings = m_store.recordingsFolder();
    if (!recordings || m_begun.contains(recordingPath))
        co_return RoundStart{};
    // The line first, naming the copy it is going to have: a run that ends before the copy is
    // made leaves the recording where the next start's sweep finds it and brings it under that
    // name. Neither the line's write nor the copy holds up the request: the line goes to the
    // history writer (committed without a sync), the copy, synced with the mark of a round without
    // an outcome, to a worker.
    Begun begun;
    begun.serial = ++m_serial;
    begun.kind = kind;
    begun.name = LocalHistoryStore::recordingName(recordingPath);
    begun.line.kind = kind.kind;
    begun.line.sourceVerb = kind.sourceVerb;
    begun.line.outputText = kInProgressText;
    begun.line.createdAt = double(Clock::shared().nowMs());
    begun.line.status = InteractionLog::kInProgress;
    begun.line.audioFilename = begun.name;
    const quint64 serial = begun.serial;
    const QString name = begun.name;
    m_begun.insert(recordingPath, std::move(begun));

    struct LineOutcome {
        QPromise<void> written;
        bool stored = false;
    };
    auto line = std::make_shared<LineOutcome>();
    line->written.start();
    Begun &own = m_begun[recordingPath];
    m_store.writeLine(own.row, own.line, Sync::unsynced, [this, recordingPath, serial, line](bool stored) {
        if (Begun *begun = find(recordingPath, serial))
            begun->line.id = begun->row->id.load();
        line->stored = stored;
        line->written.finish();
    });
    QFuture<std::optional<QString>> copying = QtConcurrent::run([recordingPath, folder = *recordings, name, kind] {
        RoundMarks::markUnsettled(folder, name, kind);
        return LocalHistoryStore::copyRecording(recordingPath, folder);
    });
    own.copying = copying;
    const std::weak_ptr<char> life = m_life; // the store may go while this waits (a test's)
    const std::optional<QString> copied = co_await copying;
    if (life.expired())
        co_return RoundStart{};
    finishCopy(recordingPath, serial, copied);
    if (copied) {
        // This round's copy found room: earlier rounds whose copies or lines found none (a full
        // disk) are kept now, behind the request rather than before it.
        co_await copyPendingRecordings();
        if (life.expired())
            co_return RoundStart{};
        writeUnstoredOutcomes();
    }
    co_await line->written.future();
    if (life.expired())
        co_return RoundStart{};
    RoundStart start;
    start.stored = copied && line->stored;
    start.firstTrouble = noteStorage(start.stored);
    if (!start.stored)
        qCWarning(lcHistory).noquote() << QStringLiteral("MAC-HISTORY round not stored copied=%1 saved=%2")
                                              .arg(copied.has_value())
                                              .arg(line->stored);
    co_return start;
}

void RoundKeeping::writeLine(const QString &recordingPath, Sync sync)
{
    const auto begun = m_begun.find(recordingPath);
    if (begun == m_begun.end())
        return;
    const bool withOutcome = begun->outcome;
    m_store.writeLine(
        begun->row, begun->line, sync, [this, recordingPath, serial = begun->serial, withOutcome](bool stored) {
            lineWritten(recordingPath, serial, withOutcome, stored);
        });
}

void RoundKeeping::lineWritten(const QString &recordingPath, quint64 serial, bool withOutcome, bool stored)
{
    Begun *begun = find(recordingPath, serial);
    if (!begun)
        return;
    begun->line.id = begun->row->id.load();
    if (!withOutcome || begun->outcomeStored)
        return;
    begun->outcomeFailed = !stored;
    if (!stored)
        return;
    // Only now is the round settled for a later start: until its outcome is in the database, the
    // mark beside its recording (and, without a copy, the capture) brings it back, as its
    // delivered outcome or as a failed line.
    begun->outcomeStored = true;
    if (begun->delivered)
        FileSystem::shared().remove(RoundMarks::captureNotePath(recordingPath, QStringLiteral("delivered")));
    if (!begun->copied)
        RoundMarks::noteCapture(recordingPath, QStringLiteral("settled"));
    if (const std::optional<QString> recordings = m_store.recordingsFolder())
        RoundMarks::clearUnsettled(*recordings, begun->name);
    if (begun->ended && begun->copied && !begun->copying.isValid()) {
        // Over and kept: the recording lives on in the recordings folder only.
        FileSystem::shared().remove(recordingPath);
        RoundMarks::forgetCapture(recordingPath);
    }
    forgetIfDone(recordingPath);
}

bool RoundKeeping::settle(const Round &round)
{
    if (!round.recording)
        return false;
    const auto begun = m_begun.find(*round.recording);
    if (begun == m_begun.end() || begun->outcome)
        return false;
    begun->outcome = true;
    takeRound(begun->line, round);
    if (round.createdAt > 0)
        begun->line.createdAt = round.createdAt;
    begun->line.audioFilename = begun->name;
    // A text the user has: whatever stops the run before its commit is done, the next start
    // shows it as it was delivered (the note is written, not synced: the GUI thread does not wait
    // for the disk, and a kill keeps it).
    if (round.status == QStringLiteral("ok"))
        if (const std::optional<QByteArray> line = HistoryPersistence::encodeRecord(begun->line))
            begun->delivered = RoundMarks::noteDelivered(*round.recording, *line);
    // Synced: a round is settled only once its outcome is on the disk.
    writeLine(*round.recording, Sync::synced);
    return true;
}

QCoro::Task<std::optional<QString>> RoundKeeping::copyOf(QString recordingPath)
{
    const auto begun = m_begun.constFind(recordingPath);
    if (begun == m_begun.constEnd())
        co_return std::nullopt;
    if (begun->copying.isValid()) {
        const QFuture<std::optional<QString>> copying = begun->copying;
        co_return co_await copying;
    }
    const std::weak_ptr<char> life = m_life;
    co_await copyPendingRecordings();
    if (life.expired())
        co_return std::nullopt;
    const auto after = m_begun.constFind(recordingPath);
    co_return after != m_begun.constEnd() && after->copied ? std::optional(after->name) : std::nullopt;
}

void RoundKeeping::finishCopy(const QString &recordingPath, quint64 serial, const std::optional<QString> &copied)
{
    Begun *begun = find(recordingPath, serial);
    if (!begun) {
        if (copied)
            m_store.deleteRecording(*copied);
        return;
    }
    begun->copying = {};
    if (copied) {
        begun->copied = true;
        nameRecording(recordingPath, *copied);
        begun = find(recordingPath, serial);
        if (begun->outcomeStored)
            if (const std::optional<QString> recordings = m_store.recordingsFolder())
                RoundMarks::clearUnsettled(*recordings, *copied); // the mark came after the outcome
    }
    if (!begun->ended)
        return;
    if (!begun->outcome) {
        // The round ended without an entry meanwhile: nothing keeps its recording.
        if (copied)
            m_store.deleteRecording(*copied);
        m_begun.remove(recordingPath);
        return;
    }
    if (copied && begun->outcomeStored) {
        // Over and kept: the recording lives on in the recordings folder only.
        FileSystem::shared().remove(recordingPath);
        RoundMarks::forgetCapture(recordingPath);
    }
    forgetIfDone(recordingPath);
}

void RoundKeeping::forgetIfDone(const QString &recordingPath)
{
    const auto begun = m_begun.find(recordingPath);
    if (begun != m_begun.end() && begun->ended && begun->copied && !begun->copying.isValid() && begun->outcomeStored)
        m_begun.erase(begun);
}

void RoundKeeping::nameRecording(const QString &recordingPath, const QString &name)
{
    const auto begun = m_begun.find(recordingPath);
    if (begun == m_begun.end() || name == begun->name)
        return;
    begun->name = name; // the raw copy of a recording that would not encode
    begun->line.audioFilename = name;
    // Beside the request: no wait for the disk (a start that finds the line naming the encoded
    // form finds the raw one for it).
    writeLine(recordingPath, begun->outcome ? Sync::synced : Sync::unsynced);
}

std::optional<QString> RoundKeeping::noteStorage(bool stored)
{
    if (stored) {
        m_troubleTold = false;
        return std::nullopt;
    }
    if (std::exchange(m_troubleTold, true))
        return std::nullopt;
    const std::optional<QString> recordings = m_store.recordingsFolder();
    return storageTrouble(recordings.value_or(m_store.container().value_or(QString())));
}

bool RoundKeeping::end(const QString &recordingPath)
{
    const auto begun = m_begun.find(recordingPath);
    if (begun == m_begun.end()) {
        RoundMarks::forgetCapture(recordingPath);
        return false;
    }
    if (!begun->outcome) {
        // Nothing took the line's place: the round ended without a history entry, and its line
        // goes with its recording. Nothing writes that line again.
        m_store.removeLine(begun->row, begun->line.id);
        m_store.deleteRecording(begun->name);
        if (begun->copying.isValid())
            begun->ended = true; // the copy under way is removed when it is done
        else
            m_begun.erase(begun);
        RoundMarks::forgetCapture(recordingPath);
        return false;
    }
    begun->ended = true;
    if (begun->copied && !begun->copying.isValid() && begun->outcomeStored) {
        RoundMarks::forgetCapture(recordingPath);
        forgetIfDone(recordingPath);
        return false;
    }
    // Its copy is still being made, or could not be, or its outcome is not in the database yet:
    // the recording stays with its notes until they are.
    return true;
}

QCoro::Task<> RoundKeeping::copyPendingRecordings()
{
    for (;;) {
        const std::optional<QString> recordings = m_store.recordingsFolder();
        if (!recordings)
            co_return;
        const auto pending = std::find_if(m_begun.begin(), m_begun.end(), [](const Begun &begun) {
            return !begun.copied && !begun.copying.isValid() && (begun.outcome || !begun.ended);
        });
        if (pending == m_begun.end())
            co_return;
        const QString path = pending.key();
        const quint64 serial = pending->serial;
        // As it was recorded: a start does not wait for a long recording's encoding either.
        pending->copying = QtConcurrent::run([path, folder = *recordings] {
            return LocalHistoryStore::copyRecording(path, folder, LocalHistoryStore::CopyForm::raw);
        });
        const QFuture<std::optional<QString>> copying = pending->copying;
        const std::weak_ptr<char> life = m_life;
        const std::optional<QString> copied = co_await copying;
        if (life.expired())
            co_return;
        finishCopy(path, serial, copied);
        if (!copied)
            co_return; // still no room: the others wait as well
    }
}

void RoundKeeping::copyPendingRecordingsNow()
{
    const std::optional<QString> recordings = m_store.recordingsFolder();
    if (!recordings)
        return;
    for (auto begun = m_begun.begin(); begun != m_begun.end(); ++begun) {
        if (begun->copied || begun->copying.isValid() || (begun->ended && !begun->outcome))
            continue;
        const std::optional<QString> copied
            = LocalHistoryStore::copyRecording(begun.key(), *recordings, LocalHistoryStore::CopyForm::raw);
        if (!copied)
            return;
        begun->copied = true;
        nameRecording(begun.key(), *copied);
        if (begun->outcomeStored)
            RoundMarks::clearUnsettled(*recordings, *copied);
        if (begun->ended && begun->outcomeStored) {
            FileSystem::shared().remove(begun.key());
            RoundMarks::forgetCapture(begun.key());
        }
    }
}

void RoundKeeping::writeUnstoredOutcomes()
{
    for (auto begun = m_begun.cbegin(); begun != m_begun.cend(); ++begun) {
        if (begun->outcome && begun->outcomeFailed)
            writeLine(begun.key(), Sync::synced);
    }
}

// --- at quit ------------------------------------------------------------------------------------

void RoundKeeping::keepAtQuit(const std::optional<QString> &recordingInProgress, RoundKind kind)
{
    const std::optional<QString> recordings = m_store.recordingsFolder();
    const bool recording = recordingInProgress && QFileInfo(*recordingInProgress).size() >= kShortestRescuedCapture;
    // Nothing in flight: history is left as it is, not even read.
    if (!recordings || (m_begun.isEmpty() && !recording))
        return;
    // A copy under way gets a moment to finish; one that does not is left to the next start's
    // sweep, which finds the recording where the run left it.
    const QDeadlineTimer deadline(kQuitWait);
    for (auto begun = m_begun.begin(); begun != m_begun.end(); ++begun) {
        while (begun->copying.isValid() && !begun->copying.isFinished() && !deadline.hasExpired())
            QThread::msleep(10);
        if (begun->copying.isValid() && begun->copying.isFinished()) {
            const std::optional<QString> copied = begun->copying.result();
            begun->copying = {};
            begun->copied = copied.has_value();
            if (copied && begun->ended && !begun->outcome)
                m_store.deleteRecording(*copied); // its round ended without an entry: nothing keeps it
            else if (copied)
                nameRecording(begun.key(), *copied);
        }
    }
    copyPendingRecordingsNow();
    int kept = 0;
    // Every line still waiting for its outcome fails now, synced; an outcome the disk has not
    // taken yet is written again. A line that went (its round ended without an entry) stays gone.
    for (auto begun = m_begun.begin(); begun != m_begun.end(); ++begun) {
        if (begun->ended && !begun->outcome)
            continue;
        if (!begun->outcome) {
            begun->outcome = true;
            begun->line.status = QStringLiteral("failed");
            begun->line.outputText = interruptedText(begun->line, recordings);
            ++kept;
        } else if (begun->outcomeStored) {
            continue;
        }
        writeLine(begun.key(), Sync::synced);
    }
    if (recording) {
        // Marked first: the copy's sync takes the mark to the disk with it.
        RoundMarks::markUnsettled(*recordings, LocalHistoryStore::recordingName(*recordingInProgress), kind);
        if (const std::optional<QString> copied
            = LocalHistoryStore::copyRecording(*recordingInProgress, *recordings, LocalHistoryStore::CopyForm::raw)) {
            InteractionLog entry = failedLine(kind, *copied, recordings);
            m_store.writeLine(std::make_shared<HistoryPersistence::Row>(), entry, Sync::synced, {});
            ++kept;
        }
    }
    // What is not written within the quit's bound is left to the marks (and the notes of a
    // delivered text), which the next start reads.
    const bool written = m_store.waitForWritesAtQuit();
    if (kept > 0)
        qCInfo(lcHistory).noquote() << QStringLiteral("MAC-HISTORY quit kept rounds=%1 saved=%2")
                                           .arg(kept)
                                           .arg(written && !m_store.m_hasUnpersistedChanges);
}

// --- what earlier runs left ---------------------------------------------------------------------

void RoundKeeping::settleEarlierRuns()
{
    if (m_settledEarlierRuns || !m_store.m_loaded || !m_store.persistence().hasRead()
        || LocalHistoryStore::retentionPeriod() == HistoryRetentionPeriod::off)
        return;
    m_settledEarlierRuns = true;
    QSet<qint64> ours;
    QSet<QString> ourStems;
    // A row that does not decode still keeps the recording it names.
    QSet<QString> named = m_store.persistence().unreadRecordingNames();
    for (const Begun &begun : std::as_const(m_begun)) {
        if (begun.line.id != 0)
            ours.insert(begun.line.id);
        named.insert(begun.name);
        ourStems.insert(RoundMarks::stem(begun.name));
    }
    const std::optional<QString> recordings = m_store.recordingsFolder();
    // What the folder's marks say: the rounds that had no outcome (stem → tag), and the delivered
    // outcomes of rounds whose commit an earlier run did not see done (stem → their line).
    QHash<QString, QString> unsettled;
    QHash<QString, InteractionLog> delivered;
    if (recordings) {
        const QDir folder(*recordings);
        for (const QString &mark : folder.entryList({ QStringLiteral(".rec-*") }, QDir::Files | QDir::Hidden)) {
            const qsizetype dot = mark.lastIndexOf(QLatin1Char('.'));
            const QString tag = mark.mid(dot + 1);
            const QString stem = mark.mid(1, dot - 1);
            if (dot <= 1 || ourStems.contains(stem))
                continue;
            if (RoundMarks::tags().contains(tag)) {
                unsettled.insert(stem, tag);
            } else if (mark == RoundMarks::deliveredMarkName(stem)) {
                const std::optional<QByteArray> bytes = RoundMarks::readOutcome(folder.filePath(mark));
                const std::optional<InteractionLog> line = bytes ? HistoryPersistence::decodeRecord(*bytes) : std::nullopt;
                if (line)
                    delivered.insert(stem, *line);
                else
                    FileSystem::shared().remove(folder.filePath(mark)); // cut short: tells nothing
            }
        }
    }
    // The recordings whose rounds this start settles with their delivered text: their marks go
    // once that is in the database.
    QStringList settledNames;
    int interrupted = 0;
    int restored = 0;
    int renamed = 0;
    QList<InteractionLog> &items = m_store.m_loaded->items;
    for (InteractionLog &log : items) {
        // A round that ended before its copy was made names the encoded form; what was kept for
        // it then (at quit, or by the start-up sweep) is the raw one.
        if (recordings && log.audioFilename && log.audioFilename->endsWith(QLatin1String(".opus"))
            && FileNames::isBareName(*log.audioFilename)
            && !QFileInfo::exists(*recordings + QLatin1Char('/') + *log.audioFilename)) {
            const QString raw = RoundMarks::withExtension(*log.audioFilename, ".wav");
            if (QFileInfo::exists(*recordings + QLatin1Char('/') + raw)) {
                log.audioFilename = raw;
                ++renamed;
            }
        }
        if (log.audioFilename)
            named.insert(*log.audioFilename);
        if (ours.contains(log.id))
            continue;
        const QString stem = log.audioFilename ? RoundMarks::stem(*log.audioFilename) : QString();
        const auto outcome = stem.isEmpty() ? delivered.constEnd() : delivered.constFind(stem);
        if (log.isInProgress() && outcome != delivered.constEnd()) {
            // Its text was delivered: the line says so, whatever the run's end left of it.
            InteractionLog line = *outcome;
            line.id = log.id;
            line.audioFilename = log.audioFilename;
            line.isSynced = false;
            log = std::move(line);
            settledNames.append(*log.audioFilename);
            ++restored;
        } else if (log.isInProgress()) {
            log.status = QStringLiteral("failed");
            log.outputText = interruptedText(log, recordings);
            ++interrupted;
        } else if (recordings && log.status != QStringLiteral("failed")
                   && (outcome != delivered.constEnd() || unsettled.contains(stem))) {
            // Its outcome reached the database after all: the marks tell nothing more.
            RoundMarks::clearUnsettled(*recordings, *log.audioFilename);
        }
    }
    // A recording no line names was kept by a round that never got to write its line, or lost it
    // (rescued from a run that ended while recording, a line the disk did not keep): with the mark
    // of a round that had no outcome, it becomes its delivered line, or a failed line of that
    // round's kind. Without the mark its round had its outcome (the line went with a history file
    // that was set aside), and it is left out.
    int adopted = 0;
    int leftOut = 0;
    QList<InteractionLog> adoptedLines;
    if (recordings) {
        const QDir folder(*recordings);
        QSet<QString> present;
        for (const QFileInfo &file :
            folder.entryInfoList({ QStringLiteral("rec-*.opus"), QStringLiteral("rec-*.wav") }, QDir::Files)) {
            const QString stem = RoundMarks::stem(file.fileName());
            present.insert(stem);
            if (named.contains(file.fileName()) || !FileNames::isBareName(file.fileName()))
                continue;
            const auto mark = unsettled.constFind(stem);
            if (mark == unsettled.constEnd()) {
                ++leftOut;
                continue;
            }
            InteractionLog entry;
            if (const auto outcome = delivered.constFind(stem); outcome != delivered.constEnd()) {
                entry = *outcome;
                entry.isSynced = false;
                entry.audioFilename = file.fileName();
                settledNames.append(file.fileName());
                ++restored;
            } else {
                entry = failedLine(RoundMarks::kindOfTag(*mark), file.fileName(), recordings);
                entry.createdAt = double(file.lastModified().toMSecsSinceEpoch());
            }
            adoptedLines.append(std::move(entry));
            ++adopted;
        }
        // Marks whose recording is not there (nor being made by this run) tell nothing more.
        for (auto mark = unsettled.constBegin(); mark != unsettled.constEnd(); ++mark) {
            if (!present.contains(mark.key()))
                FileSystem::shared().remove(
                    *recordings + QLatin1Char('/') + RoundMarks::unsettledMarkName(mark.key(), mark.value()));
        }
    }
    const bool changed = interrupted > 0 || renamed > 0 || restored > 0 || adopted > 0;
    if (changed) {
        QList<InteractionLog> all = items;
        qint64 next = m_store.nextId();
        for (InteractionLog &entry : adoptedLines) {
            entry.id = next++;
            all.append(std::move(entry));
        }
        std::stable_sort(all.begin(), all.end(),
            [](const InteractionLog &a, const InteractionLog &b) { return a.createdAt > b.createdAt; });
        // Retention and the cap as for any line added.
        const QList<InteractionLog> kept
            = LocalHistoryStore::capSyncedEntries(LocalHistoryStore::retained(all, Clock::shared().nowMs()));
        const QStringList dropped = LocalHistoryStore::recordingsLeaving(all, kept);
        m_store.persist(kept, Sync::synced, [this, settledNames](bool saved) {
            if (!saved)
                return;
            if (const std::optional<QString> folder = m_store.recordingsFolder())
                for (const QString &name : settledNames)
                    RoundMarks::clearUnsettled(*folder, name);
        });
        m_store.deleteRecordings(dropped);
    }
    if (interrupted > 0 || adopted > 0 || leftOut > 0 || restored > 0) {
        qCInfo(lcHistory).noquote() << QStringLiteral(
            "MAC-HISTORY earlier runs' rounds failed=%1 delivered=%2 adopted=%3 leftOut=%4")
                                           .arg(interrupted)
                                           .arg(restored)
                                           .arg(adopted)
                                           .arg(leftOut);
    }
    if (interrupted > 0 || adopted > 0 || restored > 0)
        m_store.postDidChange();
}

bool RoundKeeping::rescueCapture(const QString &path, const std::optional<QString> &container)
{
    if (!container || container->isEmpty() || LocalHistoryStore::retentionPeriod() == HistoryRetentionPeriod::off
        || QFileInfo(path).size() < kShortestRescuedCapture)
        return true;
    FileSystem &files = FileSystem::shared();
    if (files.exists(RoundMarks::captureNotePath(path, QStringLiteral("cancelled")))) {
        qCInfo(lcHistory).noquote() << "MAC-HISTORY earlier run's recording was cancelled: not kept";
        return true;
    }
    const QString folder = *container + QLatin1Char('/') + LocalHistoryStore::kRecordingsDirName;
    const QString name = LocalHistoryStore::recordingName(path);
    // A text the round delivered goes beside its recording, where the next read of history
    // finds it; the capture stays for another start when it cannot.
    if (const std::optional<QByteArray> outcome
        = RoundMarks::readOutcome(RoundMarks::captureNotePath(path, QStringLiteral("delivered")))) {
        if (!RoundMarks::keepDelivered(folder, name, *outcome))
            return false;
    }
    if (files.exists(folder + QLatin1Char('/') + name)
        || files.exists(folder + QLatin1Char('/') + RoundMarks::withExtension(name, ".wav")))
        return true; // its round kept it
    RoundKind kind;
    for (const QString &tag : { QStringLiteral("ask"), QStringLiteral("translate") }) {
        if (files.exists(RoundMarks::captureNotePath(path, tag)))
            kind = RoundMarks::kindOfTag(tag);
    }
    // A round whose outcome is in history keeps its recording as any other; one without comes
    // back as a failed line, also when its line did not.
    if (!files.exists(RoundMarks::captureNotePath(path, QStringLiteral("settled"))))
        RoundMarks::markUnsettled(folder, name, kind);
    const bool copied = LocalHistoryStore::copyRecording(path, folder, LocalHistoryStore::CopyForm::raw).has_value();
    qCInfo(lcHistory).noquote() << QStringLiteral("MAC-HISTORY earlier run's recording rescued=%1").arg(copied);
    return copied;
}
