#include "history/HistoryPersistence.h"

#include "history/HistoryFileRescue.h"
#include "history/HistoryWriter.h"

#include "platform/files/FileSystem.h"
#include "platform/time/Clock.h"

#include <QFileInfo>
#include <QHashFunctions>
#include <QRegularExpression>

#include <cmath>

namespace {

constexpr double kBackupKeptSeconds = 1209600; // 14 days

QString idText(const InteractionLog &record)
{
    return QString::number(record.id);
}

// Every name of a kept recording in bytes that may be anything: what a row that does not decode
// still tells of the recording it keeps.
QSet<QString> keptRecordingNames(const QByteArray &bytes)
{
    static const QRegularExpression name(
        QStringLiteral("rec-[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\.(?:opus|wav)"));
    QSet<QString> names;
    const QString text = QString::fromUtf8(bytes);
    for (auto match = name.globalMatch(text); match.hasNext();)
        names.insert(match.next().captured());
    return names;
}

} // namespace

HistoryPersistence::HistoryPersistence(std::optional<QString> databasePath, std::optional<QString> legacyJSONPath,
                                       std::optional<QString> legacyBackupDirectory, LogSink log)
    : m_databasePath(std::move(databasePath)), m_legacyJSONPath(std::move(legacyJSONPath)),
      m_legacyBackupDirectory(std::move(legacyBackupDirectory)), m_log(std::move(log))
{
}

HistoryPersistence::~HistoryPersistence()
{
    // The writing connection closes last, on its own thread: it is the one that folds the log
    // back into the file.
    m_reader.reset();
    m_writer.reset();
}

std::optional<QByteArray> HistoryPersistence::encodeRecord(const InteractionLog &record)
{
    // The JSON writer would put null in place of a non-finite number, which no reader accepts.
    if (!std::isfinite(record.createdAt))
        return std::nullopt;
    return Json::encode(record.encode());
}

std::optional<InteractionLog> HistoryPersistence::decodeRecord(const QByteArray &payload)
{
    const auto json = Json::parse(payload);
    if (!json || !json->is_object())
        return std::nullopt;
    try {
        return InteractionLog::decode(*json);
    } catch (const Json::DecodingError &) {
        return std::nullopt;
    }
}

HistoryWriter &HistoryPersistence::writer()
{
    if (!m_writer)
        m_writer = std::make_unique<HistoryWriter>();
    return *m_writer;
}

bool HistoryPersistence::writerOpened() const
{
    return m_writerOpened->load();
}

void HistoryPersistence::waitForWrites()
{
    if (m_writer)
        m_writer->wait();
}

bool HistoryPersistence::waitForWritesWithin(std::chrono::milliseconds bound)
{
    return !m_writer || m_writer->waitWithin(bound);
}

HistoryRowDatabase *HistoryPersistence::reader()
{
    if (!m_reader && m_databasePath) {
        try {
            m_reader = std::make_unique<HistoryRowDatabase>(*m_databasePath, HistoryRowDatabase::Open::forReading);
        } catch (const HistoryDatabaseError &error) {
            m_log(QStringLiteral("历史数据库打不开:") + error.description()); // l10n-ignore
        }
    }
    return m_reader.get();
}

