// The history page model on a fake clock: paging, reloads on history changes, daily usage, and
// retries (the dictation seen by the fake backend, also for an entry the device had failed on).

#include "HistorySyncFixture.h"

#include "audio/HistoryRecording.h"
#include "audio/UploadStream.h"
#include "context/SessionContextData.h"
#include "support/TestHelpers.h"

#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

constexpr double kDay = 86'400'000;

class FakeContextData final : public SessionContextData {
public:
    SharedContextSnapshot snapshot(bool knowledgeRetrieval) override
    {
        knowledgeAsked = knowledgeRetrieval;
        SharedContextSnapshot snapshot;
        snapshot.dictionaryEntries = {QStringLiteral("Velor"), QStringLiteral("Lumaro")};
        snapshot.activeSoul = {QStringLiteral("be brief"), QStringLiteral("replace"), QStringLiteral("soul-1")};
        return snapshot;
    }
    std::optional<QString> snippetBody(const QString &) override { return std::nullopt; }
    std::optional<QString> localContainerPath() override { return std::nullopt; }
    bool hasEnabledKnowledge(const std::optional<QString> &) override { return false; }
    void scheduleLearnedTermsRefresh() override {}
    void removeDictionaryTerm(const QString &) override {}
    std::optional<bool> knowledgeAsked;
};

QList<qint64> ids(const QList<InteractionLog> &logs)
{
    QList<qint64> list;
    for (const InteractionLog &log : logs)
        list.append(log.id);
    return list;
}

} // namespace

class HistoryStoreTest : public QObject {
    Q_OBJECT

    HistorySyncFixture f;
    FakeContextData m_context;

