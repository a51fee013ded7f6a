// The two-way history sync pass against the fake backend (real HTTP on loopback) and the local
// history on a real database file.

#include "HistorySyncFixture.h"

#include "support/TestRegistry.h"

namespace {

constexpr double kMinute = 60'000;
constexpr double kHour = 3'600'000;

Json::Value record(const QString &id, double createdAt, const char *kind = "dictate", const char *output = "server text")
{
    return {{"kind", kind}, {"clientRequestId", id.toStdString()}, {"historyEntry", true},
            {"outputText", output}, {"createdAt", createdAt}};
}

Json::Value listing(const Json::Value &logs, std::optional<double> clearedAt = std::nullopt)
{
    Json::Value body = {{"logs", logs}};
    if (clearedAt)
        body["clearedAt"] = *clearedAt;
    return {{"json", body}};
}

const QString kListingLine = QStringLiteral("GET /me/interaction-logs?limit=500&kinds=dictate,ask,variants");

} // namespace

class HistorySyncPassTest : public QObject {
    Q_OBJECT

    HistorySyncFixture f;

    void sync() { TestHelpers::runTask(f.store().syncWithServer(), std::chrono::seconds(30)); }
    static void saveLedger(const HistorySyncLedger &ledger) { LocalHistoryStore::saveSyncLedger(ledger); }
    static HistorySyncLedger ledger() { return LocalHistoryStore::loadSyncLedger(); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void cleanupTestCase() { f.stop(); }
    void init() { f.begin(); }
    void cleanup() { f.end(); }

    // The push goes first (the clear with its time, then the deletions one by one), then the listing.
    void requestSequence()
    {
        HistorySyncLedger pending;
        pending.pendingClearAll = true;
        pending.clearedAtMs = 1'700'000'000'123.5; // halves go away from zero
        pending.pendingDeletes = {QStringLiteral("x"), QStringLiteral("y/1")};
        saveLedger(pending);
        sync();
        QCOMPARE(f.requestLines(), (QStringList{QStringLiteral("DELETE /me/interaction-logs?before=1700000000124"),
                                                QStringLiteral("DELETE /me/interaction-logs/x"),
                                                QStringLiteral("DELETE /me/interaction-logs/y/1"), kListingLine}));
        HistorySyncLedger after = pending;
        after.pendingClearAll = false;
        after.pendingDeletes.clear();
        after.protectBeforeMs = f.nowMs(); // set because it was absent
        QCOMPARE(ledger(), after);
        QCOMPARE(f.store().completedSyncs(), 1);
        QVERIFY(!f.store().isSyncing());
    }

    // A failed clear stops the push: the clear (sent with the current time, there being no mark)
    // and every deletion stay; the listing still comes.
    void failedClearStopsThePush()
    {
        HistorySyncLedger pending;
        pending.pendingClearAll = true;
        pending.pendingDeletes = {QStringLiteral("x")};
        pending.protectBeforeMs = 5;
        saveLedger(pending);
        f.backend().respond(QStringLiteral("DELETE"), QStringLiteral("/me/interaction-logs"), {{"status", 500}});
        sync();
        QCOMPARE(f.requestLines(),
                 (QStringList{QStringLiteral("DELETE /me/interaction-logs?before=%1").arg(qint64(f.nowMs())), kListingLine}));
        QCOMPARE(ledger(), pending);
    }

    void failedDeleteStaysPending()
    {
        HistorySyncLedger pending;
        pending.pendingDeletes = {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")};
        saveLedger(pending);
        f.backend().respond(QStringLiteral("DELETE"), QStringLiteral("/me/interaction-logs/y"), {{"status", 404}});
        sync();
        QCOMPARE(f.requestLines().size(), 4);
        QCOMPARE(ledger().pendingDeletes, QStringList{"y"});
    }

    // A listing that fails or does not decode changes nothing here.
    void badListingChangesNothing_data()
    {
        QTest::addColumn<Json::Value>("answer");
        QTest::newRow("status 500") << Json::Value({{"status", 500}});
        Json::Value broken = record(QStringLiteral("new"), 0);
        broken["historyEntry"] = "true";
        QTest::newRow("undecodable") << listing(Json::Value::array({broken}), 1.0);
    }
    void badListingChangesNothing()
    {
        QFETCH(Json::Value, answer);
        const double now = f.nowMs();
        f.add(QStringLiteral("kept"), now - 2 * kHour);
        HistorySyncLedger start;
        start.protectBeforeMs = now - 10 * kHour;
        saveLedger(start);
        f.backend().respond(QStringLiteral("GET"), QStringLiteral("/me/interaction-logs"), answer);
        sync();
        QCOMPARE(f.storedRequestIds(), QStringList{"kept"});
        QCOMPARE(ledger(), start);
        QCOMPARE(f.store().completedSyncs(), 0);
        QVERIFY(!f.store().isSyncing());
    }

    // A change of account (generation) while the push or the listing waits, or the switch turned
    // off while the listing waits, ends the pass before anything is written here.
    void interruptedPassWritesNothing_data()
    {
        QTest::addColumn<QString>("held"); // the route whose answer waits
        QTest::addColumn<bool>("switchOff");
        QTest::newRow("generation during the push") << QStringLiteral("DELETE /me/interaction-logs/x") << false;
        QTest::newRow("generation during the listing") << kListingLine << false;
        QTest::newRow("switch off during the listing") << kListingLine << true;
    }
    void interruptedPassWritesNothing()
    {
        QFETCH(QString, held);
        QFETCH(bool, switchOff);
        const double now = f.nowMs();
        f.add(QStringLiteral("missing"), now - 2 * kHour); // the listing lacks it
        HistorySyncLedger start;
        start.pendingDeletes = {QStringLiteral("x")};
        start.protectBeforeMs = now - 10 * kHour;
        saveLedger(start);
        const Json::Value logs = Json::Value::array({record(QStringLiteral("s1"), now - 5 * kHour), record(QStringLiteral("s2"), now - 1 * kMinute)});
        const bool duringPush = held.startsWith(QStringLiteral("DELETE"));
        if (duringPush)
            f.backend().respond(QStringLiteral("DELETE"), QStringLiteral("/me/interaction-logs/x"), {{"hold", "gate"}});
        Json::Value answer = listing(logs, now - 3 * kHour);
        if (!duringPush)
            answer["hold"] = "gate";
        f.backend().respond(QStringLiteral("GET"), QStringLiteral("/me/interaction-logs"), answer);

        QCoro::Task<> pass = f.store().syncWithServer();
        QVERIFY(f.waitForRequest(held));
        if (switchOff)
            f.setSwitch(false);
        else
            f.local().incrementSyncGeneration();
        f.backend().release(QStringLiteral("gate"));
        TestHelpers::runTask(std::move(pass), std::chrono::seconds(30));

        QCOMPARE(f.storedRequestIds(), QStringList{"missing"});
        HistorySyncLedger expected = start;
        if (!duringPush)
            expected.pendingDeletes.clear(); // the push was done before the listing waited
        QCOMPARE(ledger(), expected);
        QCOMPARE(f.store().completedSyncs(), 0);
        QVERIFY(!f.store().isSyncing());
        QCOMPARE(f.requestLines().contains(kListingLine), !duringPush);
    }

    // Reconciling: the server's clear, deletions made elsewhere, gap filling and the import with
    // the other device's label; the page shows the result.
    void reconcile()
    {
        const double now = f.nowMs();
        f.add(QStringLiteral("cleared"), now - 6 * kHour);
        f.add(QStringLiteral("deletedElsewhere"), now - 2 * kHour);
        f.add(QStringLiteral("listed"), now - 90 * kMinute);
        HistorySyncLedger start;
        start.protectBeforeMs = now - 10 * kHour;
        saveLedger(start);
        Json::Value phone = record(QStringLiteral("phone"), now - 30 * kMinute, "variants", "from the phone");
        phone["platform"] = "iOS";
        phone["deviceId"] = "phone-1";
        Json::Value own = record(QStringLiteral("own"), now - 20 * kMinute);
        own["deviceId"] = HistorySyncFixture::kDevice.toStdString();
        Json::Value listed = record(QStringLiteral("listed"), now - 90 * kMinute);
        listed["inputText"] = "the question";
        f.backend().respond(QStringLiteral("GET"), QStringLiteral("/me/interaction-logs"),
                            listing(Json::Value::array({record(QStringLiteral("oldest"), now - 5 * kHour), listed, phone, own}),
                                    now - 5.5 * kHour));
        f.store().reloadFirstPage(true);
        sync();

        QCOMPARE(f.storedRequestIds(), (QStringList{"listed", "oldest", "own", "phone"}));
        QCOMPARE(ledger().clearedAtMs, std::optional(now - 5.5 * kHour));
        QHash<QString, InteractionLog> byId;
        for (const InteractionLog &log : f.local().allLogs())
            byId.insert(*log.requestId, log);
        QCOMPARE(byId[QStringLiteral("phone")].kind, InteractionKind::ask);
        QCOMPARE(byId[QStringLiteral("phone")].sourceLabel, std::optional<QString>(QStringLiteral("来自 iPhone")));
        QVERIFY(byId[QStringLiteral("phone")].isSynced);
        QCOMPARE(byId[QStringLiteral("own")].sourceLabel, std::nullopt);
        QCOMPARE(byId[QStringLiteral("listed")].inputText, std::optional<QString>(QStringLiteral("the question")));
        // The page reloaded with what the pass left.
        QCOMPARE(f.store().logs().size(), 4);
        QCOMPARE(f.store().completedSyncs(), 1);
    }

    // An entry the device dictated (or could not make out) and the user then sent to the service
    // with the history's retry is the service's round from then on: when the server lists that
    // request, the next pass keeps one entry of it.
    void aRetriedDeviceEntryIsOneEntry()
    {
        const double now = f.nowMs();
        LocalHistoryStore::Round round;
        round.outputText = QStringLiteral("未识别到内容，请再说一次");
        round.createdAt = now - 10 * kMinute;
        round.status = QStringLiteral("failed");
        round.audioFilename = QStringLiteral("rec-DEVICE.wav");
        round.offlineLocale = QStringLiteral("en-US");
        f.local().appendLog(round);
        QVERIFY(QDir().mkpath(f.container() + QStringLiteral("/retry-audio")));
        {
            QFile recording(f.container() + QStringLiteral("/retry-audio/rec-DEVICE.wav"));
            QVERIFY(recording.open(QIODevice::WriteOnly));
            recording.write(QByteArray(44, '\0') + QByteArray(32000, '\1'));
        }
        f.backend().respond(QStringLiteral("POST"), QStringLiteral("/dictate"), {{"json", {{"text", "from the service"}, {"requestId", "retried"}}}});
        QVERIFY(TestHelpers::runTask(f.store().retry(f.local().allLogs().first()), std::chrono::seconds(30)));
        QCOMPARE(f.local().allLogs().first().offlineLocale, std::nullopt);

        f.backend().respond(QStringLiteral("GET"), QStringLiteral("/me/interaction-logs"),
                            listing(Json::Value::array({record(QStringLiteral("retried"), now - 9 * kMinute, "dictate", "from the service")})));
        sync();
        QCOMPARE(f.storedRequestIds(), QStringList{QStringLiteral("retried")});
        QCOMPARE(f.local().allLogs().first().outputText, std::optional<QString>(QStringLiteral("from the service")));
    }

    // Entries made while history sync was off may be missing on the server (their requests said
    // "X-Velor-History-Sync: off"): turning sync back on keeps them. An entry made after that and
    // missing on the server still goes.
    void entriesMadeWhileSyncWasOffSurvive()
    {
        f.setSwitch(false);
        (void)f.store(); // sees sync inactive
        const double start = f.nowMs();
        HistorySyncLedger signedIn;
        signedIn.protectBeforeMs = start - 10 * kHour;
        saveLedger(signedIn);
        f.add(QStringLiteral("off1"), start - 2 * kHour);
        f.add(QStringLiteral("off2"), start - 90 * kMinute);
        f.setSwitch(true);
        QCOMPARE(ledger().protectBeforeMs, std::optional(start));

        f.clock().advance(std::chrono::hours(3));
        f.add(QStringLiteral("on1"), start + 1 * kHour);
        f.backend().respond(QStringLiteral("GET"), QStringLiteral("/me/interaction-logs"),
                            listing(Json::Value::array({record(QStringLiteral("s1"), start - 3 * kHour),
                                                        record(QStringLiteral("s2"), start + 170 * kMinute)})));
        sync();
        QCOMPARE(f.storedRequestIds(), (QStringList{"off1", "off2", "s1", "s2"}));
    }

    // The account's history-sync feature coming back counts the same; a launch that has not yet
    // seen the account's features (signed out, say) moves nothing.
    void featureReturningMovesTheProtectMark()
    {
        HistorySyncLedger signedIn;
        signedIn.protectBeforeMs = 5;
        saveLedger(signedIn);
        f.setFeature(false);
        (void)f.store();
        f.clock().advance(std::chrono::minutes(1));
        f.setFeature(true);
        QCOMPARE(ledger().protectBeforeMs, std::optional(5.0)); // not told yet
        f.store().noteCloudSyncState();
        QCOMPARE(ledger().protectBeforeMs, std::optional(f.nowMs()));
        f.clock().advance(std::chrono::minutes(1));
        f.store().noteCloudSyncState(); // still active: stays
        QCOMPARE(ledger().protectBeforeMs, std::optional(f.nowMs() - 60'000));
    }

    // Nothing touches the network while cloud sync is inactive.
    void inactiveSyncSendsNothing()
    {
        f.setFeature(false);
        sync();
        TestHelpers::runTask(f.store().pushPendingDeletions());
        QVERIFY(f.requestLines().isEmpty());
        QCOMPARE(ledger(), HistorySyncLedger());
    }
};

VELOR_TEST(HistorySyncPassTest)
#include "HistorySyncPassTest.moc"
