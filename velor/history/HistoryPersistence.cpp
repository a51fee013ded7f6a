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

// The legacy file's size and time, as the import last found it.
std::optional<QString> fileFingerprint(const QString &path)
{
    const auto attributes = FileSystem::shared().attributes(path);
    if (!attributes || !attributes->modifiedSecondsSince1970)
        return std::nullopt;
    const auto modifiedMs = qint64(*attributes->modifiedSecondsSince1970 * 1000.0);
    return QString::number(attributes->size) + QLatin1Char('-') + QString::number(modifiedMs);
}

} // namespace

HistoryPersistence::HistoryPersistence(std::optional<QString> databasePath, std::optional<QString> legacyJSONPath,
                                       std::optional<QString> legacyBackupDirectory, LogSink log)
    : m_places{std::move(databasePath), std::move(legacyJSONPath), std::move(legacyBackupDirectory)}, m_log(std::move(log))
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

void HistoryPersistence::afterWrites(std::function<void()> then)
{
    if (m_writer)
        m_writer->afterWrites(std::move(then));
    else if (then)
        then();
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

void HistoryPersistence::abandonWrites()
{
    m_reader.reset();
    HistoryWriter::abandon(std::move(m_writer));
}

bool HistoryPersistence::closeWithin(std::chrono::milliseconds bound)
{
    if (!m_writer)
        return true;
    m_reader.reset();
    m_writer->post([](std::unique_ptr<HistoryRowDatabase> &connection) {
        connection.reset();
        return HistoryWriter::Reply();
    });
    if (m_writer->waitWithin(bound))
        return true;
    abandonWrites();
    return false;
}

HistoryRowDatabase *HistoryPersistence::reader()
{
    if (!m_reader && m_places.database) {
        try {
            m_reader = std::make_unique<HistoryRowDatabase>(*m_places.database, HistoryRowDatabase::Open::forReading);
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

// On the writer's thread: `write` on the connection, opened first; what failed (empty when the
// file would not open), none when it went through.
std::optional<QString> writeOnWriter(std::unique_ptr<HistoryRowDatabase> &connection, const QString &path, Opening &opening,
                                     std::atomic<bool> &opened, const std::function<void(HistoryRowDatabase &)> &write)
{
    HistoryRowDatabase *database = openOnWriter(connection, path, opening, opened);
    if (!database)
        return QString();
    try {
        write(*database);
    } catch (const HistoryDatabaseError &error) {
        return error.description();
    }
    return std::nullopt;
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

void HistoryPersistence::noteStoredId(qint64 id)
{
    m_largestStoredId = std::max(m_largestStoredId, id);
}

void HistoryPersistence::tellOpening(const QStringList &lines, const std::optional<int> &recovered)
{
    for (const QString &line : lines)
        m_log(line);
    if (recovered) {
        m_reader.reset(); // of the file set aside
        if (m_onSetAside)
            m_onSetAside(*recovered);
    }
}

void HistoryPersistence::openLater(bool importLegacy)
{
    if (m_opening)
        return;
    m_opening = true;
    // The job takes what it uses with it (a quit may leave it running); only its reply, which
    // nothing runs after that, reaches this object.
    writer().post([this, places = m_places, importLegacy, opened = m_writerOpened](
                      std::unique_ptr<HistoryRowDatabase> &connection) {
        Opening opening;
        QStringList lines;
        bool imported = false;
        HistoryRowDatabase *database = openOnWriter(connection, *places.database, opening, *opened);
        if (database) {
            imported = !importLegacy || importLegacyIfNeeded(places, *database, lines);
            if (importLegacy)
                purgeExpiredBackups(places, Clock::shared().nowSecondsSince1970(), lines);
        }
        return HistoryWriter::Reply([this, opening, lines, open = database != nullptr, imported, importLegacy] {
            m_opening = false;
            tellOpening(opening.lines + lines, opening.recovered);
            // Tried once for the pages: the first full read imports the legacy file again.
            if (importLegacy) {
                m_preparedForPaging = imported;
                m_legacyTriedForPaging = true;
            }
            // Only what the pages could not show before: an open that failed, or an import that
            // did, leaves them as they were (and asks nothing again of its own).
            if (open && (!importLegacy || imported) && m_onPagesChanged)
                m_onPagesChanged();
        });
    });
}

// What the writer's thread found in a full read, for the reply to take in.
struct HistoryPersistence::FullRead {
    Opening opening;
    QStringList lines;
    bool read = false; // every row was read (none may have decoded)
    bool imported = false;
    QList<InteractionLog> records;
    QHash<qint64, size_t> snapshot;
    QSet<QString> strayRows;
    QSet<QString> unreadIds;
    QSet<QString> unreadNames;
    qint64 largestStoredId = 0;
    int undecodable = 0;
};

void HistoryPersistence::readAll(
    const Places &places, std::unique_ptr<HistoryRowDatabase> &connection, FullRead &read, std::atomic<bool> &opened)
{
    purgeExpiredBackups(places, Clock::shared().nowSecondsSince1970(), read.lines);
    HistoryRowDatabase *database = openOnWriter(connection, *places.database, read.opening, opened);
    if (!database)
        return;
    read.imported = importLegacyIfNeeded(places, *database, read.lines);
    QList<HistoryRow> rows;
    try {
        rows = database->loadAllRows();
    } catch (const HistoryDatabaseError &error) {
        read.lines << QStringLiteral("历史数据库读取失败:") + error.description(); // l10n-ignore
        if (!HistoryFileRescue::isUnreadableFile(error.code()))
            return;
        // Damage the open did not meet: the file goes aside, and the new one is read instead.
        rescueOnWriter(connection, *places.database, read.opening);
        if (!connection)
            return;
        opened.store(true);
        try {
            rows = connection->loadAllRows();
        } catch (const HistoryDatabaseError &again) {
            read.lines << QStringLiteral("历史数据库读取失败:") + again.description(); // l10n-ignore
            return;
        }
    }
    read.records.reserve(rows.size());
    for (HistoryRow &row : rows) {
        bool numeric = false;
        if (const qint64 id = row.id.toLongLong(&numeric); numeric)
            read.largestStoredId = std::max(read.largestStoredId, id);
        auto record = decodeRecord(row.payload);
        if (!record) {
            ++read.undecodable;
            read.unreadIds.insert(row.id);
            read.unreadNames.unite(keptRecordingNames(row.payload));
            continue;
        }
        if (row.id != idText(*record)) {
            // Written by someone else under another id: the next save moves it under its own.
            read.strayRows.insert(row.id);
            read.snapshot.insert(record->id, 0);
        } else if (!read.snapshot.contains(record->id)) {
            read.snapshot.insert(record->id, digestOf(*record));
        }
        read.records.append(std::move(*record));
        row.payload.clear(); // the rows' bytes go as they are read, not all at the end
    }
    read.read = true;
}

void HistoryPersistence::loadLater(std::function<void(Loaded loaded)> done)
{
    m_snapshot.clear();
    m_strayRows.clear();
    m_unreadIds.clear();
    m_unreadNames.clear();
    m_hasRead = false;
    if (!m_places.database) {
        m_log(QStringLiteral("历史数据库:拿不到存放目录,这次启动的历史只在内存里")); // l10n-ignore
        if (done)
            done({});
        return;
    }
    // After what was asked to be written before, on the writer's thread (the replies of those
    // find no snapshot to keep: it is made afresh from this read).
    writer().post([this, places = m_places, opened = m_writerOpened, done = std::move(done)](
                      std::unique_ptr<HistoryRowDatabase> &connection) mutable {
        auto read = std::make_shared<FullRead>();
        readAll(places, connection, *read, *opened);
        return HistoryWriter::Reply([this, read, done = std::move(done)] {
            tellOpening(read->opening.lines + read->lines, read->opening.recovered);
            if (!read->read) {
                if (done)
                    done({});
                return;
            }
            m_snapshot = std::move(read->snapshot);
            m_strayRows = std::move(read->strayRows);
            m_unreadIds = std::move(read->unreadIds);
            m_unreadNames = std::move(read->unreadNames);
            noteStoredId(read->largestStoredId);
            m_hasRead = true;
            m_unsaved = false; // what was not written is not in what was read either
            Loaded loaded;
            loaded.records = std::move(read->records);
            loaded.legacyImported = read->imported;
            if (read->undecodable > 0)
                m_log(QStringLiteral("历史数据库有 ") + QString::number(read->undecodable) // l10n-ignore
                    + QStringLiteral(" 行解不出,已跳过(原样留在库里)")); // l10n-ignore
            loaded.clean = read->imported && read->undecodable == 0;
            if (done)
                done(std::move(loaded));
        });
    });
}

HistoryPersistence::Page HistoryPersistence::loadPage(const std::optional<HistoryPageCursor> &before, int limit,
                                                      const std::optional<QStringList> &kinds)
{
    if (!m_places.database) {
        m_log(QStringLiteral("历史数据库:拿不到存放目录,这次启动的历史只在内存里")); // l10n-ignore
        return {};
    }
    // A page never waits for the writer: until a write opened the file it reads nothing (the
    // write's reply announces the change), and with none under way it asks for the opening.
    const bool writing = writesPending();
    if (!writerOpened()) {
        if (!writing && FileSystem::shared().exists(*m_places.database))
            openLater(false);
        return {};
    }
    if (!m_preparedForPaging && !m_legacyTriedForPaging && !writing) {
        if (m_places.legacy && FileSystem::shared().exists(*m_places.legacy))
            openLater(true);
        else
            m_preparedForPaging = true;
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
    writer().post([this, shared, sync, failuresBefore, done = std::move(done), path = *m_places.database,
                      opened = m_writerOpened](std::unique_ptr<HistoryRowDatabase> &connection) mutable {
        auto opening = std::make_shared<Opening>();
        const std::optional<QString> failure = writeOnWriter(connection, path, *opening, *opened,
            [&](HistoryRowDatabase &database) { database.save(shared->upserts, shared->deletes, sync); });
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

void HistoryPersistence::saveLater(
    const QList<InteractionLog> &records, Sync sync, std::function<void(bool saved)> done)
{
    m_lastSaveWrites = 0;
    m_lastSaveDeletes = 0;
    if (!m_places.database) {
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
    if (!m_places.database || !encodeRecord(record)) {
        if (m_places.database)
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
    writer().post([this, row, record, sync, known, done = std::move(done), path = *m_places.database,
                      opened = m_writerOpened](std::unique_ptr<HistoryRowDatabase> &connection) mutable {
        auto opening = std::make_shared<Opening>();
        const auto payload = [&record](qint64 id) {
            InteractionLog numbered = record;
            numbered.id = id;
            return encodeRecord(numbered).value_or(QByteArray());
        };
        const std::optional<QString> failure
            = writeOnWriter(connection, path, *opening, *opened, [&](HistoryRowDatabase &database) {
                  if (const qint64 id = row->id.load(); id != 0)
                      database.save({ { QString::number(id), record.createdAt, payload(id) } }, {}, sync);
                  else
                      row->id.store(database.insertNew(record.createdAt, payload, sync));
              });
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
    if (!m_places.database) {
        if (done)
            done(false);
        return;
    }
    if (const qint64 known = row->id.load(); known != 0 && m_hasRead)
        m_snapshot.remove(known);
    writer().post([this, row, done = std::move(done), path = *m_places.database, opened = m_writerOpened](
                      std::unique_ptr<HistoryRowDatabase> &connection) mutable {
        auto opening = std::make_shared<Opening>();
        std::optional<QString> failure;
        const qint64 id = row->id.load();
        // A row never made (its first write failed) is not there to remove.
        if (id != 0)
            failure = writeOnWriter(connection, path, *opening, *opened,
                [id](HistoryRowDatabase &database) { database.save({}, { QString::number(id) }); });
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

void HistoryPersistence::deleteAllLater(std::function<void(bool deleted)> done)
{
    if (m_places.legacy) {
        FileSystem &files = FileSystem::shared();
        files.remove(*m_places.legacy);
        for (const QString &backup : legacyBackups(*m_places.legacy))
            files.remove(backup);
    }
    if (!m_places.database) {
        m_log(QStringLiteral("历史数据库:拿不到存放目录,这次启动的历史只在内存里")); // l10n-ignore
        if (done)
            done(false);
        return;
    }
    // The table is known from now on, empty once the writes asked for are done; should the delete
    // fail, the rows it held are unknown, and the next save deletes them again.
    QList<qint64> held = m_snapshot.keys();
    for (const QString &id : std::as_const(m_unreadIds))
        held.append(id.toLongLong());
    m_snapshot.clear();
    m_strayRows.clear();
    m_unreadIds.clear();
    m_unreadNames.clear();
    m_largestStoredId = 0;
    m_hasRead = true;
    writer().post([this, path = *m_places.database, opened = m_writerOpened, held, done = std::move(done)](
                      std::unique_ptr<HistoryRowDatabase> &connection) mutable {
        auto opening = std::make_shared<Opening>();
        const std::optional<QString> failure = writeOnWriter(connection, path, *opening, *opened,
            [](HistoryRowDatabase &database) { database.execute(QStringLiteral("DELETE FROM history")); });
        return HistoryWriter::Reply([this, opening, failure, held, done = std::move(done)] {
            for (const QString &line : std::as_const(opening->lines))
                m_log(line);
            if (failure) {
                if (!failure->isEmpty())
                    m_log(QStringLiteral("历史清空失败:") + *failure); // l10n-ignore
                noteFailure(held);
            }
            if (done)
                done(!failure);
        });
    });
}

// --- the legacy history file ---------------------------------------------------------------

QString HistoryPersistence::backupFolder(const Places &places, const QString &legacyPath)
{
    return places.backupDirectory.value_or(QFileInfo(legacyPath).absolutePath());
}

QStringList HistoryPersistence::legacyBackups(const QString &legacyPath) const
{
    return legacyBackups(m_places, legacyPath);
}

QStringList HistoryPersistence::legacyBackups(const Places &places, const QString &legacyPath)
{
    const QString folder = backupFolder(places, legacyPath);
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
    return fileFingerprint(path);
}

QString HistoryPersistence::backupPath(const QString &legacyPath) const
{
    return backupPath(m_places, legacyPath);
}

QString HistoryPersistence::backupPath(const Places &places, const QString &legacyPath)
{
    FileSystem &files = FileSystem::shared();
    const QString folder = backupFolder(places, legacyPath);
    files.createFolder(folder);
    const QString base = folder + QLatin1Char('/') + QFileInfo(legacyPath).fileName() + QStringLiteral(".migrated-")
                         + QString::number(qint64(std::trunc(Clock::shared().nowSecondsSince1970())));
    QString candidate = base;
    for (int suffix = 2; files.exists(candidate); ++suffix)
        candidate = base + QLatin1Char('-') + QString::number(suffix);
    return candidate;
}

void HistoryPersistence::purgeExpiredBackups(const Places &places, double nowSeconds, QStringList &lines)
{
    if (!places.legacy)
        return;
    FileSystem &files = FileSystem::shared();
    for (const QString &backup : legacyBackups(places, *places.legacy)) {
        const auto attributes = files.attributes(backup);
        if (!attributes || !attributes->modifiedSecondsSince1970)
            continue;
        if (nowSeconds - *attributes->modifiedSecondsSince1970 > kBackupKeptSeconds) {
            files.remove(backup);
            lines << QStringLiteral("历史迁移:备份 ") + QFileInfo(backup).fileName() + QStringLiteral(" 已过保留期,删除"); // l10n-ignore
        }
    }
}

bool HistoryPersistence::importLegacyIfNeeded(const Places &places, HistoryRowDatabase &database, QStringList &lines)
{
    // On the writer's thread: what it has to say goes into `lines`, which the reply logs.
    const auto log = [&lines](const QString &line) { lines.append(line); };
    if (!places.legacy)
        return true;
    FileSystem &files = FileSystem::shared();
    const QString path = *places.legacy;
    if (!files.exists(path))
        return true;
    const QString name = QFileInfo(path).fileName();
    const auto print = fileFingerprint(path);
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
    const QString backup = backupPath(places, path);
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