namespace {

// What the writer's thread found when it opened the file, for the reply to tell.
struct Opening {
    QStringList lines;
    std::optional<int> recovered; // an unreadable file was set aside, with this many rows brought over
};

// On the writer's thread: sets the unreadable file aside and opens a new one with what it gave.
void rescueOnWriter(std::unique_ptr<HistoryRowDatabase> &connection, const QString &path, Opening &opening)
{
    connection.reset();
    const std::optional<HistoryFileRescue::SetAside> setAside
        = HistoryFileRescue::setAside(path, Clock::shared().now());
    if (!setAside) {
        opening.lines << QStringLiteral("历史数据库损坏,无法另存"); // l10n-ignore
        return;
    }
    int recovered = 0;
    try {
        connection = std::make_unique<HistoryRowDatabase>(path);
        recovered = connection->importRows(setAside->rows);
    } catch (const HistoryDatabaseError &error) {
        opening.lines << QStringLiteral("历史数据库打不开:") + error.description(); // l10n-ignore
    } catch (const HistoryFolderError &error) {
        opening.lines << QStringLiteral("历史数据库打不开:") + error.description(); // l10n-ignore
    }
    opening.lines << QStringLiteral("历史数据库损坏,已另存为 ") + QFileInfo(setAside->path).fileName() + QStringLiteral(",找回 ") // l10n-ignore
            + QString::number(recovered) + QStringLiteral(" 行"); // l10n-ignore
    opening.recovered = recovered;
}

// On the writer's thread: the connection, opened (and the file set aside when SQLite cannot read
// it) unless it is open; none when it cannot be, and the next job tries again.
HistoryRowDatabase *openOnWriter(
    std::unique_ptr<HistoryRowDatabase> &connection, const QString &path, Opening &opening, std::atomic<bool> &opened)
{
    if (!connection) {
        try {
            connection = std::make_unique<HistoryRowDatabase>(path);
        } catch (const HistoryDatabaseError &error) {
            opening.lines << QStringLiteral("历史数据库打不开:") + error.description(); // l10n-ignore
            if (HistoryFileRescue::isUnreadableFile(error.code()))
                rescueOnWriter(connection, path, opening);
        } catch (const HistoryFolderError &error) {
            opening.lines << QStringLiteral("历史数据库打不开:") + error.description(); // l10n-ignore
        }
    }
    if (connection)
        opened.store(true);
    return connection.get();
}

// A digest of everything an entry's row holds, to tell whether the row must be written again.
size_t digestOf(const InteractionLog &record)
{
    const auto text = [](const std::optional<QString> &value) { return value ? qHash(*value, 1) : size_t(0); };
    return qHashMulti(0, record.id, int(record.kind), record.createdAt, record.isSynced, text(record.requestId),
        text(record.inputText), text(record.outputText), text(record.taskLabel), text(record.skillName),
        text(record.sourceVerb), text(record.status), text(record.audioFilename), text(record.sourceLabel),
        text(record.offlineLocale));
}

} // namespace

struct HistoryPersistence::Prepared {
    bool opened = false;
    bool imported = false;
};

HistoryPersistence::Prepared HistoryPersistence::prepare(bool importLegacy)
{
    Prepared prepared;
    writer().post([this, importLegacy, path = *m_databasePath, opened = m_writerOpened, &prepared](
                      std::unique_ptr<HistoryRowDatabase> &connection) {
        auto opening = std::make_shared<Opening>();
        HistoryRowDatabase *database = openOnWriter(connection, path, *opening, *opened);
        Prepared result;
        result.opened = database != nullptr;
        QStringList lines;
        if (database)
            result.imported = !importLegacy || importLegacyIfNeeded(*database, lines);
        return HistoryWriter::Reply([this, opening, lines, result, &prepared] {
            for (const QString &line : opening->lines + lines)
                m_log(line);
            if (opening->recovered) {
                m_reader.reset();
                if (m_onSetAside)
                    m_onSetAside(*opening->recovered);
            }
            prepared = result;
        });
    });
    m_writer->wait();
    return prepared;
}

void HistoryPersistence::rescueUnreadableFile()
{
    m_reader.reset();
    writer().post(
        [this, path = *m_databasePath, opened = m_writerOpened](std::unique_ptr<HistoryRowDatabase> &connection) {
            auto opening = std::make_shared<Opening>();
            rescueOnWriter(connection, path, *opening);
            if (connection)
                opened->store(true);
            return HistoryWriter::Reply([this, opening] {
                for (const QString &line : std::as_const(opening->lines))
                    m_log(line);
                if (opening->recovered && m_onSetAside)
                    m_onSetAside(*opening->recovered);
            });
        });
    m_writer->wait();
}

void HistoryPersistence::noteStoredId(const QString &id)
{
    bool ok = false;
    const qint64 value = id.toLongLong(&ok);
    if (ok)
        noteStoredId(value);
}

void HistoryPersistence::noteStoredId(qint64 id)
{
    m_largestStoredId = std::max(m_largestStoredId, id);
}

