// The local history store on a real database file in a temporary data container, with in-memory
// preferences and a fake clock.

#include "history/LocalHistoryStore.h"

#include "audio/OpusStreamEncoder.h"

#include "history/ServerInteractionLog.h"

#include "fakes/FakeTime.h"
#include "support/HistoryReading.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include "platform/preferences/Preferences.h"

#include <QProcess>
#include <QtTest>

#include <utime.h>

namespace {

// Sets a file's modification time, as utime(2) does.
bool setModified(const QString &path, const QDateTime &when)
{
    // Whole seconds go in, so any milliseconds of `when` are dropped; access and modification time
    // get the same value.
    const utimbuf times{time_t(when.toSecsSinceEpoch()), time_t(when.toSecsSinceEpoch())};
    return ::utime(QFile::encodeName(path).constData(), &times) == 0;
}

// 24 × 60 × 60 × 1000, in milliseconds like the clock's nowMs(), so the retention tests can place
// entries exactly on a day limit or 1 ms past it.
constexpr qint64 kDayMs = 86'400'000;

// The output is fixed and not blank, and the status is left at its default; tests that need a
// failed or synced entry change the returned log.
InteractionLog entry(qint64 id, double createdAt, std::optional<QString> requestId = std::nullopt)
{
    InteractionLog log;
    log.id = id;
    log.createdAt = createdAt;
    log.outputText = QStringLiteral("out");
    log.requestId = std::move(requestId);
    return log;
}

// Keeps the order of the list, so comparing the result checks the sorting of the entries as well
// as which of them are there.
QList<qint64> ids(const QList<InteractionLog> &logs)
{
    QList<qint64> list;
    for (const InteractionLog &log : logs)
        list.append(log.id);
    return list;
}

// Sets only the fields shared by the tests; historyEntry, inputText, deviceId and platform are
// added by the test that needs them.
ServerInteractionLog server(const QString &kind, std::optional<QString> output, double createdAt, std::optional<QString> requestId = std::nullopt)
{
    ServerInteractionLog log;
    log.kind = kind;
    log.outputText = std::move(output);
    log.createdAt = createdAt;
    log.clientRequestId = std::move(requestId);
    return log;
}

} // namespace

