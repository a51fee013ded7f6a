// History persistence and the legacy import, on a real database file, with a file system whose
// steps can fail and a fake clock.

#include "history/HistoryPersistence.h"

#include "fakes/FakeTime.h"
#include "platform/time/Clock.h"
#include "fakes/FaultyFileSystem.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QtTest>

#include <utime.h>

namespace {

// Sets a file's modification time, as utime(2) does.
bool setModified(const QString &path, const QDateTime &when)
{
    const utimbuf times{time_t(when.toSecsSinceEpoch()), time_t(when.toSecsSinceEpoch())};
    return ::utime(QFile::encodeName(path).constData(), &times) == 0;
}

InteractionLog entry(qint64 id, double createdAt, const QString &output = QStringLiteral("text"))
{
    InteractionLog log;
    log.id = id;
    log.createdAt = createdAt;
    log.outputText = output;
    return log;
}

QByteArray legacyFile(const QList<InteractionLog> &entries)
{
    Json::Value array = Json::Value::array();
    for (const InteractionLog &log : entries)
        array.push_back(log.encode());
    return Json::encode(array);
}

QList<qint64> ids(const QList<InteractionLog> &logs)
{
    QList<qint64> list;
    for (const InteractionLog &log : logs)
        list.append(log.id);
    return list;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The persistence's answers, waited for here (the program's GUI thread never waits for them).
HistoryPersistence::Loaded load(HistoryPersistence &persistence)
{
    HistoryPersistence::Loaded loaded;
    persistence.loadLater([&loaded](HistoryPersistence::Loaded read) { loaded = std::move(read); });
    persistence.waitForWrites();
    return loaded;
}

bool save(HistoryPersistence &persistence, const QList<InteractionLog> &records)
{
    bool saved = false;
    persistence.saveLater(records, HistoryPersistence::Sync::synced, [&saved](bool written) { saved = written; });
    persistence.waitForWrites();
    return saved;
}

bool deleteAll(HistoryPersistence &persistence)
{
    bool deleted = false;
    persistence.deleteAllLater([&deleted](bool done) { deleted = done; });
    persistence.waitForWrites();
    return deleted;
}

} // namespace

class HistoryPersistenceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHelpers::TemporaryHome> m_home;
    std::unique_ptr<FakeTimeScope> m_time;
    std::unique_ptr<FaultyFileSystem> m_files;
    QStringList m_log;
    QString m_folder;

    std::unique_ptr<HistoryPersistence> make()
    {
        return std::make_unique<HistoryPersistence>(m_folder + QStringLiteral("/history.sqlite"), legacyPath(), std::nullopt,
                                                    [this](const QString &line) { m_log.append(line); });
    }
    QString legacyPath() const { return m_folder + QStringLiteral("/history.json"); }
    QString backupName(int suffix = 1) const
    {
        const QString name = QStringLiteral("history.json.migrated-") + QString::number(m_time->clock.nowMs() / 1000);
        return suffix == 1 ? name : name + QLatin1Char('-') + QString::number(suffix);
    }

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<TestHelpers::TemporaryHome>();
        m_time = std::make_unique<FakeTimeScope>();
        m_files = std::make_unique<FaultyFileSystem>();
        m_folder = m_home->filePath(QStringLiteral("container"));
        QDir().mkpath(m_folder);
        m_log.clear();
    }
    void cleanup()
    {
        m_files.reset();
        m_time.reset();
        m_home.reset();
    }

    // Saves write only what differs from what the database holds.
    void savesWriteTheDifference()
    {
        auto persistence = make();
        QVERIFY(load(*persistence).clean);
        QList<InteractionLog> logs{entry(1, 1000), entry(2, 2000), entry(3, 3000)};
        QVERIFY(save(*persistence, logs));
        QCOMPARE(std::pair(persistence->lastSaveWrites(), persistence->lastSaveDeletes()), std::pair(3, 0));
        QVERIFY(save(*persistence, logs));
        QCOMPARE(std::pair(persistence->lastSaveWrites(), persistence->lastSaveDeletes()), std::pair(0, 0));
        logs[0].outputText = QStringLiteral("changed");
        logs.removeLast();
        logs.append({entry(4, 4000, QStringLiteral("first")), entry(4, 4000, QStringLiteral("second"))});
        QVERIFY(save(*persistence, logs));
        QCOMPARE(std::pair(persistence->lastSaveWrites(), persistence->lastSaveDeletes()), std::pair(2, 1));
        const auto loaded = load(*make());
        QCOMPARE(ids(loaded.records), (QList<qint64>{1, 2, 4}));
        QCOMPARE(loaded.records.first().outputText, std::optional<QString>(QStringLiteral("changed")));
        QCOMPARE(loaded.records.last().outputText, std::optional<QString>(QStringLiteral("second")));
    }

    // A row that does not decode is skipped, kept in the file, counted in the log, and never
    // replaced or deleted by a save; ids stay above it.
    void undecodableRowStaysUntouched()
    {
        {
            HistoryRowDatabase database(m_folder + QStringLiteral("/history.sqlite"));
            database.save({{QStringLiteral("1"), 1000, HistoryPersistence::encodeRecord(entry(1, 1000)).value()},
                           {QStringLiteral("7"), 2000, QByteArray(R"({"id":7,"kind":"shout","createdAt":2000})")}},
                          {});
        }
        auto persistence = make();
        const auto loaded = load(*persistence);
        QCOMPARE(ids(loaded.records), QList<qint64>{1});
        QVERIFY(!loaded.clean);
        QCOMPARE(m_log, QStringList{QStringLiteral("历史数据库有 1 行解不出,已跳过(原样留在库里)")}); // l10n-ignore
        QCOMPARE(persistence->largestStoredId(), 7);
        QVERIFY(save(*persistence, {}));
        QVERIFY(!save(*persistence, {entry(7, 3000)}));
        const auto page = persistence->loadPage(std::nullopt, 5, std::nullopt);
        QCOMPARE(ids(page.records), QList<qint64>{});
        HistoryRowDatabase check(m_folder + QStringLiteral("/history.sqlite"));
        QCOMPARE(check.loadAllRows().size(), 1);
        QVERIFY(check.loadAllRows().first().payload.contains("shout"));
    }

    // A file SQLite cannot read as a database (random bytes, or one cut in half) is set aside
    // under a name with the time, once; a new one takes the rows that can still be read, and
    // history works on it again.
    void unreadableFileIsSetAside_data()
    {
        QTest::addColumn<bool>("cutInHalf"); // false: random bytes
        QTest::newRow("random bytes") << false;
        QTest::newRow("cut in half") << true;
    }
    void unreadableFileIsSetAside()
    {
        QFETCH(bool, cutInHalf);
        const QString path = m_folder + QStringLiteral("/history.sqlite");
        QList<InteractionLog> written;
        if (cutInHalf) {
            for (qint64 id = 1; id <= 300; ++id)
                written.append(entry(id, 1000.0 * double(id), QString(400, QChar(u'a' + int(id % 26)))));
            {
                auto persistence = make();
                load(*persistence);
                QVERIFY(save(*persistence, written));
            }
            QFile file(path);
            QVERIFY(file.size() > 100 * 1024);
            QVERIFY(file.resize(file.size() / 2));
        } else {
            QByteArray noise(64 * 1024, '\0');
            for (qsizetype i = 0; i < noise.size(); ++i)
                noise[i] = char((i * 7919 + 13) % 251);
            QVERIFY(writeFile(path, noise));
        }
        const QByteArray damaged = [&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();

        QList<int> told;
        auto persistence = make();
        persistence->setSetAsideHandler([&told](int recovered) { told.append(recovered); });
        const auto loaded = load(*persistence);
        QCOMPARE(told.size(), 1);
        // Rows brought over; one whose payload the damage reached is kept, undecoded, as any is.
        QVERIFY(told.first() >= int(loaded.records.size()));
        const QString aside = path + QStringLiteral(".corrupt-")
                              + Clock::shared().now().toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QFile kept(aside);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), damaged);
        if (cutInHalf) {
            // What still reads comes back as it was written.
            QVERIFY(!loaded.records.isEmpty());
            QVERIFY(loaded.records.size() < written.size());
            for (const InteractionLog &record : loaded.records)
                QCOMPARE(record.outputText, written.at(qsizetype(record.id - 1)).outputText);
        } else {
            QVERIFY(loaded.records.isEmpty());
        }

        // History works again, and the new file is not set aside again.
        QList<InteractionLog> next = loaded.records;
        next.append(entry(1000, 5e6, QStringLiteral("after")));
        QVERIFY(save(*persistence, next));
        auto again = make();
        again->setSetAsideHandler([&told](int recovered) { told.append(recovered); });
        QCOMPARE(ids(load(*again).records), ids(next));
        QCOMPARE(told.size(), 1);
    }

    // A page keeps filling past rows that do not decode, and its cursor is that of its last record.
    void pageFillsPastUndecodableRows()
    {
        {
            HistoryRowDatabase database(m_folder + QStringLiteral("/history.sqlite"));
            QList<HistoryRow> rows;
            for (int id = 1; id <= 9; ++id) {
                const QByteArray payload = id % 2 ? HistoryPersistence::encodeRecord(entry(id, 1000.0 * id)).value() : QByteArray("{}");
                rows.append({QString::number(id), 1000.0 * id * 1000, payload});
            }
            database.save(rows, {});
        }
        auto persistence = make();
        // Made by another connection: a page asks the writer to open it, and reads it once told.
        int told = 0;
        persistence->setPagesChangedHandler([&told] { ++told; });
        QCOMPARE(ids(persistence->loadPage(std::nullopt, 2, std::nullopt).records), QList<qint64>());
        QTRY_COMPARE(told, 1);
        auto page = persistence->loadPage(std::nullopt, 2, std::nullopt);
        QCOMPARE(ids(page.records), (QList<qint64>{9, 7}));
        QCOMPARE(page.next, std::optional(HistoryPageCursor{7'000'000'000, QStringLiteral("7")}));
        page = persistence->loadPage(page.next, 3, std::nullopt);
        QCOMPARE(ids(page.records), (QList<qint64>{5, 3, 1}));
        QCOMPARE(page.next, std::nullopt);
    }

    void withoutLocationEverythingIsInMemory()
    {
        HistoryPersistence persistence(std::nullopt, std::nullopt, std::nullopt, [this](const QString &line) { m_log.append(line); });
        QVERIFY(!load(persistence).clean);
        QVERIFY(!save(persistence, {entry(1, 1)}));
        QVERIFY(!deleteAll(persistence));
        QCOMPARE(m_log.size(), 3);
        QCOMPARE(m_log.first(), QStringLiteral("历史数据库:拿不到存放目录,这次启动的历史只在内存里")); // l10n-ignore
    }

    // A non-finite time cannot be written: the save says so, and writes the rest.
    void unencodableRecordFailsTheSave()
    {
        auto persistence = make();
        (void)load(*persistence);
        QVERIFY(!save(*persistence, {entry(1, 1000), entry(2, qQNaN())}));
        QCOMPARE(m_log.last(), QStringLiteral("历史条目编码失败,这一条没有落盘 id=2")); // l10n-ignore
        QCOMPARE(ids(load(*make()).records), QList<qint64>{1});
    }

    // The legacy file: imported with insert-or-ignore, moved aside, its backup named after the
    // second with "-2" when that is taken.
    void legacyImportMovesTheFileAside_data()
    {
        QTest::addColumn<bool>("backupNameTaken");
        QTest::newRow("fresh name") << false;
        QTest::newRow("name taken") << true;
    }
    void legacyImportMovesTheFileAside()
    {
        QFETCH(bool, backupNameTaken);
        {
            HistoryRowDatabase database(m_folder + QStringLiteral("/history.sqlite"));
            database.save({{QStringLiteral("2"), 2, HistoryPersistence::encodeRecord(entry(2, 2, QStringLiteral("kept"))).value()}}, {});
        }
        QVERIFY(writeFile(legacyPath(), legacyFile({entry(1, 1), entry(2, 2, QStringLiteral("legacy")), entry(3, 3)})));
        if (backupNameTaken)
            QVERIFY(writeFile(m_folder + QLatin1Char('/') + backupName(), "earlier"));
        const auto loaded = load(*make());
        QVERIFY(loaded.clean);
        QCOMPARE(ids(loaded.records), (QList<qint64>{2, 1, 3}));
        QCOMPARE(loaded.records.first().outputText, std::optional<QString>(QStringLiteral("kept")));
        const QString backup = backupName(backupNameTaken ? 2 : 1);
        QCOMPARE(m_log, QStringList{QStringLiteral("历史迁移:旧文件 3 条 → 数据库新增 2 条;旧文件改名为 ") + backup}); // l10n-ignore
        QVERIFY(!QFile::exists(legacyPath()));
        QVERIFY(QFile::exists(m_folder + QLatin1Char('/') + backup));
    }

    // A file that cannot be moved is recorded and skipped while unchanged; a changed file is
    // imported again, adding only new ids.
    void legacyFileThatCannotMove()
    {
        QVERIFY(writeFile(legacyPath(), legacyFile({entry(1, 1), entry(2, 2)})));
        m_files->failMoves = true;
        QVERIFY(load(*make()).clean);
        QCOMPARE(m_log.last(), QStringLiteral("历史迁移:旧文件 2 条 → 数据库新增 2 条;旧文件改名失败,已记下不再重复导入")); // l10n-ignore
        m_log.clear();
        QCOMPARE(ids(load(*make()).records), (QList<qint64>{1, 2}));
        QCOMPARE(m_log, QStringList());
        QCOMPARE(m_files->moves, 1);

        QVERIFY(writeFile(legacyPath(), legacyFile({entry(1, 1), entry(2, 2), entry(5, 5)})));
        QVERIFY(setModified(legacyPath(), QDateTime::currentDateTimeUtc().addSecs(60)));
        QCOMPARE(ids(load(*make()).records), (QList<qint64>{1, 2, 5}));
        QCOMPARE(m_log.last(), QStringLiteral("历史迁移:旧文件 3 条 → 数据库新增 1 条;旧文件改名失败,已记下不再重复导入")); // l10n-ignore
    }

    // A file with one entry that does not decode stays where it is and is tried again.
    void undecodableLegacyFileStays()
    {
        QVERIFY(writeFile(legacyPath(), R"([{"id":1,"kind":"ask","createdAt":1},{"id":2,"createdAt":2}])"));
        auto persistence = make();
        QVERIFY(!load(*persistence).clean);
        QCOMPARE(m_log, QStringList{QStringLiteral("历史迁移:旧文件 history.json 读不出,原样保留,下次启动再试")}); // l10n-ignore
        QVERIFY(QFile::exists(legacyPath()));
        QVERIFY(!load(*persistence).clean);
        QCOMPARE(m_log.size(), 2);
    }

    // Backups go after 14 days; exactly 14 days is kept. deleteAll removes the file and backups.
    void backupsExpireAfterFourteenDays()
    {
        const qint64 nowSeconds = m_time->clock.nowMs() / 1000;
        const QString kept = m_folder + QStringLiteral("/history.json.migrated-1");
        const QString expired = m_folder + QStringLiteral("/history.json.migrated-2");
        for (const auto &[path, age] : {std::pair{kept, 1209600}, std::pair{expired, 1209601}}) {
            QVERIFY(writeFile(path, "[]"));
            QVERIFY(setModified(path, QDateTime::fromSecsSinceEpoch(nowSeconds - age, Qt::UTC)));
        }
        auto persistence = make();
        (void)load(*persistence);
        QVERIFY(QFile::exists(kept));
        QVERIFY(!QFile::exists(expired));
        QCOMPARE(m_log, QStringList{QStringLiteral("历史迁移:备份 history.json.migrated-2 已过保留期,删除")}); // l10n-ignore

        QVERIFY(writeFile(legacyPath(), "not json"));
        QVERIFY(deleteAll(*persistence));
        QVERIFY(!QFile::exists(kept));
        QVERIFY(!QFile::exists(legacyPath()));
    }
};

VELOR_TEST(HistoryPersistenceTest)
#include "HistoryPersistenceTest.moc"
