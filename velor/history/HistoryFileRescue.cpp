#include "history/HistoryFileRescue.h"

#include "history/HistoryLeafScan.h"
#include "platform/files/FileNames.h"

#include <QFile>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

namespace HistoryFileRescue {
namespace {

using HistoryLeafScan::FoundRow;

// Reads rows in `order` until the first step that fails; what came before is kept.
void readRows(sqlite3 *handle, const char *order, QList<FoundRow> &rows)
{
    const QByteArray sql = QByteArray("SELECT rowid, id, created_at_ms, payload FROM history ORDER BY rowid ") + order;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(handle, sql.constData(), -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const unsigned char *id = sqlite3_column_text(statement, 1);
        if (!id)
            continue;
        FoundRow found;
        found.rowid = sqlite3_column_int64(statement, 0);
        found.row.id = QString::fromUtf8(reinterpret_cast<const char *>(id));
        found.row.createdAtMs = sqlite3_column_double(statement, 2);
        const void *blob = sqlite3_column_blob(statement, 3);
        const int length = sqlite3_column_bytes(statement, 3);
        if (blob && length > 0)
            found.row.payload = QByteArray(static_cast<const char *>(blob), length);
        rows.append(std::move(found));
    }
    sqlite3_finalize(statement);
}

// What SQLite reads walking the table: everything in a file whose inner pages are whole.
QList<FoundRow> rowsThroughSQLite(const QString &path)
{
    QList<FoundRow> rows;
    sqlite3 *handle = nullptr;
    const QByteArray native = QFile::encodeName(path);
    if (sqlite3_open_v2(native.constData(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) == SQLITE_OK) {
        // A file shorter than its header says is refused outright otherwise; with this SQLite reads
        // the pages that are there. The connection writes nothing.
        sqlite3_exec(handle, "PRAGMA writable_schema=ON", nullptr, nullptr, nullptr);
        readRows(handle, "ASC", rows);
        readRows(handle, "DESC", rows);
    }
    sqlite3_close_v2(handle);
    return rows;
}

// What the leaf pages still hold when the walk stops at a lost inner page.
QList<FoundRow> rowsInLeafPages(const QString &path)
{
    QFile database(path);
    if (!database.open(QIODevice::ReadOnly))
        return {};
    QFile wal(path + QStringLiteral("-wal"));
    const bool hasWal = wal.open(QIODevice::ReadOnly);
    return HistoryLeafScan::rows(database, hasWal ? &wal : nullptr);
}

// Each id once, in rowid order; SQLite's reading of a row comes before the page scan's.
QList<HistoryRow> readableRows(const QString &path)
{
    QList<FoundRow> found = rowsThroughSQLite(path);
    found += rowsInLeafPages(path);
    std::stable_sort(found.begin(), found.end(), [](const FoundRow &a, const FoundRow &b) { return a.rowid < b.rowid; });
    QList<HistoryRow> rows;
    QSet<QString> seen;
    for (FoundRow &one : found) {
        if (!seen.contains(one.row.id)) {
            seen.insert(one.row.id);
            rows.append(std::move(one.row));
        }
    }
    return rows;
}

} // namespace

bool isUnreadableFile(int sqliteCode)
{
    const int primary = sqliteCode & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

std::optional<SetAside> setAside(const QString &path, const QDateTime &now)
{
    const QString target = FileNames::setAsideName(path, now);
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0)
        return std::nullopt;
    // The journal files follow, so the moved file reads with what its journal still held; a new
    // database must not find them either.
    for (const char *suffix : {"-wal", "-shm"}) {
        const QString journal = path + QLatin1String(suffix);
        if (QFile::exists(journal))
            std::rename(QFile::encodeName(journal).constData(), QFile::encodeName(target + QLatin1String(suffix)).constData());
    }
    return SetAside{target, readableRows(target)};
}

} // namespace HistoryFileRescue