HistoryPersistence::Loaded HistoryPersistence::load()
{
    m_snapshot.clear();
    m_strayRows.clear();
    m_unreadIds.clear();
    m_unreadNames.clear();
    m_hasRead = false;
    if (!m_databasePath) {
        m_log(QStringLiteral("历史数据库:拿不到存放目录,这次启动的历史只在内存里")); // l10n-ignore
        return {};
    }
    // What was asked to be written before is in the file first (the replies find no snapshot to
    // keep: it is made afresh from this read).
    waitForWrites();
    purgeExpiredBackups(Clock::shared().nowSecondsSince1970());
    const Prepared prepared = prepare(true);
    if (!prepared.opened)
        return {};
    HistoryRowDatabase *database = reader();
    if (!database)
        return {};
    QList<HistoryRow> rows;
    try {
        rows = database->loadAllRows();
    } catch (const HistoryDatabaseError &error) {
        m_log(QStringLiteral("历史数据库读取失败:") + error.description()); // l10n-ignore
        if (!HistoryFileRescue::isUnreadableFile(error.code()))
            return {};
        // Damage the open did not meet: the file goes aside, and the new one is read instead.
        rescueUnreadableFile();
        if (!(database = reader()))
            return {};
        try {
            rows = database->loadAllRows();
        } catch (const HistoryDatabaseError &again) {
            m_log(QStringLiteral("历史数据库读取失败:") + again.description()); // l10n-ignore
            return {};
        }
    }
    Loaded loaded;
    loaded.records.reserve(rows.size());
    int undecodable = 0;
    for (HistoryRow &row : rows) {
        noteStoredId(row.id);
        auto record = decodeRecord(row.payload);
        if (!record) {
            ++undecodable;
            m_unreadIds.insert(row.id);
            m_unreadNames.unite(keptRecordingNames(row.payload));
            continue;
        }
        if (row.id != idText(*record)) {
            // Written by someone else under another id: the next save moves it under its own.
            m_strayRows.insert(row.id);
            m_snapshot.insert(record->id, 0);
        } else if (!m_snapshot.contains(record->id)) {
            m_snapshot.insert(record->id, digestOf(*record));
        }
        loaded.records.append(std::move(*record));
        row.payload.clear(); // the rows' bytes go as they are read, not all at the end
    }
    m_hasRead = true;
    m_unsaved = false; // what was not written is not in what was read either
    loaded.legacyImported = prepared.imported;
    if (undecodable > 0) {
        m_log(QStringLiteral("历史数据库有 ") + QString::number(undecodable) + QStringLiteral(" 行解不出,已跳过(原样留在库里)")); // l10n-ignore
        loaded.clean = false;
        return loaded;
    }
    loaded.clean = prepared.imported;
    return loaded;
}

HistoryPersistence::Page HistoryPersistence::loadPage(const std::optional<HistoryPageCursor> &before, int limit,
                                                      const std::optional<QStringList> &kinds)
{
    if (!m_databasePath) {
        m_log(QStringLiteral("历史数据库:拿不到存放目录,这次启动的历史只在内存里")); // l10n-ignore
        return {};
    }
    // A page never waits for a write under way: until the first one opened the file it reads
    // nothing (its reply announces the change), and with none under way it opens the file itself.
    const bool writing = writesPending();
    if (!writerOpened()) {
        if (writing || !FileSystem::shared().exists(*m_databasePath))
            return {};
        if (!prepare(false).opened)
            return {};
    }
    if (!m_preparedForPaging && !writing) {
        purgeExpiredBackups(Clock::shared().nowSecondsSince1970());
        m_preparedForPaging
            = !(m_legacyJSONPath && FileSystem::shared().exists(*m_legacyJSONPath)) || prepare(true).imported;
    }
    HistoryRowDatabase *database = reader();
    if (!database)
        return {};
    const int n = limit < 2 ? 1 : limit;
    QList<std::pair<InteractionLog, HistoryPageCursor>> collected;
    std::optional<HistoryPageCursor> cursor = before;
    while (collected.size() < n + 1) {
        const int wanted = n + 1 - int(collected.size());
        QList<HistoryRow> rows;
        try {
            rows = database->loadPage(cursor, wanted, kinds);
        } catch (const HistoryDatabaseError &error) {
            m_log(QStringLiteral("历史分页读取失败:") + error.description()); // l10n-ignore
            break;
        }
        for (const HistoryRow &row : std::as_const(rows)) {
            const HistoryPageCursor position{row.createdAtMs, row.id};
            if (auto record = decodeRecord(row.payload))
                collected.append({std::move(*record), position});
            cursor = position;
        }
        if (rows.size() < wanted)
            break;
    }
    Page page;
    for (qsizetype i = 0; i < collected.size() && i < n; ++i)
        page.records.append(collected[i].first);
    if (collected.size() > n)
        page.next = collected[n - 1].second;
    return page;
}

