// The history database against a real SQLite file, with the sqlite3 shell as an independent peer.

#include "history/HistoryRowDatabase.h"

#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QProcess>
#include <QtTest>

#include <sqlite3.h>

namespace {

// Runs the sqlite3 shell on `path` with `script` on its standard input; its standard output.
QString shell(const QString &path, const QString &script)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {path});
    if (!process.waitForStarted(30000))
        return QStringLiteral("<no sqlite3>");
    process.write(script.toUtf8());
    process.closeWriteChannel();
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

QByteArray payload(const QString &kind, const QString &extra = {})
{
    return QStringLiteral(R"({"id":1,"kind":"%1","createdAt":1%2})").arg(kind, extra).toUtf8();
}

QStringList ids(const QList<HistoryRow> &rows)
{
    QStringList list;
    for (const HistoryRow &row : rows)
        list.append(row.id);
    return list;
}

} // namespace

class HistoryRowDatabaseTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHelpers::TemporaryHome> m_home;
    QString m_path;

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
            QSKIP("the sqlite3 shell is not installed");
    }
    void init()
    {
        m_home = std::make_unique<TestHelpers::TemporaryHome>();
        m_path = m_home->filePath(QStringLiteral("data/history.sqlite"));
    }
    void cleanup() { m_home.reset(); }

    // A new file gets exactly the schema, is private, and a second open keeps its rows.
    void schemaAndReopen()
    {
        {
            HistoryRowDatabase database(m_path);
            database.save({{QStringLiteral("1"), 5, payload(QStringLiteral("ask"))}}, {});
        }
        HistoryRowDatabase reopened(m_path);
        QCOMPARE(reopened.loadAllRows().size(), 1);
        QStringList expected;
        for (const QString &statement : HistoryRowDatabase::schemaStatements().mid(3))
            expected.append(QString(statement).replace(QStringLiteral(" IF NOT EXISTS"), QString()) + QLatin1Char(';'));
        expected.append(QString(HistoryRowDatabase::kindColumnStatements().at(1)).replace(QStringLiteral(" IF NOT EXISTS"), QString())
                        + QLatin1Char(';'));
        // The table as created, with the kind column added at its end.
        const QString table = HistoryRowDatabase::schemaStatements().at(2);
        const QString column = QString(HistoryRowDatabase::kindColumnStatements().at(0)).remove(QStringLiteral("ALTER TABLE history ADD COLUMN "));
        expected.prepend(QString(table).replace(QStringLiteral(" IF NOT EXISTS"), QString()).chopped(1) + QStringLiteral(", ") + column
                         + QStringLiteral(");"));
        QCOMPARE(shell(m_path, QStringLiteral(".schema\n")).trimmed(), expected.join(QLatin1Char('\n')));
        // The kind is a virtual column: computed from the payload, never stored twice.
        QCOMPARE(shell(m_path, QStringLiteral("SELECT name, hidden FROM pragma_table_xinfo('history');\n")).trimmed(),
                 QStringLiteral("id|0\ncreated_at_ms|0\npayload|0\nkind|2"));
        QCOMPARE(shell(m_path, QStringLiteral("PRAGMA journal_mode;\n")).trimmed(), QStringLiteral("wal"));
        QCOMPARE(QFileInfo(m_path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFileDevice::Permissions());
    }

    // Page order and its edges: seconds and milliseconds share one key, ids compare as text, the
    // cursor continues after its row, a limit below 1 asks for one row, a translation counts as a
    // dictation and a payload that is not JSON has no kind.
    void pages_data()
    {
        QTest::addColumn<std::optional<HistoryPageCursor>>("before");
        QTest::addColumn<int>("limit");
        QTest::addColumn<std::optional<QStringList>>("kinds");
        QTest::addColumn<QStringList>("expected");
        const std::optional<HistoryPageCursor> none;
        const std::optional<QStringList> all;
        QTest::newRow("unfiltered") << none << 10 << all << QStringList{"9", "10", "2", "3", "4", "5"};
        QTest::newRow("limit 0") << none << 0 << all << QStringList{"9"};
        QTest::newRow("negative limit") << none << -3 << all << QStringList{"9"};
        QTest::newRow("after 9") << std::optional(HistoryPageCursor{2'000'000'000'000, "9"}) << 10 << all
                                 << QStringList{"10", "2", "3", "4", "5"};
        QTest::newRow("after 10") << std::optional(HistoryPageCursor{2'000'000'000'000, "10"}) << 10 << all
                                  << QStringList{"2", "3", "4", "5"};
        QTest::newRow("after 3, kinds") << std::optional(HistoryPageCursor{1'800'000'000'000, "3"}) << 10
                                        << std::optional(QStringList{"ask", "variants"}) << QStringList{"4"};
        QTest::newRow("dictate") << none << 10 << std::optional(QStringList{"dictate"}) << QStringList{"9", "2", "3"};
        QTest::newRow("empty kinds") << none << 2 << std::optional(QStringList{}) << QStringList{"9", "10"};
        QTest::newRow("ask or variants") << none << 10 << std::optional(QStringList{"ask", "variants"}) << QStringList{"10", "4"};
    }
    void pages()
    {
        QFETCH(std::optional<HistoryPageCursor>, before);
        QFETCH(int, limit);
        QFETCH(std::optional<QStringList>, kinds);
        QFETCH(QStringList, expected);
        HistoryRowDatabase database(m_path);
        database.save({
                          {QStringLiteral("9"), 2'000'000'000, payload(QStringLiteral("dictate"))},        // seconds
                          {QStringLiteral("10"), 2'000'000'000'000, payload(QStringLiteral("ask"))},       // the same instant in ms
                          {QStringLiteral("2"), 1'900'000'000'000, payload(QStringLiteral("ask"), QStringLiteral(R"(,"sourceVerb":" 翻译 ")"))}, // l10n-ignore
                          {QStringLiteral("3"), 1'800'000'000'000, payload(QStringLiteral("dictate"))},
                          {QStringLiteral("4"), 1'700'000'000'000, payload(QStringLiteral("variants"))},
                          {QStringLiteral("5"), 1'600'000'000'000, QByteArray("not json")},
                      },
                      {});
        const auto rows = database.loadPage(before, limit, kinds);
        QCOMPARE(ids(rows), expected);
        if (expected.first() == QStringLiteral("9"))
            QCOMPARE(rows.first().createdAtMs, 2'000'000'000'000.0);
    }

    // The page index serves the unfiltered page, the kind index the filtered one: a rare kind is
    // found without reading every payload. A page after a cursor starts where the cursor is, not
    // at the newest row. Several kinds are read in page order kind by kind, each only as far as
    // the limit, and merged.
    void pageQueriesUseTheIndex_data()
    {
        QTest::addColumn<bool>("cursor");
        QTest::addColumn<int>("kinds");
        QTest::addColumn<QString>("index");
        QTest::newRow("first page") << false << 0 << "history_page_order";
        QTest::newRow("next page") << true << 0 << "history_page_order (<expr><?)";
        QTest::newRow("one kind") << false << 1 << "history_kind_page_order (kind=?)";
        QTest::newRow("one kind after a cursor") << true << 1 << "history_kind_page_order (kind=? AND <expr><?)";
        QTest::newRow("kinds after a cursor") << true << 2 << "history_kind_page_order (kind=? AND <expr><?)";
    }
    void pageQueriesUseTheIndex()
    {
        QFETCH(bool, cursor);
        QFETCH(int, kinds);
        QFETCH(QString, index);
        { HistoryRowDatabase database(m_path); }
        const QString plan = shell(m_path, QStringLiteral("EXPLAIN QUERY PLAN ") + HistoryRowDatabase::pageQuery(cursor, kinds) + QStringLiteral(";\n"));
        QVERIFY2(plan.contains(QStringLiteral("USING INDEX ") + index), qPrintable(plan));
        QVERIFY2(plan.contains(QStringLiteral("TEMP B-TREE")) == (kinds > 1), qPrintable(plan));
    }

    // A file written before the kind had its column: the first open adds it in place and keeps
    // every row, byte for byte and in its order; filtered pages read the new index, the file stays
    // sound and later opens change nothing.
    void aFileWithoutTheKindColumnIsMigratedInPlace()
    {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        QString script;
        for (const QString &statement : HistoryRowDatabase::schemaStatements())
            script += statement + QStringLiteral(";\n");
        const QList<HistoryRow> landed = {
            {QStringLiteral("7"), 1'700'000'000'000, payload(QStringLiteral("dictate"))},
            {QStringLiteral("3"), 1'700'000'000, payload(QStringLiteral("ask"))},
            {QStringLiteral("12"), 1'800'000'000'000, payload(QStringLiteral("ask"), QStringLiteral(R"(,"taskLabel":"翻译")"))}, // l10n-ignore
            {QStringLiteral("5"), 1'600'000'000'000, payload(QStringLiteral("variants"))},
            {QStringLiteral("8"), 1'500'000'000'000, QByteArray("{not json")},
            {QStringLiteral("9"), 1'400'000'000'000, QByteArray()},
        };
        for (const HistoryRow &row : landed) {
            script += QStringLiteral("INSERT INTO history (id, created_at_ms, payload) VALUES ('%1', %2, X'%3');\n")
                          .arg(row.id, QString::number(row.createdAtMs, 'f', 0), QString::fromLatin1(row.payload.toHex()));
        }
        QCOMPARE(shell(m_path, script + QStringLiteral("SELECT count(*) FROM history;\n")).trimmed(), QStringLiteral("wal\n6"));

        {
            HistoryRowDatabase database(m_path);
            QCOMPARE(database.loadAllRows(), landed);
            QCOMPARE(ids(database.loadPage(std::nullopt, 10, QStringList{QStringLiteral("dictate")})), (QStringList{"12", "7"}));
            QCOMPARE(ids(database.loadPage(std::nullopt, 10, QStringList{QStringLiteral("ask"), QStringLiteral("variants")})),
                     (QStringList{"3", "5"}));
        }
        QCOMPARE(shell(m_path, QStringLiteral("PRAGMA integrity_check;\nSELECT id, kind FROM history ORDER BY rowid;\n")).trimmed(),
                 QStringLiteral("ok\n7|dictate\n3|ask\n12|dictate\n5|variants\n8|\n9|"));
        const QString schema = shell(m_path, QStringLiteral(".schema history\n"));
        HistoryRowDatabase reopened(m_path);
        QCOMPARE(reopened.loadAllRows(), landed);
        QCOMPARE(shell(m_path, QStringLiteral(".schema history\n")), schema);
        // Rows written after the migration are indexed by SQLite itself, whoever writes them.
        shell(m_path, QStringLiteral("INSERT INTO history (id, created_at_ms, payload) VALUES ('20', 1900000000000, '%1');\n")
                          .arg(QString::fromUtf8(payload(QStringLiteral("variants")))));
        QCOMPARE(ids(reopened.loadPage(std::nullopt, 10, QStringList{QStringLiteral("variants")})), (QStringList{"20", "5"}));
    }

    // A new row takes an id no row has, read from the table's last rows only; when one of those
    // ids is taken further up, the whole table is looked at. A commit without a sync is in the
    // file for the next reader all the same.
    void insertNewTakesAFreeId_data()
    {
        QTest::addColumn<QStringList>("before"); // ids in the order they were written
        QTest::addColumn<qint64>("expected");
        QTest::addRow("empty") << QStringList{} << qint64(1);
        QTest::addRow("in order") << QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")} << qint64(4);
        QStringList taken{QStringLiteral("41")};
        for (int id = 1; id <= 40; ++id)
            taken << QString::number(id);
        QTest::addRow("the next id taken further up") << taken << qint64(42);
    }
    void insertNewTakesAFreeId()
    {
        QFETCH(QStringList, before);
        QFETCH(qint64, expected);
        HistoryRowDatabase database(m_path);
        for (const QString &id : std::as_const(before))
            database.save({{id, 1, payload(QStringLiteral("dictate"))}}, {});
        const qint64 id = database.insertNew(2, [](qint64 id) { return QStringLiteral(R"({"id":%1})").arg(id).toUtf8(); },
                                             HistoryRowDatabase::Sync::unsynced);
        QCOMPARE(id, expected);
        QCOMPARE(shell(m_path, QStringLiteral("SELECT payload FROM history WHERE id = '%1';\n").arg(id)).trimmed(),
                 QStringLiteral(R"({"id":%1})").arg(id));
    }

    // A failure in the middle of a save leaves every change of the save undone.
    void failedSaveRollsBack()
    {
        HistoryRowDatabase database(m_path);
        database.save({{QStringLiteral("old"), 1, payload(QStringLiteral("ask"))}}, {});
        shell(m_path, QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON history WHEN NEW.id = 'b' BEGIN SELECT RAISE(ABORT, 'refused'); END;\n"));
        try {
            database.save({{QStringLiteral("a"), 2, payload(QStringLiteral("ask"))}, {QStringLiteral("b"), 3, payload(QStringLiteral("ask"))}},
                          {QStringLiteral("old"), QStringLiteral("missing")});
            QFAIL("the save went through");
        } catch (const HistoryDatabaseError &error) {
            QCOMPARE(error.operation(), QStringLiteral("写入历史")); // l10n-ignore
            QVERIFY(error.description().startsWith(QStringLiteral("写入历史 失败(19):"))); // l10n-ignore
        }
        QCOMPARE(ids(database.loadAllRows()), QStringList{"old"});
        // The connection stays usable.
        database.save({{QStringLiteral("a"), 2, {}}}, {});
        const auto rows = database.loadAllRows();
        QCOMPARE(ids(rows), (QStringList{"old", "a"}));
        QCOMPARE(rows.last().payload, QByteArray());
        QCOMPARE(shell(m_path, QStringLiteral("SELECT typeof(payload) FROM history WHERE id = 'a';\n")).trimmed(), QStringLiteral("blob"));
    }

    void importKeepsExistingRowsAndMeta()
    {
        HistoryRowDatabase database(m_path);
        database.save({{QStringLiteral("1"), 1, QByteArray("mine")}}, {});
        QCOMPARE(database.importRows({{QStringLiteral("1"), 9, QByteArray("theirs")}, {QStringLiteral("2"), 2, QByteArray("new")}}), 1);
        QCOMPARE(database.loadAllRows().first(), (HistoryRow{QStringLiteral("1"), 1, QByteArray("mine")}));
        QCOMPARE(database.importRows({}), 0);
        QCOMPARE(database.metaValue(QStringLiteral("legacyImported:history.json")), std::nullopt);
        database.setMetaValue(QStringLiteral("12-34"), QStringLiteral("legacyImported:history.json"));
        database.setMetaValue(QStringLiteral("12-35"), QStringLiteral("legacyImported:history.json"));
        QCOMPARE(database.metaValue(QStringLiteral("legacyImported:history.json")), std::optional<QString>(QStringLiteral("12-35")));
    }

    // Another process holding the write lock is waited for up to the busy time-out.
    void writeLockOfAnotherProcess_data()
    {
        QTest::addColumn<int>("holdSeconds");
        QTest::addColumn<bool>("waitedFor");
        QTest::newRow("1 s") << 1 << true;
        QTest::newRow("3 s") << 3 << false;
    }
    void writeLockOfAnotherProcess()
    {
        QFETCH(int, holdSeconds);
        QFETCH(bool, waitedFor);
        HistoryRowDatabase database(m_path);
        QProcess holder;
        holder.start(QStringLiteral("sqlite3"), {m_path});
        QVERIFY(holder.waitForStarted(30000));
        holder.write(QStringLiteral("BEGIN IMMEDIATE;\nSELECT 'locked';\n.shell sleep %1\nCOMMIT;\n").arg(holdSeconds).toUtf8());
        holder.closeWriteChannel();
        QVERIFY(QTest::qWaitFor([&] { return holder.canReadLine() || holder.state() == QProcess::NotRunning; }, 30000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));
        try {
            database.save({{QStringLiteral("1"), 1, QByteArray("x")}}, {});
            QVERIFY(waitedFor);
        } catch (const HistoryDatabaseError &error) {
            QVERIFY2(!waitedFor, qPrintable(error.description()));
            QCOMPARE(error.code(), SQLITE_BUSY);
            QCOMPARE(error.operation(), QStringLiteral("BEGIN IMMEDIATE"));
        }
        QVERIFY(holder.waitForFinished(30000));
    }
};

VELOR_TEST(HistoryRowDatabaseTest)
#include "HistoryRowDatabaseTest.moc"
