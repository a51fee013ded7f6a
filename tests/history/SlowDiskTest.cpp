// History on a disk whose every sync is slow, as the GUI thread lives it. Each sync of the
// process (SQLite's commits, the recordings' copies, the preferences' file) is made 100 ms slow
// (SyncWatch), or left as it is, through the steps that reach the disk: a first start with no
// database, whose first dictation is pressed while the database is being made (the start's first
// read: the page and the sync pass), a later round, a save of a change the user made (a delete),
// and a preference change. Meanwhile the GUI thread's event loop beats every 2 ms (a timer). A
// slow sync the GUI thread sat out from its start to its end, no beat within it, is a wait of the
// GUI thread for the disk, its own or the writer's: none may be. The rounds keep their audio whole
// and their text. The longest stall of each step is told, slow and fast (the timed comparison is
// bench/'s).

#include "RoundCaptures.h"

#include "history/HistoryStore.h"
#include "history/LocalHistoryStore.h"

#include "core/Async.h"
#include "support/EventLoopBeats.h"
#include "support/HistoryReading.h"
#include "support/SyncWatch.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include "platform/preferences/Preferences.h"

#include <QtTest>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

using namespace RoundCaptures;

namespace {

constexpr std::chrono::milliseconds kSlowSync(100);
// A sync that took this long is a slowed one.
constexpr qint64 kSlowNs = 60'000'000;

} // namespace

class SlowDiskTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHelpers::TemporaryHome> m_home;
    std::unique_ptr<Preferences> m_preferences;
    std::unique_ptr<SyncWatch::Slowdown> m_slowed;
    QString m_container;
    QString m_captures;
    EventLoopBeats m_beats;
    std::optional<SyncWatch::Scope> m_watch;

    QString database() const { return m_container + QLatin1Char('/') + LocalHistoryStore::kDatabaseFilename; }

    void beginStep()
    {
        (void)m_watch->take();
        m_beats.start();
    }
    // The step's slow syncs the GUI thread sat out; its longest stall told.
    QStringList endStep(const char *step)
    {
        m_beats.stop();
        const QList<SyncWatch::Sync> syncs = m_watch->take();
        const auto slow = std::count_if(syncs.begin(), syncs.end(), [](const SyncWatch::Sync &sync) { return sync.endNs - sync.startNs >= kSlowNs; });
        qInfo("%s: %s syncs, %d of them slow, longest GUI-thread stall %.1f ms", step, m_slowed ? "slow" : "fast", int(slow),
              m_beats.longestStallMs());
        return m_beats.satOut(syncs, kSlowNs);
    }

    // A dictation through the store as the session makes it: begun at the key-up, its text
    // pasted (the outcome in the line's place), ended; done once its line and recording are
    // kept. The kept recording's length, or none when the round did not end as it should.
    std::optional<qint64> dictate(LocalHistoryStore &store, const QString &text)
    {
        const QString path = capture(m_captures, 2.0);
        if (path.isEmpty())
            return std::nullopt;
        const LocalHistoryStoring::RoundStart start
            = TestHelpers::runTask(store.beginRound(InteractionKind::dictate, path), std::chrono::seconds(60));
        LocalHistoryStoring::Round round;
        round.outputText = text;
        round.status = QStringLiteral("ok");
        round.createdAt = double(QDateTime::currentMSecsSinceEpoch());
        round.recording = path;
        store.appendLog(round);
        // The store lets the capture go once the outcome is in the database; when it is done with
        // it already, the session removes it.
        if (!store.endRound(path))
            QFile::remove(path);
        if (!start.stored || !QTest::qWaitFor([&] { return !QFile::exists(path); }, TestHelpers::kSettleTimeoutMs))
            return std::nullopt;
        return keptMs(m_container + QStringLiteral("/retry-audio/rec-") + uuidOf(path) + QStringLiteral(".opus"));
    }

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<TestHelpers::TemporaryHome>();
        QDir().mkpath(m_home->filePath(QStringLiteral("preferences")));
        m_preferences = Preferences::openFile(m_home->filePath(QStringLiteral("preferences/ai.velor.mac.json")));
        Preferences::setStandard(m_preferences.get());
        m_container = m_home->filePath(QStringLiteral("container"));
        m_captures = m_home->filePath(QStringLiteral("run"));
        m_watch.emplace();
    }
    void cleanup()
    {
        m_watch.reset();
        m_slowed.reset();
        Preferences::setStandard(nullptr);
        m_preferences.reset();
        m_home.reset();
    }

    void theGuiThreadNeverWaitsForTheDisk_data()
    {
        QTest::addColumn<bool>("slow");
        QTest::addRow("syncs as the disk makes them") << false;
        QTest::addRow("every sync 100 ms slow") << true;
    }
    void theGuiThreadNeverWaitsForTheDisk()
    {
        QFETCH(bool, slow);
        if (slow)
            m_slowed = std::make_unique<SyncWatch::Slowdown>(kSlowSync);
        QVERIFY(!QFile::exists(database()));
        auto store = std::make_unique<LocalHistoryStore>([this] { return std::optional(m_container); });
        HistoryStoreServices services;
        services.local = store.get();
        HistoryStore page(services);

        // A first start: the page shows and the sync pass reads the history, which makes the
        // database; the first dictation comes while it is being made.
        beginStep();
        page.reloadFirstPage(true);
        QCoro::Task<> read = store->read();
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(database()); }, TestHelpers::kSettleTimeoutMs));
        const std::optional<qint64> first = dictate(*store, QStringLiteral("第一句"));
        TestHelpers::runTask(std::move(read), std::chrono::seconds(60));
        QStringList satOut = endStep("a first start and its first dictation");
        QVERIFY2(satOut.isEmpty(), qPrintable(satOut.join(QStringLiteral(", "))));
        QVERIFY(first && std::abs(*first - 2000) <= 120);
        QCOMPARE(store->allLogs().size(), 1);
        QCOMPARE(store->allLogs().first().outputText, std::optional(QStringLiteral("第一句")));
        QCOMPARE(store->allLogs().first().status, std::optional(QStringLiteral("ok")));

        beginStep();
        const std::optional<qint64> later = dictate(*store, QStringLiteral("第二句"));
        satOut = endStep("a later round");
        QVERIFY2(satOut.isEmpty(), qPrintable(satOut.join(QStringLiteral(", "))));
        QVERIFY(later && std::abs(*later - 2000) <= 120);

        // The user deletes the first line on the page: the whole list is saved.
        beginStep();
        store->removeLog(store->allLogs().last().id);
        QVERIFY(!HistoryReading::unpersisted(*store));
        satOut = endStep("a save");
        QVERIFY2(satOut.isEmpty(), qPrintable(satOut.join(QStringLiteral(", "))));
        QCOMPARE(store->allLogs().size(), 1);

        beginStep();
        store->setRetention(HistoryRetentionPeriod::days30);
        QVERIFY(QTest::qWaitFor(
            [&] {
                QFile file(m_preferences->filePath());
                return file.open(QIODevice::ReadOnly) && file.readAll().contains("days30");
            },
            TestHelpers::kSettleTimeoutMs));
        satOut = endStep("a preference change");
        QVERIFY2(satOut.isEmpty(), qPrintable(satOut.join(QStringLiteral(", "))));

        store->waitForWrites();
    }
};

VELOR_TEST(SlowDiskTest)
#include "SlowDiskTest.moc"
