#include "history/HistoryFileRescue.h"

#include <QFile>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

namespace HistoryFileRescue {
namespace {

// Reads rows in `order` until the first step that fails; what came before is kept.
void readRows(sqlite3 *handle, const char *order, QList<HistoryRow> &rows, QSet<QString> &seen)
{
    const QByteArray sql = QByteArray("SELECT id, created_at_ms, payload FROM history ORDER BY rowid ") + order;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(handle, sql.constData(), -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const unsigned char *id = sqlite3_column_text(statement, 0);
        if (!id)
            continue;
        HistoryRow row;
        row.id = QString::fromUtf8(reinterpret_cast<const char *>(id));
        row.createdAtMs = sqlite3_column_double(statement, 1);
        const void *blob = sqlite3_column_blob(statement, 2);
        const int length = sqlite3_column_bytes(statement, 2);
        if (blob && length > 0)
            row.payload = QByteArray(static_cast<const char *>(blob), length);
        if (!seen.contains(row.id)) {
            seen.insert(row.id);
            rows.append(std::move(row));
        }
    }
    sqlite3_finalize(statement);
}

QList<HistoryRow> readableRows(const QString &path)
{
    QList<HistoryRow> rows;
    sqlite3 *handle = nullptr;
    const QByteArray native = QFile::encodeName(path);
    if (sqlite3_open_v2(native.constData(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) == SQLITE_OK) {
        // A file shorter than its header says is refused outright otherwise; with this SQLite reads
        // the pages that are there. The connection writes nothing.
        sqlite3_exec(handle, "PRAGMA writable_schema=ON", nullptr, nullptr, nullptr);
        QSet<QString> seen;
        readRows(handle, "ASC", rows, seen);
        QList<HistoryRow> fromTheEnd;
        readRows(handle, "DESC", fromTheEnd, seen);
        std::reverse(fromTheEnd.begin(), fromTheEnd.end());
        rows += fromTheEnd;
    }
    sqlite3_close_v2(handle);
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
    const QString stamp = now.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".corrupt-") + stamp;
    for (int n = 2; QFile::exists(target) || QFile::exists(target + QStringLiteral("-wal")); ++n)
        target = path + QStringLiteral(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n);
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
