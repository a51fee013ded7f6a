// The rescue of a history file SQLite can no longer read whole, on a real file of a few thousand
// rows written through the program's own store: cut short, it gives back the rows still in it;
// with a write-ahead log beside it, it reads the pages as the log leaves them.

#include "history/HistoryFileRescue.h"
#include "history/HistoryPersistence.h"
#include "history/HistoryRowDatabase.h"

#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QtTest>

#include <sqlite3.h>

namespace {

constexpr int kRows = 3004;
constexpr qint64 kPageSize = 4096; // SQLite's default, which the store keeps

// Rows of a few hundred bytes, each payload its own, and every hundredth longer than a page (the
// rest of it on overflow pages); some times with a fraction, which the file keeps as a double
// rather than an integer.
QList<InteractionLog> entries()
{
    QList<InteractionLog> logs;
    for (qint64 id = 1; id <= kRows; ++id) {
        InteractionLog log;
        log.id = id;
        log.createdAt = 1.7e12 + 1000.0 * double(id) + (id % 3 == 0 ? 0.25 : 0.0);
        const int length = id % 100 == 0 ? 9000 : int(60 + id * 37 % 400);
        log.outputText = QStringLiteral("round %1 ").arg(id) + QString(length, QChar(u'a' + int(id % 26)));
        logs.append(log);
    }
    return logs;
}

// The page the history table's b-tree starts at, as the file's schema says.
int tableRootPage(const QString &path)
{
    sqlite3 *handle = nullptr;
    int root = 0;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(handle, "SELECT rootpage FROM sqlite_schema WHERE name = 'history'", -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            root = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(handle);
    return root;
}

// Runs fixed statements on a file with SQLite itself (what the store never does: writing
// without wiping what it frees).
bool runSQL(const QString &path, const char *sql)
{
    sqlite3 *handle = nullptr;
    bool ok = sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
              && sqlite3_exec(handle, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    ok = sqlite3_close(handle) == SQLITE_OK && ok;
    return ok;
}

QHash<QString, HistoryRow> byId(const QList<HistoryRow> &rows)
{
    QHash<QString, HistoryRow> map;
    for (const HistoryRow &row : rows)
        map.insert(row.id, row);
    return map;
}

} // namespace

class HistoryFileRescueTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_written; // the whole file, closed (its log folded in)
    QList<HistoryRow> m_stored;

    QString freshPath(const QString &name) const
    {
        const QString folder = m_dir.filePath(name);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        return folder + QStringLiteral("/history.sqlite");
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_written = m_dir.filePath(QStringLiteral("written/history.sqlite"));
        {
            HistoryPersistence persistence(m_written, std::nullopt, std::nullopt, [](const QString &) {});
            bool saved = false;
            persistence.loadLater([&persistence, &saved](HistoryPersistence::Loaded) {
                persistence.saveLater(entries(), HistoryPersistence::Sync::synced, [&saved](bool written) { saved = written; });
            });
            persistence.waitForWrites();
            QVERIFY(saved);
        }
        HistoryRowDatabase database(m_written);
        m_stored = database.loadAllRows();
        QCOMPARE(m_stored.size(), kRows);
    }

    // Cut anywhere, or with the table's root page overwritten (where SQLite's walk of the table
    // finds nothing at all), the rows whose payload is still whole in the file come back as they
    // were written (all but a few: a page cut through may lose its rows), each once.
    void damagedFileGivesBackTheRowsStillInIt_data()
    {
        QTest::addColumn<double>("kept");      // the share of the file left
        QTest::addColumn<qint64>("extra");     // bytes past that, to cut inside a page
        QTest::addColumn<bool>("rootLost");    // the table's root page overwritten with zeros
        QTest::addColumn<int>("atLeastWhole"); // the whole payloads there must be, for the case to mean anything
        QTest::addColumn<bool>("everyRow");    // every row comes back, those on overflow pages too
        QTest::newRow("half, on a page boundary") << 0.5 << qint64(0) << false << 1000 << false;
        QTest::newRow("half, inside a page") << 0.5 << qint64(1234) << false << 1000 << false;
        QTest::newRow("a fifth, inside a page") << 0.2 << qint64(77) << false << 200 << false;
        QTest::newRow("root lost") << 1.0 << qint64(0) << true << kRows * 9 / 10 << true;
        QTest::newRow("half, root lost") << 0.5 << qint64(0) << true << 1000 << false;
        QTest::newRow("the first page") << 0.0 << kPageSize << false << 0 << false;
        QTest::newRow("inside the header") << 0.0 << qint64(60) << false << 0 << false;
        QTest::newRow("nothing") << 0.0 << qint64(0) << false << 0 << false;
    }
    void damagedFileGivesBackTheRowsStillInIt()
    {
        QFETCH(double, kept);
        QFETCH(qint64, extra);
        QFETCH(bool, rootLost);
        QFETCH(int, atLeastWhole);
        QFETCH(bool, everyRow);
        const QByteArray whole = TestHelpers::readFile(m_written);
        QVERIFY(whole.size() > 200 * kPageSize);
        const qint64 length = qint64(double(whole.size() / kPageSize) * kept) * kPageSize + extra;
        QByteArray cut = whole.left(length);
        if (rootLost) {
            const int root = tableRootPage(m_written);
            QVERIFY(root > 1);
            cut.replace(qsizetype(root - 1) * kPageSize, kPageSize, QByteArray(kPageSize, '\0'));
        }
        const QString path = freshPath(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(TestHelpers::writeFile(path, cut));

        QSet<QString> stillWhole;
        for (const HistoryRow &row : std::as_const(m_stored)) {
            if (cut.contains(row.payload))
                stillWhole.insert(row.id);
        }
        QVERIFY2(stillWhole.size() >= atLeastWhole, qPrintable(QString::number(stillWhole.size())));

        const std::optional<HistoryFileRescue::SetAside> aside = HistoryFileRescue::setAside(path, QDateTime::currentDateTimeUtc());
        QVERIFY(aside);
        QCOMPARE(TestHelpers::readFile(aside->path), cut);
        const QHash<QString, HistoryRow> stored = byId(m_stored);
        int wholeBack = 0;
        QSet<QString> seen;
        for (const HistoryRow &row : aside->rows) {
            // A row of the page the cut went through may come with the end of its payload lost
            // (the store keeps it, undecoded); a row whose payload is in the file comes whole.
            QVERIFY2(stored.contains(row.id), qPrintable(row.id));
            if (stillWhole.contains(row.id))
                QCOMPARE(row, stored.value(row.id));
            QVERIFY2(!seen.contains(row.id), qPrintable(row.id));
            seen.insert(row.id);
            wholeBack += stillWhole.contains(row.id) ? 1 : 0;
        }
        QVERIFY2(wholeBack * 10 >= stillWhole.size() * 9,
                 qPrintable(QStringLiteral("%1 of %2 whole payloads back").arg(wholeBack).arg(stillWhole.size())));
        if (everyRow)
            QCOMPARE(aside->rows, m_stored);
    }

    // A file with a log its last run left: the rows deleted in the log stay deleted although the
    // file itself still holds them, and the rows written only to the log come back.
    void logStandsForTheFilesOwnPages()
    {
        const QString live = freshPath(QStringLiteral("live"));
        QVERIFY(QFile::copy(m_written, live));
        const QString path = freshPath(QStringLiteral("left by a crash"));
        QStringList deleted;
        for (int id = 5; id <= kRows / 2; id += 7)
            deleted.append(QString::number(id));
        QList<HistoryRow> added;
        for (int n = 1; n <= 20; ++n)
            added.append({QStringLiteral("new %1").arg(n), 1.8e12 + n, QByteArray("{\"late\":") + QByteArray::number(n) + '}'});
        {
            HistoryRowDatabase database(live);
            database.execute(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
            database.save(added, deleted);
            // The files as a kill now would leave them: the database as it was, the log beside it.
            QVERIFY(QFile::exists(live + QStringLiteral("-wal")));
            QVERIFY(QFile::copy(live, path));
            QVERIFY(QFile::copy(live + QStringLiteral("-wal"), path + QStringLiteral("-wal")));
        }
        QFile file(path);
        QVERIFY(file.resize(file.size() / 2));
        // Most deleted rows are still in the file's own (older) pages.
        const QByteArray cut = TestHelpers::readFile(path);
        const QHash<QString, HistoryRow> stored = byId(m_stored);
        const auto inFile = std::count_if(deleted.cbegin(), deleted.cend(),
                                          [&](const QString &id) { return cut.contains(stored.value(id).payload); });
        QVERIFY2(inFile * 2 > deleted.size(), qPrintable(QString::number(inFile)));

        const std::optional<HistoryFileRescue::SetAside> aside = HistoryFileRescue::setAside(path, QDateTime::currentDateTimeUtc());
        QVERIFY(aside);
        QVERIFY(QFile::exists(aside->path + QStringLiteral("-wal")));
        const QHash<QString, HistoryRow> back = byId(aside->rows);
        for (const QString &id : std::as_const(deleted))
            QVERIFY2(!back.contains(id), qPrintable(id));
        for (const HistoryRow &row : std::as_const(added))
            QCOMPARE(back.value(row.id), row);
        QVERIFY2(back.size() > kRows / 3, qPrintable(QString::number(back.size())));
    }

    // Written by an SQLite that leaves deleted bytes where they were: a deleted row, in a page now
    // on the free list or in a free stretch of a page still in use, does not come back.
    void deletedRowsStayDeleted()
    {
        const QString path = freshPath(QStringLiteral("deleted"));
        QVERIFY(QFile::copy(m_written, path));
        QVERIFY(runSQL(path, "PRAGMA secure_delete=OFF; PRAGMA journal_mode=DELETE;"
                             "DELETE FROM history WHERE CAST(id AS INTEGER) <= 600 OR CAST(id AS INTEGER) % 5 = 0"));
        QByteArray bytes = TestHelpers::readFile(path);
        const QHash<QString, HistoryRow> stored = byId(m_stored);
        const auto isDeleted = [](const QString &id) { return id.toInt() <= 600 || id.toInt() % 5 == 0; };
        int deletedInFile = 0;
        for (const HistoryRow &row : std::as_const(m_stored))
            deletedInFile += isDeleted(row.id) && bytes.contains(row.payload) ? 1 : 0;
        QVERIFY2(deletedInFile > 600, qPrintable(QString::number(deletedInFile)));
        // SQLite's walk finds nothing; what comes back comes from the pages alone.
        const int root = tableRootPage(path);
        QVERIFY(root > 1);
        bytes.replace(qsizetype(root - 1) * kPageSize, kPageSize, QByteArray(kPageSize, '\0'));
        QVERIFY(TestHelpers::writeFile(path, bytes));

        const std::optional<HistoryFileRescue::SetAside> aside = HistoryFileRescue::setAside(path, QDateTime::currentDateTimeUtc());
        QVERIFY(aside);
        int kept = 0;
        for (const HistoryRow &row : aside->rows) {
            QVERIFY2(!isDeleted(row.id), qPrintable(row.id));
            QCOMPARE(row, stored.value(row.id));
            ++kept;
        }
        QCOMPARE(kept, std::count_if(m_stored.cbegin(), m_stored.cend(), [&](const HistoryRow &row) { return !isDeleted(row.id); }));
    }
};

VELOR_TEST(HistoryFileRescueTest)
#include "HistoryFileRescueTest.moc"
