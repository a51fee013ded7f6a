// The page scan of a damaged history file: a history.sqlite and its write-ahead log, as bytes.
// The input is a four-byte length (little-endian) of the database part, the database, then the
// log; a length past the end takes the whole rest as the database and no log. Every row it gives
// has the shape the history table's rows have.
#include "FuzzInput.h"

#include "history/HistoryLeafScan.h"

#include <QBuffer>

#include <cmath>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    Fuzz::makeApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 4)
        return 0;
    const std::size_t length = std::size_t(data[0]) | std::size_t(data[1]) << 8 | std::size_t(data[2]) << 16
                               | std::size_t(data[3]) << 24;
    const std::size_t rest = size - 4;
    QByteArray databaseBytes = Fuzz::bytes(data + 4, std::min(length, rest));
    QByteArray walBytes = length < rest ? Fuzz::bytes(data + 4 + length, rest - length) : QByteArray();
    QBuffer database(&databaseBytes);
    QBuffer wal(&walBytes);
    database.open(QIODevice::ReadOnly);
    wal.open(QIODevice::ReadOnly);

    const QList<HistoryLeafScan::FoundRow> rows = HistoryLeafScan::rows(database, walBytes.isEmpty() ? nullptr : &wal);
    for (const HistoryLeafScan::FoundRow &found : rows) {
        Fuzz::check(std::isfinite(found.row.createdAtMs), "a row's time is a number");
        Fuzz::check(found.row.payload.size() < databaseBytes.size() + walBytes.size(), "a payload from the input's bytes");
    }
    return 0;
}