struct HistoryPersistence::Difference {
    QList<HistoryRow> upserts;
    QList<std::pair<qint64, size_t>> written; // the upserts' ids and digests
    QStringList deletes;
    QList<qint64> gone;
    bool complete = true; // every record could be written
};

HistoryPersistence::Difference HistoryPersistence::differenceTo(const QList<InteractionLog> &records)
{
    Difference difference;
    // A later record of the same id replaces an earlier one.
    QHash<qint64, const InteractionLog *> next;
    next.reserve(records.size());
    for (const InteractionLog &record : records)
        next.insert(record.id, &record);
    QSet<qint64> handled;
    for (const InteractionLog &record : records) {
        if (handled.contains(record.id))
            continue;
        handled.insert(record.id);
        const InteractionLog &latest = *next.value(record.id);
        const size_t digest = digestOf(latest);
        const auto stored = m_snapshot.constFind(latest.id);
        if (stored != m_snapshot.constEnd() && *stored == digest && digest != 0)
            continue;
        const QString id = idText(latest);
        // A row that is in the table but was never read stays as it is.
        const auto payload = m_unreadIds.contains(id) ? std::nullopt : encodeRecord(latest);
        if (!payload) {
            m_log(QStringLiteral("历史条目编码失败,这一条没有落盘 id=") + id); // l10n-ignore
            difference.complete = false;
            continue;
        }
        difference.upserts.append({ id, latest.createdAt, *payload });
        difference.written.append({ latest.id, digest });
    }
    for (auto it = m_snapshot.constBegin(); it != m_snapshot.constEnd(); ++it) {
        if (!next.contains(it.key())) {
            difference.deletes.append(QString::number(it.key()));
            difference.gone.append(it.key());
        }
    }
    for (const QString &stray : std::as_const(m_strayRows))
        difference.deletes.append(stray);
    return difference;
}

void HistoryPersistence::postSave(Difference difference, Sync sync, std::function<void(bool saved)> done)
{
    m_lastSaveWrites = 0;
    m_lastSaveDeletes = 0;
    if (difference.upserts.isEmpty() && difference.deletes.isEmpty()) {
        // The file holds (or, once the writes under way are done, will hold) the whole list.
        if (difference.complete)
            m_unsaved = false;
        if (done)
            done(difference.complete);
        return;
    }
    // The snapshot is what the file holds once the writes asked for are done, so that a save
    // asked for meanwhile writes only what differs from that; a write that fails undoes its part.
    for (const auto &[id, digest] : std::as_const(difference.written)) {
        m_snapshot.insert(id, digest);
        noteStoredId(id);
    }
    for (const qint64 id : std::as_const(difference.gone))
        m_snapshot.remove(id);
    for (const QString &stray : std::as_const(difference.deletes))
        m_strayRows.remove(stray);
    m_lastSaveWrites = int(difference.upserts.size());
    m_lastSaveDeletes = int(difference.gone.size());
    const int failuresBefore = m_failures;
    auto shared = std::make_shared<Difference>(std::move(difference));
    writer().post([this, shared, sync, failuresBefore, done = std::move(done), path = *m_databasePath,
                      opened = m_writerOpened](std::unique_ptr<HistoryRowDatabase> &connection) mutable {
        auto opening = std::make_shared<Opening>();
        std::optional<QString> failure;
        if (HistoryRowDatabase *database = openOnWriter(connection, path, *opening, *opened)) {
            try {
                database->save(shared->upserts, shared->deletes, sync);
            } catch (const HistoryDatabaseError &error) {
                failure = error.description();
            }
        } else {
            failure = QString();
        }
        return HistoryWriter::Reply([this, shared, opening, failure, failuresBefore, done = std::move(done)] {
            for (const QString &line : std::as_const(opening->lines))
                m_log(line);
            if (failure) {
                if (!failure->isEmpty())
                    m_log(QStringLiteral("历史落盘失败:") + *failure); // l10n-ignore
                QList<qint64> touched;
                for (const auto &[id, digest] : std::as_const(shared->written))
                    touched.append(id);
                noteFailure(touched + shared->gone);
                for (const QString &stray : std::as_const(shared->deletes)) {
                    if (!shared->gone.contains(stray.toLongLong()))
                        m_strayRows.insert(stray);
                }
                if (done)
                    done(false);
                return;
            }
            // Everything is in the file when nothing else failed since this save was asked for
            // (it wrote what the failures before it had left out).
            if (m_failures == failuresBefore)
                m_unsaved = !shared->complete;
            if (done)
                done(shared->complete && !m_unsaved);
        });
    });
}