// Each test runs on its own home folder, fake clock and preferences, set up in init(). Most tests
// plant a list, act on the store, then read the outcome twice: from memory through allLogs(), and
// from the file through a second store or a HistoryRowDatabase of their own.
class LocalHistoryStoreTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHelpers::TemporaryHome> m_home;
    // The source of now() and of the file ages in the sweep tests, so limits such as seven days or
    // one hour are met exactly.
    std::unique_ptr<FakeTimeScope> m_time;
    // Owned here but also installed as the standard preferences, which the static ledger and
    // retention functions are tested through; it must stay alive while it is installed.
    std::unique_ptr<Preferences> m_preferences;
    QString m_container;

    // Each call gives a separate store on the same container. A second store therefore shows what
    // really reached the file, provided the first one was told to waitForWrites().
    std::unique_ptr<LocalHistoryStore> make()
    {
        // The path is read from the member when the store asks for it, so a store must not outlive
        // this object.
        return std::make_unique<LocalHistoryStore>([this] { return std::optional(m_container); });
    }
    qint64 now() const { return m_time->clock.nowMs(); }
    // The store's history made `logs` (read first, as any change of the list is), in the file.
    static void plant(LocalHistoryStore &store, const QList<InteractionLog> &logs)
    {
        // The list given replaces the whole history, it is not added to it; a test that plants
        // twice starts the second time from the new list alone.
        store.persist(logs);
        (void)HistoryReading::read(store);
        // Without this wait, a second connection opened right after could still see the file as it
        // was before.
        store.waitForWrites();
    }
    // Made at the clock's present moment with text that is not blank, so by default it is
    // recorded; tests move createdAt to place it elsewhere in the list.
    LocalHistoryStore::Round round(const QString &output = QStringLiteral("hello")) const
    {
        LocalHistoryStore::Round round;
        round.outputText = output;
        round.createdAt = double(now());
        return round;
    }
    QString recording(const QString &name) const { return m_container + QStringLiteral("/retry-audio/") + name; }
    // An empty file is enough, since the tests using it look at names, ages and existence only. A
    // failed QVERIFY leaves just this helper, and the calling test runs on.
    void plantRecording(const QString &name) const
    {
        QDir().mkpath(m_container + QStringLiteral("/retry-audio"));
        QFile file(recording(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The mark of a dictation that had no outcome yet, beside its recording "rec-<X>.opus".
    void markUnsettled(const QString &name) const
    {
        // chopped(5) takes off ".opus": "rec-OLD.opus" gives ".rec-OLD.dictate". The folder must
        // exist already, so plantRecording() comes first.
        QFile mark(recording(QLatin1Char('.') + name.chopped(5) + QStringLiteral(".dictate")));
        QVERIFY(mark.open(QIODevice::WriteOnly));
    }

private Q_SLOTS:
    void init()
    {
        // Comes first because the container path below is built from this folder.
        m_home = std::make_unique<TestHelpers::TemporaryHome>();
        m_time = std::make_unique<FakeTimeScope>();
        m_preferences = Preferences::inMemory();
        Preferences::setStandard(m_preferences.get());
        m_container = m_home->filePath(QStringLiteral("container"));
    }
    void cleanup()
    {
        // The standard pointer is taken back before the preferences it points to are destroyed;
        // the other way round it would dangle.
        Preferences::setStandard(nullptr);
        m_preferences.reset();
        m_time.reset();
        m_home.reset();
    }

    // New ids go above every id in memory and in the table, a row that does not decode included.
    void newIds_data()
    {
        QTest::addColumn<QList<qint64>>("stored");
        QTest::addColumn<bool>("undecodableTop");
        QTest::addColumn<qint64>("expected");
        // With nothing stored, ids start at 1.
        QTest::newRow("empty") << QList<qint64>{} << false << qint64(1);
        // The highest id is neither the newest entry nor the last row here, so neither position
        // could stand in for a real maximum.
        QTest::newRow("3 and 7") << QList<qint64>{7, 3} << false << qint64(8);
        // The row with id 20 can't appear in the list, yet reusing its id would overwrite or clash
        // with it in the table; hence 21, not 8.
        QTest::newRow("undecodable 20 on top") << QList<qint64>{7, 3} << true << qint64(21);
    }
    void newIds()
    {
        QFETCH(QList<qint64>, stored);
        QFETCH(bool, undecodableTop);
        QFETCH(qint64, expected);
        {
            // The block closes this connection before the store opens the same file.
            HistoryRowDatabase database(m_container + QStringLiteral("/history.sqlite"));
            QList<HistoryRow> rows;
            // Times are now() - id, so entry 3 is newer than entry 7, and both are older than the
            // round appended below.
            for (const qint64 id : stored)
                rows.append({QString::number(id), double(now() - id), HistoryPersistence::encodeRecord(entry(id, double(now() - id))).value()});
            if (undecodableTop)
                rows.append({QStringLiteral("20"), 1, QByteArray("{}")});
            database.save(rows, {});
        }
        auto store = make();
        // Made before the append so that its notification is counted.
        TestHelpers::NotificationRecorder changes(LocalHistoryStore::kHistoryDidChange);
        store->appendLog(round());
        // The round is made at now(), later than every stored row, so it is the first of the list.
        QCOMPARE(HistoryReading::read(*store).first().id, expected);
        QCOMPARE(changes.count(), 1);
        QVERIFY(!HistoryReading::unpersisted(*store));
        HistoryRowDatabase check(m_container + QStringLiteral("/history.sqlite"));
        // One row more than stored, and the undecodable row must still be there: 2 + 2 = 4 in the
        // last case. Saving must not clean away what it can't read.
        QCOMPARE(check.loadAllRows().size(), stored.size() + (undecodableTop ? 2 : 1));
    }

    // A new round shows, in memory and after a fresh read of the file, where the whole list would
    // put it: among entries of the same time (in memory ahead of them; a fresh read keeps the order
    // rows were written in), next to an entry held in seconds (which the append writes back in
    // milliseconds), and after a sorted read was already handed out.
    void appendMatchesAFreshRead_data()
    {
        QTest::addColumn<qint64>("offsetMs");
        QTest::addColumn<bool>("secondsEntry");
        QTest::addColumn<QList<qint64>>("expected");
        QTest::addColumn<QList<qint64>>("read");
        QTest::newRow("newest") << qint64(10) << false << QList<qint64>{4, 1, 2, 3} << QList<qint64>{4, 1, 2, 3};
        // The one case in which the two orders differ: the new entry 4 and entry 1 both have time
        // t, and 1 was written first.
        QTest::newRow("same time as the newest") << qint64(0) << false << QList<qint64>{4, 1, 2, 3} << QList<qint64>{1, 4, 2, 3};
        // t - 1500 falls between entry 2 at t - 1000 and entry 3 at t - 2000.
        QTest::newRow("between two") << qint64(-1500) << false << QList<qint64>{1, 2, 4, 3} << QList<qint64>{1, 2, 4, 3};
        QTest::newRow("an entry in seconds") << qint64(10) << true << QList<qint64>{4, 1, 2, 3} << QList<qint64>{4, 1, 2, 3};
    }
    void appendMatchesAFreshRead()
    {
        QFETCH(qint64, offsetMs);
        QFETCH(bool, secondsEntry);
        QFETCH(QList<qint64>, expected);
        QFETCH(QList<qint64>, read);
        const qint64 t = now();
        auto store = make();
        // Newest first, one second apart, which leaves room for a round between two entries.
        QList<InteractionLog> stored{entry(1, double(t)), entry(2, double(t - 1000)), entry(3, double(t - 2000))};
        // The same moment as before, only in seconds; the entry must still sort as the oldest
        // rather than be taken for a time in early 1970.
        if (secondsEntry)
            stored[2].createdAt = double(t - 2000) / 1000;
        plant(*store, stored);
        // This read makes the store hand out its sorted list before the append, so the append has
        // to update a list already in use.
        QCOMPARE(store->allLogs().size(), 3);
        LocalHistoryStore::Round late = round();
        late.createdAt = double(t + offsetMs);
        store->appendLog(late);
        QCOMPARE(ids(store->allLogs()), expected);
        store->waitForWrites(); // read through a connection of its own
        auto fresh = make();
        QCOMPARE(ids(HistoryReading::read(*fresh)), read);
        HistoryRowDatabase check(m_container + QStringLiteral("/history.sqlite"));
        // A present-day time is about 1.7e9 in seconds and 1.7e12 in milliseconds, so 1e10 tells
        // the two units apart.
        for (const HistoryRow &row : check.loadAllRows())
            QVERIFY2(row.createdAtMs > 1e10, qPrintable(row.id));
    }

    // Another process holds the database for itself (exclusive locking mode) while the store reads
    // it first. The stored history is neither lost nor shown as an empty, settled list: the store
    // says it is not clean, keeps what is recorded meanwhile, and shows everything once the
    // database can be read, with the new entry above every stored id.
    void databaseLockedDuringTheFirstLoad()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
            QSKIP("SKIPPED LOUDLY: the sqlite3 shell is missing (scripts/test installs it)");
        const QString path = m_container + QStringLiteral("/history.sqlite");
        {
            // Filled and closed again before the other process takes its lock.
            HistoryRowDatabase database(path);
            QList<HistoryRow> rows;
            for (const qint64 id : {1, 2, 3})
                rows.append({QString::number(id), double(now() - id), HistoryPersistence::encodeRecord(entry(id, double(now() - id))).value()});
            database.save(rows, {});
        }
        QProcess holder;
        holder.start(QStringLiteral("sqlite3"), {path});
        QVERIFY(holder.waitForStarted(30000));
        // Holds the lock until its input ends (exclusive locking mode keeps it past the commit).
        holder.write("PRAGMA locking_mode=EXCLUSIVE;\nBEGIN EXCLUSIVE;\nSELECT count(*) FROM history;\nCOMMIT;\nSELECT 'locked';\n");
        // Also stops waiting when the shell has ended, so a failed start does not use up the whole
        // time limit; the check after it tells the two outcomes apart.
        QVERIFY(QTest::qWaitFor([&] { return holder.readAllStandardOutput().contains("locked") || holder.state() == QProcess::NotRunning; }, 30000));
        QCOMPARE(holder.state(), QProcess::Running);

        auto store = make();
        QVERIFY(HistoryReading::read(*store).isEmpty());
        // An empty read alone would look like an empty history; isClean() is what tells the two
        // cases apart.
        QVERIFY(!store->isClean());
        store->appendLog(round(QStringLiteral("recorded while locked")));
        QCOMPARE(store->allLogs().size(), 1);
        // The entry is held in memory only, since the locked file can't take it.
        QVERIFY(HistoryReading::unpersisted(*store));
        // Without the stored list no recording counts as unreferenced: the sweep removes nothing.
        plantRecording(QStringLiteral("rec-OLD.opus"));
        markUnsettled(QStringLiteral("rec-OLD.opus"));
        // Two hours is past the one-hour limit of the sweep, so age would not save the file; only
        // the list not having been read does.
        QVERIFY(setModified(recording(QStringLiteral("rec-OLD.opus")), m_time->clock.now().addSecs(-7200)));
        store->cleanStaleRecordings();
        QVERIFY(QFile::exists(recording(QStringLiteral("rec-OLD.opus"))));

        // The end of its input ends the shell, and its connection and lock go with it. Waiting for
        // the exit makes sure the next read finds the file free.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(30000));
        // Read whole now, the recording no line names (of a round without an outcome) is a failed
        // line of its own.
        QCOMPARE(ids(HistoryReading::read(*store)), (QList<qint64>{4, 1, 2, 3, 5}));
        // The entry recorded during the lock got id 4, above the stored 1 to 3, and is still the
        // newest.
        QCOMPARE(store->allLogs().first().outputText, QStringLiteral("recorded while locked"));
        QCOMPARE(store->allLogs().last().audioFilename, std::optional<QString>(QStringLiteral("rec-OLD.opus")));
        QVERIFY(!HistoryReading::unpersisted(*store));
        HistoryRowDatabase check(path);
        // Three stored rows, the one recorded during the lock and the one made from the recording;
        // the read also wrote the last two out.
        QCOMPARE(check.loadAllRows().size(), 5);
    }

    // Blank output and retention "off" record nothing; "days7" drops older entries with their
    // recordings.
    void appendAppliesRetention()
    {
        auto store = make();
        TestHelpers::NotificationRecorder changes(LocalHistoryStore::kHistoryDidChange);
        // Spaces, a newline and a tab count as blank; no notification is posted either.
        store->appendLog(round(QStringLiteral(" \n\t")));
        QCOMPARE(changes.count(), 0);
        // One millisecond past seven days, so it is dropped, while the next entry, exactly seven
        // days old, stays: the limit itself is still inside the period.
        InteractionLog old = entry(1, double(now() - 7 * kDayMs - 1));
        old.audioFilename = QStringLiteral("rec-OLD.opus");
        const InteractionLog edge = entry(2, double(now() - 7 * kDayMs));
        plant(*store, {old, edge});
        plantRecording(QStringLiteral("rec-OLD.opus"));
        m_preferences->setValue(HistoryRetention::kPreferenceKey, QStringLiteral("days7"));
        // Setting the preference directly removes nothing by itself; this append applies the new
        // period, and the list becomes the new entry 3 and the edge entry 2.
        store->appendLog(round());
        QCOMPARE(ids(store->allLogs()), (QList<qint64>{3, 2}));
        QVERIFY(!QFile::exists(recording(QStringLiteral("rec-OLD.opus"))));
        m_preferences->setValue(HistoryRetention::kPreferenceKey, QStringLiteral("off"));
        // "off" stops new entries but leaves the two stored ones alone.
        store->appendLog(round());
        QCOMPARE(store->allLogs().size(), 2);
        QCOMPARE(TestHelpers::runTask(store->stashRecording(recording(QStringLiteral("x.opus")))), std::nullopt);
        // The match is case-sensitive: an unknown value reads as keepForever, so a damaged setting
        // never deletes history, and the stored text is not rewritten.
        m_preferences->setValue(HistoryRetention::kPreferenceKey, QStringLiteral("Days7"));
        QCOMPARE(LocalHistoryStore::retentionPeriod(), HistoryRetentionPeriod::keepForever);
        QCOMPARE(m_preferences->stringValue(HistoryRetention::kPreferenceKey), std::optional<QString>(QStringLiteral("Days7")));
    }

    void setRetentionPostsOnlyWhenSomethingWent()
    {
        auto store = make();
        // Ten days and one day old: 30 days keeps both, 7 days drops the first.
        plant(*store, {entry(1, double(now() - 10 * kDayMs)), entry(2, double(now() - kDayMs))});
        TestHelpers::NotificationRecorder changes(LocalHistoryStore::kHistoryDidChange);
        store->setRetention(HistoryRetentionPeriod::days30);
        QCOMPARE(changes.count(), 0);
        store->setRetention(HistoryRetentionPeriod::days7);
        QCOMPARE(changes.count(), 1);
        // The fresh store on the next line reads the file, so the removal has to be written by
        // then.
        store->waitForWrites();
        QCOMPARE(ids(HistoryReading::read(*make())), QList<qint64>{2});
        QCOMPARE(TestHelpers::runTask(store->entryCreationTimesMs()), QList<qint64>{now() - kDayMs});
    }

    // Pages cut from memory while the database lags behind: ids 1, 9, 10, 4 at T+3000 … T+1000.
    void memoryPages_data()
    {
        // Must be the same value as `t` in memoryPages(), since the cursors here are compared with
        // entries planted there.
        const double t = 1'700'000'000'000;
        QTest::addColumn<std::optional<HistoryPageCursor>>("before");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QList<qint64>>("expected");
        QTest::addColumn<std::optional<HistoryPageCursor>>("next");
        // `next` names the last entry of the page just given, here entry 9, and not the first one
        // of the page to come.
        QTest::newRow("first") << std::optional<HistoryPageCursor>() << 2 << QList<qint64>{1, 9}
                               << std::optional(HistoryPageCursor{t + 2000, QStringLiteral("9")});
        // Entry 10 has the same time as the cursor's entry 9, so time alone would either skip it
        // or repeat 9; the id in the cursor settles the place. The page is full, yet nothing
        // follows it, so there is no next cursor.
        QTest::newRow("second") << std::optional(HistoryPageCursor{t + 2000, QStringLiteral("9")}) << 2 << QList<qint64>{10, 4}
                                << std::optional<HistoryPageCursor>();
        // A full page that is also the last one gives no cursor, so a reader isn't sent on to
        // fetch an empty page.
        QTest::newRow("exactly all") << std::optional<HistoryPageCursor>() << 4 << QList<qint64>{1, 9, 10, 4}
                                     << std::optional<HistoryPageCursor>();
        // Entries do remain, but without a last entry there is nothing to build a cursor from.
        QTest::newRow("limit 0") << std::optional<HistoryPageCursor>() << 0 << QList<qint64>{} << std::optional<HistoryPageCursor>();
    }
    void memoryPages()
    {
        QFETCH(std::optional<HistoryPageCursor>, before);
        QFETCH(int, limit);
        QFETCH(QList<qint64>, expected);
        QFETCH(std::optional<HistoryPageCursor>, next);
        const double t = 1'700'000'000'000;
        // With no container there is no file to write, so the planted list stays unpersisted and
        // loadPage() has to use memory.
        LocalHistoryStore store([] { return std::nullopt; });
        // Planted out of order, with 10 ahead of 9, to show that the page order comes from sorting
        // and not from insertion.
        plant(store, {entry(4, t + 1000), entry(10, t + 2000), entry(9, t + 2000), entry(1, t + 3000)});
        QVERIFY(HistoryReading::unpersisted(store));
        const auto page = store.loadPage(before, limit, std::nullopt);
        QCOMPARE(ids(page.logs), expected);
        QCOMPARE(page.next, next);
    }

    // A time that cannot be written keeps the change pending: pages come from memory where the
    // entry is, and a later save writes it once it can.
    void unwritableEntryStaysPending()
    {
        auto store = make();
        plant(*store, {entry(1, 1000)});
        LocalHistoryStore::Round broken = round();
        // Not a number can't be ordered or stored as a time, so the save of this entry can't go
        // through.
        broken.createdAt = qQNaN();
        store->appendLog(broken);
        QVERIFY(HistoryReading::unpersisted(*store));
        // Both entries are returned, although the file holds only the first: reading the page from
        // the file would lose the new one.
        QCOMPARE(store->loadPage(std::nullopt, 10, std::nullopt).logs.size(), 2);
        // The broken entry had got id 2, the next after 1. Once it is gone the rest can be
        // written, and the pages may come from the file again.
        store->removeLog(2);
        QVERIFY(!HistoryReading::unpersisted(*store));
        QCOMPARE(ids(store->loadPage(std::nullopt, 10, std::nullopt).logs), QList<qint64>{1});
    }

    // Removing and clearing keep the sync ledger as the sync switch and the entry's state say.
    void removeAndClearLedger()
    {
        auto store = make();
        // A failed entry with a request id: removing it leaves no pending delete, while removing
        // the ordinary entry 2 below records "r2".
        InteractionLog failed = entry(3, 3000, QStringLiteral("r3"));
        failed.status = QStringLiteral("failed");
        InteractionLog kept = entry(2, 2000, QStringLiteral("r2"));
        kept.audioFilename = QStringLiteral("rec-2.opus");
        plant(*store, {entry(1, 1000, QStringLiteral("r1")), kept, failed});
        plantRecording(QStringLiteral("rec-2.opus"));
        store->removeLog(3);
        store->removeLog(2);
        QCOMPARE(ids(store->allLogs()), QList<qint64>{1});
        QVERIFY(!QFile::exists(recording(QStringLiteral("rec-2.opus"))));
        // An id that isn't in the list changes nothing.
        store->removeLog(42);
        QCOMPARE(store->allLogs().size(), 1);
        QCOMPARE(LocalHistoryStore::loadSyncLedger().pendingDeletes, QStringList{"r2"});
        // With the switch off, entry 1 goes locally but "r1" is not recorded, and the earlier "r2"
        // stays pending. No entitlements provider is set in this test, so the ledger is seen to
        // follow the switch.
        m_preferences->setValue(LocalHistoryStore::kSyncSwitchKey, false);
        store->removeLog(1);
        QVERIFY(store->allLogs().isEmpty());
        QCOMPARE(LocalHistoryStore::loadSyncLedger().pendingDeletes, QStringList{"r2"});
        // Clearing with the switch off leaves the ledger as it was, too.
        store->clearAll();
        QCOMPARE(LocalHistoryStore::loadSyncLedger().pendingDeletes, QStringList{"r2"});
        // An absent switch counts as on, so the next clear is recorded for the server.
        m_preferences->remove(LocalHistoryStore::kSyncSwitchKey);
        plant(*store, {entry(5, 5000)});
        // No entry names this recording; clearing removes the whole folder and not just the files
        // of listed entries.
        plantRecording(QStringLiteral("rec-9.opus"));
        store->clearAll();
        const HistorySyncLedger ledger = LocalHistoryStore::loadSyncLedger();
        // The pending clear of everything takes the place of the single deletes, so "r2" is no
        // longer needed.
        QCOMPARE(ledger.pendingDeletes, QStringList());
        QVERIFY(ledger.pendingClearAll);
        QCOMPARE(ledger.clearedAtMs, std::optional(double(now())));
        QVERIFY(!QFile::exists(m_container + QStringLiteral("/retry-audio")));
        store->waitForWrites();
        QCOMPARE(HistoryReading::read(*make()).size(), 0);
    }

    void markRetrySucceeded()
    {
        auto store = make();
        InteractionLog failed = entry(1, 1000, QStringLiteral("old"));
        failed.status = QStringLiteral("failed");
        plant(*store, {failed});
        TestHelpers::NotificationRecorder changes(LocalHistoryStore::kHistoryDidChange);
        // An unknown id is ignored without a notification.
        store->markRetrySucceeded(7, QStringLiteral("x"), std::nullopt);
        QCOMPARE(changes.count(), 0);
        // The text is replaced and the status becomes "ok"; with no value as the last argument the
        // request id "old" is kept.
        store->markRetrySucceeded(1, QStringLiteral("done"), std::nullopt);
        store->waitForWrites();
        const InteractionLog log = HistoryReading::read(*make()).first();
        QCOMPARE(log.outputText, std::optional<QString>(QStringLiteral("done")));
        QCOMPARE(log.status, std::optional<QString>(QStringLiteral("ok")));
        QCOMPARE(log.requestId, std::optional<QString>(QStringLiteral("old")));
        QCOMPARE(changes.count(), 1);
    }

    // At most 5000 synced entries; local ones are never counted or dropped.
    void capCountsSyncedEntriesOnly()
    {
        QList<InteractionLog> logs;
        // Ids 1 to 5001 are synced, one above the limit, and 5002 to 5201 are 200 local entries.
        // Times rise with the id, so entry 1 is the oldest.
        for (qint64 id = 1; id <= 5201; ++id) {
            InteractionLog log = entry(id, double(10'000 + id));
            log.isSynced = id <= 5001;
            logs.append(log);
        }
        const auto capped = LocalHistoryStore::capSyncedEntries(logs);
        // 5000 synced and 200 local entries remain; the one dropped is the oldest synced entry, so
        // the list now starts at id 2.
        QCOMPARE(capped.size(), 5200);
        QCOMPARE(capped.first().id, 2);
        // Without entry 1 there are exactly 5000 synced entries, and the limit itself is still
        // allowed.
        QCOMPARE(LocalHistoryStore::capSyncedEntries(logs.mid(1)).size(), 5200);
    }

    // A server clear covers entries made at or before it, but never those before the protect mark.
    void serverClear()
    {
        const double x = double(now());
        HistorySyncLedger ledger;
        ledger.protectBeforeMs = x - 5000;
        LocalHistoryStore::saveSyncLedger(ledger);
        auto store = make();
        // With the clear at x and the mark at x - 5000: entry 1 is later than the clear and stays,
        // 2 lies exactly on it and goes, 3 goes, and 4 is older than the mark and stays.
        plant(*store, {entry(1, x + 1), entry(2, x), entry(3, x - 1000), entry(4, x - 9000)});
        TestHelpers::NotificationRecorder changes(LocalHistoryStore::kHistoryDidChange);
        store->applyServerClear(x);
        QCOMPARE(ids(store->allLogs()), (QList<qint64>{1, 4}));
        QCOMPARE(LocalHistoryStore::loadSyncLedger().clearedAtMs, std::optional(x));
        // An older clear removes nothing here, as entries 1 and 4 are both later than it, but it
        // still posts a change.
        store->applyServerClear(x - 100'000);
        QCOMPARE(changes.count(), 2);
        // The clear time may also come in seconds: this one is x - 2, and an entry made 1 ms later
        // is not covered.
        QVERIFY(!LocalHistoryStore::isCoveredByClear(entry(9, x - 1), (x - 2) / 1000.0, {}));
    }

    void serverRemovalsFillsAndInserts()
    {
        auto store = make();
        InteractionLog blank = entry(1, 1000, QStringLiteral("a"));
        // Input of spaces only counts as blank and may be filled from the server.
        blank.inputText = QStringLiteral("  ");
        InteractionLog failed = entry(2, 2000, QStringLiteral("b"));
        failed.status = QStringLiteral("failed");
        InteractionLog offline = entry(3, 3000, QStringLiteral("c"));
        offline.offlineLocale = QStringLiteral("zh-CN");
        plant(*store, {blank, failed, offline});
        QCOMPARE(store->syncEntries().size(), 2);

        TestHelpers::NotificationRecorder changes(LocalHistoryStore::kHistoryDidChange);
        // An empty set of ids returns without a notification, while the set below posts one even
        // though it matches no entry.
        store->removeLogs({});
        QCOMPARE(changes.count(), 0);
        store->removeLogs({QStringLiteral("nothing")});
        QCOMPARE(changes.count(), 1);

        // Three server logs for two entries: the first fills entry 1, the second has the same
        // request id and must not overwrite it, and the third is for the failed entry, which is
        // not filled.
        ServerInteractionLog first = server(QStringLiteral("ask"), QStringLiteral("o"), 1, QStringLiteral("a"));
        first.historyEntry = true;
        first.inputText = QStringLiteral("question");
        ServerInteractionLog second = first;
        second.inputText = QStringLiteral("later duplicate");
        ServerInteractionLog forFailed = first;
        forFailed.clientRequestId = QStringLiteral("b");
        store->fillBlankFields({first, second, forFailed});
        // The list is newest first, so last() is entry 1 and index 1 is the failed entry 2.
        QCOMPARE(store->allLogs().last().inputText, std::optional<QString>(QStringLiteral("question")));
        QCOMPARE(store->allLogs()[1].inputText, std::nullopt);
        QCOMPARE(changes.count(), 2);
        // Nothing is blank any more, so the same log a second time changes nothing and posts
        // nothing; repeated syncs stay quiet.
        store->fillBlankFields({first});
        QCOMPARE(changes.count(), 2);

        ServerInteractionLog variants = server(QStringLiteral("variants"), QStringLiteral("v"), 500);
        variants.deviceId = QStringLiteral("other");
        variants.platform = QStringLiteral("IOS");
        // Only one of the three is inserted: the dictation has no output and "note" is not a known
        // kind. "variants" is stored as an ask entry.
        store->insertServerLogs({server(QStringLiteral("dictate"), std::nullopt, 900), variants,
                                 server(QStringLiteral("note"), QStringLiteral("n"), 800)},
                                QStringLiteral("this-device"));
        // Its time of 500 is older than the three planted entries, so it sorts last; its id is the
        // next after 3.
        const InteractionLog inserted = store->allLogs().last();
        QCOMPARE(inserted.id, 4);
        QCOMPARE(inserted.kind, InteractionKind::ask);
        QVERIFY(inserted.isSynced);
        // The log came from a device other than "this-device", so it is labelled with its origin;
        // the platform is matched although it is written "IOS".
        QCOMPARE(inserted.sourceLabel, std::optional<QString>(QStringLiteral("来自 iPhone")));
        QCOMPARE(store->allLogs().size(), 4);
    }

    // The ledger reads leniently; the switch and the account's feature gate cloud sync together.
    void ledgerReadsLeniently_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QStringList>("deletes");
        QTest::addColumn<bool>("clearAll");
        QTest::newRow("empty object") << QByteArray("{}") << QStringList() << false;
        QTest::newRow("array") << QByteArray("[1]") << QStringList() << false;
        QTest::newRow("not json") << QByteArray("nope") << QStringList() << false;
        // Valid JSON with wrong types: a text is no list, 1 is no boolean and "2" is no time. Each
        // falls back to its default instead of being converted.
        QTest::newRow("ill-typed keys") << QByteArray(R"({"pendingDeletes":"x","pendingClearAll":1,"clearedAtMs":"2"})") << QStringList() << false;
        QTest::newRow("good") << QByteArray(R"({"pendingDeletes":["a","b"],"pendingClearAll":true})") << QStringList{"a", "b"} << true;
    }
    void ledgerReadsLeniently()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QStringList, deletes);
        QFETCH(bool, clearAll);
        // Stored as raw bytes, past saveSyncLedger(), which is the way to get malformed content
        // in.
        m_preferences->setValue(LocalHistoryStore::kSyncLedgerKey, stored);
        const HistorySyncLedger ledger = LocalHistoryStore::loadSyncLedger();
        QCOMPARE(ledger.pendingDeletes, deletes);
        QCOMPARE(ledger.pendingClearAll, clearAll);
        QCOMPARE(ledger.clearedAtMs, std::nullopt);
    }

    void cloudSyncGate_data()
    {
        QTest::addColumn<std::optional<PreferenceValue>>("switchValue");
        QTest::addColumn<std::optional<bool>>("feature");
        QTest::addColumn<bool>("active");
        QTest::newRow("absent, on") << std::optional<PreferenceValue>() << std::optional(true) << true;
        // Only a real boolean false turns sync off; a text such as "no" is treated like an absent
        // switch.
        QTest::newRow("text, on") << std::optional<PreferenceValue>(QStringLiteral("no")) << std::optional(true) << true;
        QTest::newRow("false, on") << std::optional<PreferenceValue>(false) << std::optional(true) << false;
        QTest::newRow("absent, off") << std::optional<PreferenceValue>() << std::optional(false) << false;
        // Without entitlements there is no account feature to go by, so sync is off although the
        // switch is on by default.
        QTest::newRow("signed out") << std::optional<PreferenceValue>() << std::optional<bool>() << false;
    }
    void cloudSyncGate()
    {
        QFETCH(std::optional<PreferenceValue>, switchValue);
        QFETCH(std::optional<bool>, feature);
        QFETCH(bool, active);
        // When the case has no value the key is left absent, which is a case of its own and not
        // the same as false.
        if (switchValue)
            m_preferences->setValue(LocalHistoryStore::kSyncSwitchKey, *switchValue);
        auto store = make();
        store->setEntitlementsProvider([feature]() -> std::optional<Entitlements> {
            if (!feature)
                return std::nullopt;
            Entitlements entitlements;
            entitlements.historySync = *feature;
            return entitlements;
        });
        QCOMPARE(store->isCloudSyncActive(), active);
    }

    void ledgerResetAndPendingDeletes()
    {
        HistorySyncLedger ledger;
        // "a" is listed twice on purpose: one removePendingDelete() has to take out both.
        ledger.pendingDeletes = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")};
        ledger.clearedAtMs = 5;
        ledger.pendingClearAll = true;
        LocalHistoryStore::saveSyncLedger(ledger);
        auto store = make();
        store->removePendingDelete(QStringLiteral("a"));
        QCOMPARE(LocalHistoryStore::loadSyncLedger().pendingDeletes, QStringList{"b"});
        store->resetSyncLedger(1234);
        store->incrementSyncGeneration();
        // A reset ledger equals a new one that holds just the protect mark: the deletes, the clear
        // time and the pending clear are all gone.
        HistorySyncLedger reset;
        reset.protectBeforeMs = 1234;
        QCOMPARE(LocalHistoryStore::loadSyncLedger(), reset);
        QCOMPARE(store->syncGeneration(), 1);
        // JSON has no infinity, so this ledger can't be written. The key is then removed
        // altogether, rather than keeping the previous ledger.
        ledger.clearedAtMs = qInf();
        LocalHistoryStore::saveSyncLedger(ledger);
        QVERIFY(!m_preferences->contains(LocalHistoryStore::kSyncLedgerKey));
        // The list holds the newest 500: of the numbers 0 to 599 the first 100 are dropped, along
        // with the three older ids set above, so "100" comes first.
        for (int i = 0; i < 600; ++i)
            ledger.addPendingDelete(QString::number(i));
        QCOMPARE(ledger.pendingDeletes.size(), 500);
        QCOMPARE(ledger.pendingDeletes.first(), QStringLiteral("100"));
    }

    // A stored file name is only ever a bare name.
    void recordingNamesStayInTheirFolder()
    {
        auto store = make();
        plantRecording(QStringLiteral("rec-A.opus"));
        // A real file one level above the recordings folder, within reach of "../x". Because it
        // exists, the missing path below is due to the name and not to the file.
        QVERIFY(QFile(m_container + QStringLiteral("/x")).open(QIODevice::WriteOnly));
        QCOMPARE(store->recordingPath(QStringLiteral("rec-A.opus")), std::optional(recording(QStringLiteral("rec-A.opus"))));
        // "." and ".." name the folder and its parent; deleting by such a name could take the
        // recordings or the whole container with it.
        for (const QString &name : {QStringLiteral("../x"), QStringLiteral(".."), QStringLiteral(".")}) {
            QCOMPARE(store->recordingPath(name), std::nullopt);
            store->deleteRecording(name);
        }
        QVERIFY(QFile::exists(m_container + QStringLiteral("/x")));
        QVERIFY(QDir(m_container + QStringLiteral("/retry-audio")).exists());
        store->deleteRecording(QStringLiteral("rec-A.opus"));
        // A valid name gives no path once its file is gone, so a caller need not check for the
        // file first.
        QCOMPARE(store->recordingPath(QStringLiteral("rec-A.opus")), std::nullopt);
    }

    // The copy rule: an .opus source as is; anything else through the Opus encoder, raw as .wav
    // when that gives nothing.
    void copyRule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::newRow("opus") << "take.opus" << ".opus";
        // The extension is compared case-sensitively, so "OPUS" is not copied as is; it goes to
        // the encoder, which gives nothing for this content, and ends up raw as .wav.
        QTest::newRow("OPUS") << "take.OPUS" << ".wav";
        QTest::newRow("not audio") << "take.wav" << ".wav";
    }
    void copyRule()
    {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        const QString source = m_home->filePath(name);
        {
            QFile file(source);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not really audio");
        }
        // The temporary store lives until the end of this statement, and runTask() has finished
        // with it by then.
        const auto copied = TestHelpers::runTask(make()->stashRecording(source));
        QVERIFY(copied);
        // The name is "rec-" and a new upper-case UUID, not the source's name. The trailing
        // backslash escapes the dot that `extension` begins with.
        QVERIFY(QRegularExpression(QStringLiteral("^rec-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\")
                                   + extension + QLatin1Char('$')).match(*copied).hasMatch());
        QFile stored(recording(*copied));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), QByteArray("not really audio"));
        // The recording is copied, not moved; the source still belongs to the caller.
        QVERIFY(QFile::exists(source));
    }

    // A WAV recorded by another program (sox) is kept as the Opus packet stream, which libopus
    // decodes back to the source's duration (1.5 s: 25 whole packets of 960 samples at 16 kHz).
    void aWavRecordingIsKeptAsOpusOfItsDuration()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty())
            QSKIP("SKIPPED LOUDLY: sox is missing (scripts/test installs it)");
        const QString source = m_home->filePath(QStringLiteral("take.wav"));
        // Synthesizes a 1.5 s sine tone as mono, 16-bit samples at 16 kHz.
        QCOMPARE(QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"),
                                                           QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"),
                                                           QStringLiteral("16"), source, QStringLiteral("synth"),
                                                           QStringLiteral("1.5"), QStringLiteral("sine"), QStringLiteral("440")}),
                 0);
        const auto copied = TestHelpers::runTask(make()->stashRecording(source));
        QVERIFY(copied);
        QVERIFY(copied->endsWith(QStringLiteral(".opus")));
        QFile stored(recording(*copied));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        const QByteArray stream = stored.readAll();
        auto decoder = OpusStreamDecoder::create();
        QVERIFY(decoder);
        qsizetype at = 0;
        std::size_t samples = 0;
        // The file is a run of packets, each behind a two-byte length, high byte first: 0x01 0x2C
        // means 300 bytes, and `at` then moves on by 302.
        while (at + 2 <= stream.size()) {
            const int length = (quint8(stream[at]) << 8) | quint8(stream[at + 1]);
            // Checked before the packet is cut out, because mid() would quietly return a shorter
            // piece when the length runs past the end.
            QVERIFY(length >= 1 && at + 2 + length <= stream.size());
            const auto decoded = decoder->decode(stream.mid(at + 2, length));
            QVERIFY(decoded);
            samples += decoded->size();
            at += 2 + length;
        }
        // The loop also ends on a single byte left over; this makes sure the last packet ends
        // exactly at the end of the file.
        QCOMPARE(at, stream.size());
        // 1.5 s × 16000 = 24000 = 25 × 960, so the last packet needed no padding.
        QCOMPARE(samples, std::size_t(24000));
    }

    // A recording no line names becomes a failed line of its own when it carries the mark of a
    // round without an outcome (one that ended before it was stored); the sweep removes other
    // unreferenced files older than an hour, only from a complete list.
    void sweep()
    {
        {
            // A store of its own in a block, so the one under test has to learn of the referenced
            // recording from the file.
            auto earlier = make();
            InteractionLog referenced = entry(1, 1000);
            referenced.audioFilename = QStringLiteral("rec-REF.opus");
            plant(*earlier, {referenced});
        }
        const QDateTime now = m_time->clock.now();
        // Ages are in seconds: 7200 is past the one-hour limit and 600 is well within it. Apart
        // from the referenced file and the marked one, each old file shows what its name alone
        // does.
        for (const auto &[name, age] : {std::pair{QStringLiteral("rec-REF.opus"), 7200}, std::pair{QStringLiteral("part-NEW.tmp"), 600},
                                       std::pair{QStringLiteral("part-OLD.tmp"), 7200}, std::pair{QStringLiteral(".hidden"), 7200},
                                       std::pair{QStringLiteral("rec-ORPHAN.opus"), 7200}}) {
            plantRecording(name);
            QVERIFY(setModified(recording(name), now.addSecs(-age)));
        }
        // A round without an outcome kept it; one whose line was lost after its outcome did not.
        markUnsettled(QStringLiteral("rec-ORPHAN.opus"));
        plantRecording(QStringLiteral("rec-SETTLED.opus"));
        // As old as the orphan and equally unreferenced, but without a mark, so it is swept away
        // instead of becoming a line.
        QVERIFY(setModified(recording(QStringLiteral("rec-SETTLED.opus")), now.addSecs(-7200)));
        auto store = make();
        store->cleanStaleRecordings();
        (void)HistoryReading::read(*store);
        QVERIFY(QFile::exists(recording(QStringLiteral("rec-REF.opus"))));
        QVERIFY(QFile::exists(recording(QStringLiteral("part-NEW.tmp"))));
        // Old and unreferenced, yet kept: the sweep leaves names that begin with a dot alone, and
        // the marks beside the recordings have such names.
        QVERIFY(QFile::exists(recording(QStringLiteral(".hidden"))));
        QVERIFY(!QFile::exists(recording(QStringLiteral("part-OLD.tmp"))));
        QVERIFY(QFile::exists(recording(QStringLiteral("rec-ORPHAN.opus"))));
        QVERIFY(!QFile::exists(recording(QStringLiteral("rec-SETTLED.opus"))));
        const QList<InteractionLog> logs = store->allLogs();
        QCOMPARE(logs.size(), 2);
        // Picked by id and not by position, as the order of the two depends on the time the
        // adopted line was given.
        const InteractionLog &adopted = logs.first().id == 1 ? logs.last() : logs.first();
        QCOMPARE(adopted.audioFilename, std::optional<QString>(QStringLiteral("rec-ORPHAN.opus")));
        QCOMPARE(adopted.status, std::optional<QString>(QStringLiteral("failed")));
        QCOMPARE(adopted.kind, InteractionKind::dictate);
    }
};

// Registers the class with the test runner. The .moc include after it is needed because a Q_OBJECT
// class defined in a .cpp file has no header through which its meta-object code would be built.
VELOR_TEST(LocalHistoryStoreTest)
#include "LocalHistoryStoreTest.moc"
