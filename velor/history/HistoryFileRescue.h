#pragma once

#include "history/HistoryRowDatabase.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// A history file SQLite cannot read as a database (not one at all, or damaged: cut short, pages
// overwritten) would fail every history operation for good. It is set aside under a name with the
// time, so history starts afresh, and the rows SQLite can still read from it come along.
namespace HistoryFileRescue {

// Whether a failure of opening or reading history.sqlite (its SQLite result code) means the file
// itself is unreadable, as opposed to busy, missing permissions or a full disk.
[[nodiscard]] bool isUnreadableFile(int sqliteCode);

struct SetAside {
    QString path;          // where the file went
    QList<HistoryRow> rows; // the rows that could still be read from it
};

// Renames `path` (with its "-wal" and "-shm" files) to FileNames::setAsideName (the time in the
// name; an earlier copy is never replaced), then reads from the moved file the rows still in it:
// those SQLite gives walking the table (opened read-only, in rowid order up to the first that
// fails, and from the last row back to the first that fails) and those in its leaf pages
// (HistoryLeafScan), each id once, in rowid order. None when the file cannot be moved.
[[nodiscard]] std::optional<SetAside> setAside(const QString &path, const QDateTime &now);

} // namespace HistoryFileRescue