void HistoryPersistence::noteFailure(const QList<qint64> &ids)
{
    ++m_failures;
    m_unsaved = true;
    if (!m_hasRead)
        return;
    // Unknown now: the next save writes (or deletes) these rows again.
    for (const qint64 id : ids)
        m_snapshot.insert(id, 0);
}

bool HistoryPersistence::save(const QList<InteractionLog> &records, Sync sync)
{
    bool saved = false;
    saveLater(records, sync, [&saved](bool written) { saved = written; });
    waitForWrites();
    return saved;
}

void HistoryPersistence::saveLater(
    const QList<InteractionLog> &records, Sync sync, std::function<void(bool saved)> done)
{
    m_lastSaveWrites = 0;
    m_lastSaveDeletes = 0;
    if (!m_databasePath) {
        m_log(QStringLiteral("历史数据库:拿不到存放目录,这次启动的历史只在内存里")); // l10n-ignore
        if (done)
            done(false);
        return;
    }
    if (!m_hasRead) {
        if (done)
            done(false);
        return;
    }
    postSave(differenceTo(records), sync, std::move(done));
}

void HistoryPersistence::writeRow(
    const RowRef &row, const InteractionLog &record, Sync sync, std::function<void(bool saved)> done)
{
    if (!m_databasePath || !encodeRecord(record)) {
        if (m_databasePath)
            m_log(QStringLiteral("历史条目编码失败,这一条没有落盘 id=") + idText(record)); // l10n-ignore
        if (done)
            done(false);
        return;
    }
    const qint64 known = row->id.load();
    if (known != 0 && m_hasRead) {
        InteractionLog written = record;
        written.id = known;
        m_snapshot.insert(known, digestOf(written));
        noteStoredId(known);
    }
    writer().post([this, row, record, sync, known, done = std::move(done), path = *m_databasePath,
                      opened = m_writerOpened](std::unique_ptr<HistoryRowDatabase> &connection) mutable {
        auto opening = std::make_shared<Opening>();
        std::optional<QString> failure;
        if (HistoryRowDatabase *database = openOnWriter(connection, path, *opening, *opened)) {
            const auto payload = [&record](qint64 id) {
                InteractionLog numbered = record;
                numbered.id = id;
                return encodeRecord(numbered).value_or(QByteArray());
            };
            try {
                if (const qint64 id = row->id.load(); id != 0)
                    database->save({ { QString::number(id), record.createdAt, payload(id) } }, {}, sync);
                else
                    row->id.store(database->insertNew(record.createdAt, payload, sync));
            } catch (const HistoryDatabaseError &error) {
                failure = error.description();
            }
        } else {
            failure = QString();
        }
        return HistoryWriter::Reply([this, row, record, known, opening, failure, done = std::move(done)] {
            for (const QString &line : std::as_const(opening->lines))
                m_log(line);
            const qint64 id = row->id.load();
            if (failure) {
                if (!failure->isEmpty())
                    m_log(QStringLiteral("历史落盘失败:") + *failure); // l10n-ignore
                noteFailure(id != 0 ? QList<qint64>{id} : QList<qint64>{});
            } else {
                noteStoredId(id);
                if (known == 0 && m_hasRead) {
                    InteractionLog written = record;
                    written.id = id;
                    m_snapshot.insert(id, digestOf(written));
                }
            }
            if (done)
                done(!failure);
        });
    });
}