    // `count` entries, one a minute back from now, the newest first in id order.
    void fill(int count)
    {
        QList<InteractionLog> logs;
        for (int i = 1; i <= count; ++i) {
            InteractionLog log;
            log.id = i;
            log.createdAt = f.nowMs() - i * 60'000.0;
            log.outputText = QStringLiteral("entry %1").arg(i);
            logs.append(log);
        }
        f.local().persist(logs);
    }
    // Runs the event loop until the page model reloaded after a change of the history.
    bool changeAndWaitForReload(const std::function<void()> &change)
    {
        QSignalSpy reloaded(&f.store(), &HistoryStore::logsChanged);
        change();
        return QTest::qWaitFor([&] { return reloaded.count() > 0; }, 10000);
    }
    // A failed entry with a recording of `bytes` under `name` in the recordings folder.
    InteractionLog failedWithRecording(const QString &name, const QByteArray &bytes, std::optional<QString> offlineLocale = std::nullopt)
    {
        QDir().mkpath(f.container() + QStringLiteral("/retry-audio"));
        QFile file(f.container() + QStringLiteral("/retry-audio/") + name);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write the recording");
        file.close();
        LocalHistoryStore::Round round;
        round.outputText = QStringLiteral("网络异常");
        round.createdAt = f.nowMs();
        round.status = QStringLiteral("failed");
        round.audioFilename = name;
        round.offlineLocale = std::move(offlineLocale);
        f.local().appendLog(round);
        return f.local().allLogs().first();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void cleanupTestCase() { f.stop(); }
    void init()
    {
        f.begin();
        f.contextData = &m_context;
        m_context.knowledgeAsked.reset();
    }
    void cleanup() { f.end(); }

    // A change of the history reloads as many entries as are loaded, at least 50.
    void reloadKeepsTheLoadedCount()
    {
        fill(130);
        HistoryStore &store = f.store();
        store.reloadFirstPage(true);
        QCOMPARE(store.logs().size(), 50);
        store.loadMoreIfNeeded(store.logs().last());
        store.loadMoreIfNeeded(store.logs().last());
        QCOMPARE(store.logs().size(), 130);
        QVERIFY(!store.hasMore());
        fill(120); // persist() alone posts nothing
        store.reset();
        store.reloadFirstPage(true);
        store.loadMoreIfNeeded(store.logs().last());
        store.loadMoreIfNeeded(store.logs().last());
        QCOMPARE(store.logs().size(), 120);
        QVERIFY(changeAndWaitForReload([&] { f.add(QStringLiteral("new"), f.nowMs()); }));
        QCOMPARE(store.logs().size(), 120);
        QVERIFY(store.hasMore());

        fill(10);
        store.reloadFirstPage(true);
        QCOMPARE(store.logs().size(), 10);
        fill(70);
        QVERIFY(changeAndWaitForReload([&] { f.add(QStringLiteral("new"), f.nowMs()); }));
        QCOMPARE(store.logs().size(), 50);
    }

    // The next page only after the last loaded entry, never twice the same entry; nothing after reset().
    void loadMore()
    {
        fill(60);
        HistoryStore &store = f.store();
        store.reloadFirstPage(true);
        store.loadMoreIfNeeded(store.logs().first());
        QCOMPARE(store.logs().size(), 50);
        store.loadMoreIfNeeded(std::nullopt);
        QCOMPARE(store.logs().size(), 50);
        // Entry 10 (loaded) moves behind the cursor, so the next page holds it again.
        QList<InteractionLog> moved = f.local().allLogs();
        for (InteractionLog &log : moved) {
            if (log.id == 10)
                log.createdAt = f.nowMs() - 1000 * 60'000.0;
        }
        f.local().persist(moved);
        store.loadMoreIfNeeded(store.logs().last());
        QCOMPARE(store.logs().size(), 60);
        const QList<qint64> loaded = ids(store.logs());
        QCOMPARE(QSet<qint64>(loaded.begin(), loaded.end()).size(), 60);
        QCOMPARE(loaded.count(10), 1); // the page held it again, last

        store.reset();
        QVERIFY(!store.hasMore());
        QVERIFY(store.logs().isEmpty());
        store.loadMoreIfNeeded(std::nullopt);
        QVERIFY(store.logs().isEmpty());
    }

    // Counted locally: words of the primary text of every entry that did not fail, per local day;
    // from the database, or from the history held in memory (on a worker).
    void localDailyBuckets_data()
    {
        QTest::addColumn<bool>("loaded");
        QTest::newRow("read from the database") << false;
        QTest::newRow("held in memory") << true;
    }
    void localDailyBuckets()
    {
        QFETCH(bool, loaded);
        const double now = f.nowMs();
        f.add(QStringLiteral("a"), now, InteractionKind::dictate, QStringLiteral("hello world"));
        f.add(QStringLiteral("b"), now - kDay, InteractionKind::ask, QStringLiteral("你好"));
        LocalHistoryStore::Round failed;
        failed.outputText = QStringLiteral("失败了很久");
        failed.createdAt = now;
        failed.status = QStringLiteral("failed");
        f.local().appendLog(failed);
        if (!loaded)
            f.startAgain();
        QCOMPARE(f.local().isLoaded(), loaded);
        HistoryStore &store = f.store();
        QSignalSpy counted(&store, &HistoryStore::localCountFinished);
        store.reloadFirstPage(true);
        // Read from the database once the writer opened it (a page before that reads nothing, and
        // the opening's change counts again).
        const QDate today = QDateTime::fromMSecsSinceEpoch(qint64(now)).date();
        QList<HistoryDailyBucket> today0;
        QVERIFY(QTest::qWaitFor(
            [&] {
                today0 = store.dailyBuckets(0);
                return counted.count() > 0 && !store.isCountingLocally() && today0 == QList<HistoryDailyBucket>{{today, 2}};
            },
            10000));
        QCOMPARE(today0, (QList<HistoryDailyBucket>{{today, 2}}));
        QCOMPARE(store.dailyBuckets(3), (QList<HistoryDailyBucket>{{today.addDays(-2), 0}, {today.addDays(-1), 2}, {today, 2}}));

        // A reset cancels a count under way: only the count started after it publishes.
        const qsizetype before = counted.count();
        store.reloadFirstPage(true);
        store.reset();
        QVERIFY(!store.isCountingLocally());
        store.reloadFirstPage(true);
        QVERIFY(QTest::qWaitFor([&] { return counted.count() > before; }, 10000));
        QCOMPARE(counted.count(), before + 1);
    }

    // The server's days as they are (a date that does not read is left out); while they are
    // there, no local count runs.
    void serverDailyBuckets()
    {
        f.backend().respond(QStringLiteral("GET"), QStringLiteral("/me/usage/daily"),
                            {{"json", {{"days", {{{"date", "2025-03-02"}, {"total", 3}},
                                                 {{"date", "02/03/2025"}, {"total", 4}},
                                                 {{"date", "2025-03-01"}, {"total", 5}}}}}}});
        HistoryStore &store = f.store();
        TestHelpers::runTask(store.refresh(), std::chrono::seconds(30));
        QVERIFY(f.requestLines().contains(QStringLiteral("GET /me/usage/daily?days=366")));
        QCOMPARE(store.dailyBuckets(0), (QList<HistoryDailyBucket>{{QDate(2025, 3, 2), 3}, {QDate(2025, 3, 1), 5}}));
        store.reloadFirstPage(true);
        QVERIFY(!store.isCountingLocally());
    }

    // A refresh replaced by a reset stores no daily usage.
    void supersededRefreshKeepsNoUsage()
    {
        f.backend().respond(QStringLiteral("GET"), QStringLiteral("/me/usage/daily"),
                            {{"hold", "usage"}, {"json", {{"days", {{{"date", "2025-03-02"}, {"total", 3}}}}}}});
        HistoryStore &store = f.store();
        QCoro::Task<> refresh = store.refresh();
        QVERIFY(f.waitForRequest(QStringLiteral("GET /me/usage/daily")));
        store.reset();
        f.backend().release(QStringLiteral("usage"));
        TestHelpers::runTask(std::move(refresh), std::chrono::seconds(30));
        QCOMPARE(store.serverDaily(), std::nullopt);
    }

    void recordingDuration_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<std::optional<qint64>>("duration");
        QTest::newRow("64,000-byte WAV") << QStringLiteral("a.wav") << QByteArray(64000, 'x') << std::optional<qint64>(2000);
        QTest::newRow("20 bytes") << QStringLiteral("b.wav") << QByteArray(20, 'x') << std::optional<qint64>();
        QTest::newRow("malformed Opus stream") << QStringLiteral("c.opus") << QByteArray(64000, '\xff') << std::optional<qint64>();
    }
    void recordingDuration()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(std::optional<qint64>, duration);
        const QString path = f.container() + QLatin1Char('/') + name;
        QDir().mkpath(f.container());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        QCOMPARE(HistoryStore::recordingDurationMs(path), duration);
    }

    // A stored Opus stream lasts 60 ms a packet.
    void opusDuration()
    {
        std::vector<std::int16_t> samples(16000 * 2, 0); // two seconds
        const QString wav = f.container() + QStringLiteral("/two.wav");
        QDir().mkpath(f.container());
        QFile file(wav);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(HistoryRecording::wavData(samples, 16000));
        file.close();
        const std::optional<QByteArray> stream = UploadStream::opusData(wav);
        QVERIFY(stream && !stream->isEmpty());
        const QString opus = f.container() + QStringLiteral("/two.opus");
        QFile out(opus);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(*stream);
        out.close();
        const qint64 packets = qint64(HistoryRecording::opusPackets(*stream).size());
        QVERIFY(packets >= 30);
        QCOMPARE(HistoryStore::recordingDurationMs(opus), std::optional(packets * 60));
    }

    // A failed dictation goes to the server again with its dictionary and persona; the entry
    // takes the new text and request id. A second retry of it meanwhile is refused at once.
    void retryOnTheServer()
    {
        const InteractionLog entry = failedWithRecording(QStringLiteral("rec-1.wav"), QByteArray(64000, 'x'));
        f.backend().respond(QStringLiteral("POST"), QStringLiteral("/dictate"),
                            {{"hold", "dictate"}, {"json", {{"text", "重新识别的文字"}, {"requestId", "R-NEW"}}}});
        HistoryStore &store = f.store();
        QCoro::Task<bool> first = store.retry(entry);
        QVERIFY(store.retryingIds().contains(entry.id));
        QVERIFY(!TestHelpers::runTask(store.retry(entry)));
        QVERIFY(f.waitForRequest(QStringLiteral("POST /dictate")));
        f.backend().release(QStringLiteral("dictate"));
        QVERIFY(TestHelpers::runTask(std::move(first), std::chrono::seconds(30)));
        QVERIFY(store.retryingIds().isEmpty());

        const FakeBackend::Request request = f.backend().requests().last();
        QCOMPARE(request.part(QStringLiteral("duration_ms"))->content, QByteArray("2000"));
        const Json::Value context = Json::parseOrThrow(request.part(QStringLiteral("context"))->content);
        QCOMPARE(context["dictionary"], Json::Value({"Velor", "Lumaro"}));
        QCOMPARE(context["customPrompt"], Json::Value("be brief"));
        QCOMPARE(context["soulId"], Json::Value("soul-1"));
        QCOMPARE(m_context.knowledgeAsked, std::optional(false));
        const InteractionLog updated = f.local().allLogs().first();
        QCOMPARE(updated.outputText, std::optional<QString>(QStringLiteral("重新识别的文字")));
        QCOMPARE(updated.requestId, std::optional<QString>(QStringLiteral("R-NEW")));
        QCOMPARE(updated.status, std::optional<QString>(QStringLiteral("ok")));
    }

    // Without a recording nothing is tried; a refused dictation leaves the entry failed.
    void retryFailures()
    {
        HistoryStore &store = f.store();
        QSignalSpy retrying(&store, &HistoryStore::retryingIdsChanged);
        InteractionLog none;
        none.id = 99;
        none.audioFilename = QStringLiteral("missing.wav");
        QVERIFY(!TestHelpers::runTask(store.retry(none)));
        QCOMPARE(retrying.count(), 0);

        const InteractionLog entry = failedWithRecording(QStringLiteral("rec-2.wav"), QByteArray(20, 'x'));
        f.backend().respond(QStringLiteral("POST"), QStringLiteral("/dictate"), {{"status", 400}, {"json", {{"error", "bad"}}}});
        QVERIFY(!TestHelpers::runTask(store.retry(entry), std::chrono::seconds(30)));
        QVERIFY(!f.backend().requests().last().part(QStringLiteral("duration_ms")));
        QVERIFY(store.retryingIds().isEmpty());
        QCOMPARE(retrying.count(), 2);
        QCOMPARE(f.local().allLogs().first().status, std::optional<QString>(QStringLiteral("failed")));
    }

    // An entry the device could not transcribe (offline) goes to the service like any other:
    // its text and request id come from there.
    void retryOfTheDevicesEntryGoesToTheService()
    {
        const InteractionLog entry = failedWithRecording(QStringLiteral("rec-3.wav"), QByteArray(64000, 'x'), QStringLiteral("en-US"));
        f.backend().respond(QStringLiteral("POST"), QStringLiteral("/dictate"), {{"json", {{"text", "hello again"}, {"requestId", "R-3"}}}});
        QVERIFY(TestHelpers::runTask(f.store().retry(entry), std::chrono::seconds(30)));
        const QList<FakeBackend::Request> sent = f.backend().requests(QStringLiteral("POST"), QStringLiteral("/dictate"));
        QCOMPARE(sent.size(), 1);
        QVERIFY(sent.first().part(QStringLiteral("audio")));
        const InteractionLog updated = f.local().allLogs().first();
        QCOMPARE(updated.outputText, std::optional<QString>(QStringLiteral("hello again")));
        QCOMPARE(updated.requestId, std::optional<QString>(QStringLiteral("R-3")));
        QCOMPARE(updated.status, std::optional<QString>(QStringLiteral("ok")));
    }

    void primaryText_data()
    {
        QTest::addColumn<std::optional<QString>>("output");
        QTest::addColumn<std::optional<QString>>("input");
        QTest::addColumn<QString>("primary");
        QTest::newRow("output") << std::optional<QString>(QStringLiteral(" out \n")) << std::optional<QString>(QStringLiteral("in")) << "out";
        QTest::newRow("blank output") << std::optional<QString>(QStringLiteral(" \n ")) << std::optional<QString>(QStringLiteral("  word ")) << "word";
        QTest::newRow("neither") << std::optional<QString>() << std::optional<QString>() << "";
    }
    void primaryText()
    {
        QFETCH(std::optional<QString>, output);
        QFETCH(std::optional<QString>, input);
        QFETCH(QString, primary);
        InteractionLog log;
        log.outputText = output;
        log.inputText = input;
        QCOMPARE(log.primaryText(), primary);
    }
};

VELOR_TEST(HistoryStoreTest)
#include "HistoryStoreTest.moc"
