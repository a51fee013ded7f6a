#pragma once

#include "history/HistoryRowDatabase.h"

#include <QList>

class QIODevice;

// Reads history rows straight from the pages of a history file, for a file SQLite can no longer
// walk from the table's root (cut short, an inner page lost): the rows of every table-leaf page
// that is still whole come back, whatever became of the pages above it.
namespace HistoryLeafScan {

struct FoundRow {
    qint64 rowid = 0;
    HistoryRow row;
};

// The history rows in the whole table-leaf pages of `database` (a history.sqlite) as its
// write-ahead log `wal` (nullptr: none) leaves them: a page of the log's last committed transaction
// stands for the file's own copy, as SQLite would read it, so a row deleted there does not come
// back. A row of the history table is told by its record: exactly an id (text), a time (a number)
// and a payload (blob or text); the other tables' records have other shapes. Pages on the free
// list are left out, and so is a row whose payload goes on to an overflow page the file no longer
// has. In page order; nothing when the file's header cannot be read. Any bytes are safe.
[[nodiscard]] QList<FoundRow> rows(QIODevice &database, QIODevice *wal);

} // namespace HistoryLeafScan