void HistoryPersistence::removeRow(const RowRef &row, std::function<void(bool removed)> done)
{
    if (!m_databasePath) {
        if (done)
            done(false);
        return;
    }
    if (const qint64 known = row->id.load(); known != 0 && m_hasRead)
        m_snapshot.remove(known);
    writer().post([this, row, done = std::move(done), path = *m_databasePath, opened = m_writerOpened](
                      std::unique_ptr<HistoryRowDatabase> &connection) mutable {
        auto opening = std::make_shared<Opening>();
        std::optional<QString> failure;
        const qint64 id = row->id.load();
        // A row never made (its first write failed) is not there to remove.
        if (id != 0) {
            if (HistoryRowDatabase *database = openOnWriter(connection, path, *opening, *opened)) {
                try {
                    database->save({}, { QString::number(id) });
                } catch (const HistoryDatabaseError &error) {
                    failure = error.description();
                }
            } else {
                failure = QString();
            }
        }
        return HistoryWriter::Reply([this, id, opening, failure, done = std::move(done)] {
            for (const QString &line : std::as_const(opening->lines))
                m_log(line);
            if (failure) {
                if (!failure->isEmpty())
                    m_log(QStringLiteral("历史落盘失败:") + *failure); // l10n-ignore
                noteFailure({ id });
            }
            if (done)
                done(!failure);
        });
    });
}

bool HistoryPersistence::deleteAll()
{
    bool deleted = false;
    if (!m_databasePath) {
        m_log(QStringLiteral("历史数据库:拿不到存放目录,这次启动的历史只在内存里")); // l10n-ignore
    } else {
        writer().post([this, &deleted, path = *m_databasePath, opened = m_writerOpened](
                          std::unique_ptr<HistoryRowDatabase> &connection) {
            auto opening = std::make_shared<Opening>();
            std::optional<QString> failure;
            if (HistoryRowDatabase *database = openOnWriter(connection, path, *opening, *opened)) {
                try {
                    database->execute(QStringLiteral("DELETE FROM history"));
                } catch (const HistoryDatabaseError &error) {
                    failure = error.description();
                }
            }
            const bool open = connection != nullptr;
            return HistoryWriter::Reply([this, &deleted, opening, failure, open] {
                for (const QString &line : std::as_const(opening->lines))
                    m_log(line);
                if (failure)
                    m_log(QStringLiteral("历史清空失败:") + *failure); // l10n-ignore
                if (!open || failure)
                    return;
                m_snapshot.clear();
                m_strayRows.clear();
                m_unreadIds.clear();
                m_unreadNames.clear();
                m_largestStoredId = 0;
                m_hasRead = true; // the table is known: empty
                deleted = true;
            });
        });
        m_writer->wait();
    }
    if (m_legacyJSONPath) {
        FileSystem &files = FileSystem::shared();
        files.remove(*m_legacyJSONPath);
        for (const QString &backup : legacyBackups(*m_legacyJSONPath))
            files.remove(backup);
    }
    return deleted;
}

// --- the legacy history file ---------------------------------------------------------------

QString HistoryPersistence::backupFolder(const QString &legacyPath) const
{
    return m_legacyBackupDirectory.value_or(QFileInfo(legacyPath).absolutePath());
}

QStringList HistoryPersistence::legacyBackups(const QString &legacyPath) const
{
    const QString folder = backupFolder(legacyPath);
    const QString prefix = QFileInfo(legacyPath).fileName() + QStringLiteral(".migrated-");
    QStringList backups;
    const auto names = FileSystem::shared().list(folder);
    if (!names)
        return backups;
    for (const QString &name : *names) {
        if (name.startsWith(prefix))
            backups.append(folder + QLatin1Char('/') + name);
    }
    return backups;
}

std::optional<QString> HistoryPersistence::fingerprint(const QString &path) const
{
    const auto attributes = FileSystem::shared().attributes(path);
    if (!attributes || !attributes->modifiedSecondsSince1970)
        return std::nullopt;
    const auto modifiedMs = qint64(*attributes->modifiedSecondsSince1970 * 1000.0);
    return QString::number(attributes->size) + QLatin1Char('-') + QString::number(modifiedMs);
}

QString HistoryPersistence::backupPath(const QString &legacyPath) const
{
    FileSystem &files = FileSystem::shared();
    const QString folder = backupFolder(legacyPath);
    files.createFolder(folder);
    const QString base = folder + QLatin1Char('/') + QFileInfo(legacyPath).fileName() + QStringLiteral(".migrated-")
                         + QString::number(qint64(std::trunc(Clock::shared().nowSecondsSince1970())));
    QString candidate = base;
    for (int suffix = 2; files.exists(candidate); ++suffix)
        candidate = base + QLatin1Char('-') + QString::number(suffix);
    return candidate;
}

void HistoryPersistence::purgeExpiredBackups(double nowSeconds)
{
    if (!m_legacyJSONPath)
        return;
    FileSystem &files = FileSystem::shared();
    for (const QString &backup : legacyBackups(*m_legacyJSONPath)) {
        const auto attributes = files.attributes(backup);
        if (!attributes || !attributes->modifiedSecondsSince1970)
            continue;
        if (nowSeconds - *attributes->modifiedSecondsSince1970 > kBackupKeptSeconds) {
            files.remove(backup);
            m_log(QStringLiteral("历史迁移:备份 ") + QFileInfo(backup).fileName() + QStringLiteral(" 已过保留期,删除")); // l10n-ignore
        }
    }
}

bool HistoryPersistence::importLegacyIfNeeded(HistoryRowDatabase &database, QStringList &lines)
{
    // On the writer's thread: what it has to say goes into `lines`, which the reply logs.
    const auto log = [&lines](const QString &line) { lines.append(line); };
    if (!m_legacyJSONPath)
        return true;
    FileSystem &files = FileSystem::shared();
    const QString path = *m_legacyJSONPath;
    if (!files.exists(path))
        return true;
    const QString name = QFileInfo(path).fileName();
    const auto print = fingerprint(path);
    const QString metaKey = QStringLiteral("legacyImported:") + name;
    if (print && database.metaValue(metaKey) == print)
        return true;

    const QString unreadable = QStringLiteral("历史迁移:旧文件 ") + name + QStringLiteral(" 读不出,原样保留,下次启动再试"); // l10n-ignore
    const auto bytes = files.read(path);
    if (!bytes) {
        log(unreadable);
        return false;
    }
    const auto json = Json::parse(*bytes);
    if (!json || !json->is_array()) {
        log(unreadable);
        return false;
    }
    QList<InteractionLog> entries;
    try {
        for (const Json::Value &element : *json)
            entries.append(InteractionLog::decode(element));
    } catch (const Json::DecodingError &) {
        log(unreadable);
        return false;
    }
    QList<HistoryRow> rows;
    for (const InteractionLog &entry : std::as_const(entries)) {
        if (const auto payload = encodeRecord(entry))
            rows.append({idText(entry), entry.createdAt, *payload});
    }
    int inserted = 0;
    try {
        inserted = database.importRows(rows);
    } catch (const HistoryDatabaseError &error) {
        log(QStringLiteral("历史迁移:写入数据库失败,旧文件原样保留 —— ") + error.description()); // l10n-ignore
        return false;
    }
    const QString counts = QStringLiteral("历史迁移:旧文件 ") + QString::number(entries.size()) + QStringLiteral(" 条 → 数据库新增 ") // l10n-ignore
                           + QString::number(inserted) + QStringLiteral(" 条;"); // l10n-ignore
    const QString backup = backupPath(path);
    if (files.move(path, backup)) {
        log(counts + QStringLiteral("旧文件改名为 ") + QFileInfo(backup).fileName()); // l10n-ignore
        return true;
    }
    if (print) {
        try {
            database.setMetaValue(*print, metaKey);
        } catch (const HistoryDatabaseError &) {
        }
    }
    log(counts + QStringLiteral("旧文件改名失败,已记下不再重复导入")); // l10n-ignore
    return true;
}
