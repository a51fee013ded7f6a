/*
 * Drives the statistics store through real requests to a scripted server and checks what it keeps,
 * publishes and drops. One server serves the whole class and is reset before each test, while the
 * keychain, preferences, client and store are built anew. The client and the store read the same
 * current session, so saving another token is how a test plays an account switch. Tests that
 * depend on timing hold a reply, start a task, wait until the request has arrived, change the
 * session or reset the store, and only then let the task finish.
 */
#include "window/StatsStore.h"

#include "account/SessionTokenError.h"
#include "account/SessionTokenStore.h"
#include "backend/BackendClient.h"
#include "network/SessionKeychain.h"
#include "network/SharedURLSession.h"
#include "network/SyncVersions.h"

#include "platform/preferences/Preferences.h"
#include "platform/time/Clock.h"

#include "fakes/FakeKeychain.h"
#include "support/FakeBackend.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QtTest>

#include <memory>

namespace {

const QString kGET = QStringLiteral("GET");
const QString kStatsPath = QStringLiteral("/me/stats");
const QString kQuotaPath = QStringLiteral("/me/quota");

// Builds a scripted reply that the server keeps back until `release` is called with the same gate
// name. Several replies may share one gate and are then let go together.
Json::Value held(const char *gate, Json::Value json)
{
    return {{"hold", gate}, {"json", std::move(json)}};
}

// Tests that need more fields copy this body and add to the copy, so it stays the same for the
// tests that follow.
const Json::Value kQuotaBody = {{"daily", {{"used", 10}, {"limit", 1000}}}, {"weekly", {{"used", 20}, {"limit", 5000}}},
                                {"unlimited", false}};

} // namespace

// The usage statistics store against the fake backend: one quota request per account for any
// number of callers, results dropped after an account switch, error texts, the reset.
class StatsStoreTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<FakeKeychainScope> m_keychain;
    std::unique_ptr<Preferences> m_standard;
    std::unique_ptr<StatsStore> m_store;

    // Replaces the current session with one that expires in an hour, well beyond the length of a
    // test. The store treats a different token as a different account.
    void signIn(const QString &token)
    {
        SessionKeychain::lockedSave({token, Clock::shared().nowSecondsSince1970() + 3600}, SessionTokenStore::current());
    }
    std::shared_ptr<BackendClient> m_client;

    // Address and token are handed over as callbacks, so the client can follow a later `signIn`
    // without being rebuilt. The client is also kept in `m_client`, which lets a test call it
    // directly and compare with what the store made of the same failure.
    std::unique_ptr<StatsStore> makeStore()
    {
        m_client = std::make_shared<BackendClient>([this] { return m_backend->baseUrl(); },
                                                      [] { return SessionTokenStore::current().validToken(); },
                                                      SharedURLSession::shared());
        return std::make_unique<StatsStore>(m_client, SessionTokenStore::current(), *m_standard);
    }
    // The text of the error `task` fails with.
    template<typename T>
    static QString failureText(QCoro::Task<T> task)
    {
        // `runTask` passes on the exception of the task, and `describeError` turns it into text. A
        // task that succeeds gives an empty string, so callers should compare the result with
        // something.
        try {
            TestHelpers::runTask(std::move(task));
        } catch (...) {
            return describeError(std::current_exception());
        }
        return {};
    }
    [[nodiscard]] int count(const QString &path) const
    {
        // Counts one path across the recorded requests, whereas `serverSaw` below goes by the
        // total over all paths.
        int n = 0;
        for (const auto &request : m_backend->requests())
            n += request.path == path ? 1 : 0;
        return n;
    }
    // Waits (bounded) until the server has received `n` requests in all.
    [[nodiscard]] bool serverSaw(int n) const
    {
        // The condition is "at least n", so an extra request cannot make the wait time out; exact
        // numbers are left to `count`. The total runs from the last backend reset, so a test must
        // include its own earlier requests.
        return QTest::qWaitFor([&] { return m_backend->requests().size() >= n; }, 20'000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_backend = std::make_unique<FakeBackend>();
        QVERIFY(m_backend->isRunning());
    }
    void cleanupTestCase() { m_backend.reset(); }
    void init()
    {
        m_backend->reset();
        // The fake keychain has to be in place before `signIn` writes a session, and the session
        // must exist before the store is made.
        m_keychain = std::make_unique<FakeKeychainScope>();
        m_standard = Preferences::inMemory();
        Preferences::setStandard(m_standard.get());
        // The sync versions are state outside this object, so without the reset one test could
        // hand its versions to the next.
        SyncVersions::reset();
        signIn(QStringLiteral("token-a"));
        m_store = makeStore();
    }
    void cleanup()
    {
        // Teardown runs against the order of `init`: the store goes before the client, preferences
        // and keychain it was built on. The standard preferences pointer is a raw one into
        // `m_standard`, so it is cleared before that object is destroyed.
        m_store.reset();
        m_client.reset();
        Preferences::setStandard(nullptr);
        m_standard.reset();
        m_keychain.reset();
    }

    void refreshesTogetherShareTheQuotaRequest()
    {
        // Both tasks are started before either is run to its end, so they overlap. Loading is
        // already true at this point, before the event loop has run.
        auto first = m_store->refresh();
        auto second = m_store->refresh();
        QVERIFY(m_store->isLoading());
        TestHelpers::runTask(std::move(first));
        TestHelpers::runTask(std::move(second));
        // Only the quota request is shared. Each refresh sends its own statistics request, which
        // gives two of those against one for the quota.
        QCOMPARE(count(kStatsPath), 2);
        QCOMPARE(count(kQuotaPath), 1);
        QVERIFY(!m_store->isLoading());
        QVERIFY(!m_store->errorMessage());
        QCOMPARE(m_store->stats()->dictateCount, 4);
        QCOMPARE(m_store->quota()->daily.limit, 1000);
        QCOMPARE(m_store->statsForView().value(QStringLiteral("dictateCount")).toLongLong(), 4);
    }

    void manyQuotaRefreshesSendOneRequest()
    {
        // The spy is attached before the first call so that no announcement is missed.
        QSignalSpy published(m_store.get(), &StatsStoring::quotaChanged);
        std::vector<QCoro::Task<bool>> calls;
        for (int i = 0; i < 8; ++i)
            calls.push_back(m_store->refreshQuota());
        for (auto &call : calls)
            QVERIFY(TestHelpers::runTask(std::move(call)));
        QCOMPARE(count(kQuotaPath), 1);
        // Sharing the request does not merge the results: each of the eight callers stores the
        // quota and announces it, hence eight signals for one request.
        QCOMPARE(published.count(), 8);
    }

    void anAccountSwitchDropsTheResults()
    {
        // Known values are set first, so the check below can tell "kept as they were" from
        // "overwritten by the late answer", whose figures differ.
        const UserStats before{1, 2, 3, 4, 5};
        m_store->setStats(before);
        m_backend->script(kGET, kStatsPath, Json::Value::array({held("answers", {{"totalDictateSeconds", 60},
                                                                                   {"totalCharsAllTime", 500},
                                                                                   {"secondsSavedAllTime", 30},
                                                                                   {"averageCharsPerMinute", 90},
                                                                                   {"dictateCount", 9}})}));
        m_backend->script(kGET, kQuotaPath, Json::Value::array({held("answers", kQuotaBody)}));
        auto refresh = m_store->refresh();
        // Both requests, statistics and quota, must have left under token-a before the session
        // changes. Switching earlier could send them for the new account and the test would show
        // nothing.
        QVERIFY(serverSaw(2));
        signIn(QStringLiteral("token-b"));
        m_backend->release(QStringLiteral("answers"));
        TestHelpers::runTask(std::move(refresh));
        QCOMPARE(m_store->stats(), std::optional(before));
        // Dropped results are no failure: the quota stays unset, no error text appears, and
        // loading still ends.
        QVERIFY(!m_store->quota());
        QVERIFY(!m_store->errorMessage());
        QVERIFY(!m_store->isLoading());

        // The quota alone: false, nothing stored.
        m_backend->script(kGET, kQuotaPath, Json::Value::array({held("quota", kQuotaBody)}));
        auto quota = m_store->refreshQuota();
        // Three in total: the two requests of the refresh above and this one.
        QVERIFY(serverSaw(3));
        signIn(QStringLiteral("token-c"));
        m_backend->release(QStringLiteral("quota"));
        QVERIFY(!TestHelpers::runTask(std::move(quota)));
        QVERIFY(!m_store->quota());
    }

    void errorTexts()
    {
        // Two failures with different texts: the quota refused for the day, the stats by a busy server.
        m_backend->respond(kGET, kStatsPath, {{"status", 500}});
        m_backend->respond(kGET, kQuotaPath, {{"status", 423}});
        // The expected texts are taken from the client itself rather than written out, so the test
        // holds when the wording changes.
        const QString statsText = failureText(m_client->fetchStats());
        const QString quotaText = failureText(m_client->fetchQuota());
        // If the two texts were equal, the check on which of them wins could not fail.
        QVERIFY(statsText != quotaText);

        // Both failing: the stats text wins; a failure keeps the values.
        const UserStats stats{1, 2, 3, 4, 5};
        m_store->setStats(stats);
        TestHelpers::runTask(m_store->refresh());
        QCOMPARE(m_store->errorMessage(), std::optional(statsText));
        QCOMPARE(m_store->stats(), std::optional(stats));

        // The quota alone failing after good stats.
        m_backend->reset();
        m_backend->respond(kGET, kQuotaPath, {{"status", 423}});
        TestHelpers::runTask(m_store->refresh());
        QCOMPARE(m_store->errorMessage(), std::optional(quotaText));
        QCOMPARE(m_store->stats()->dictateCount, 4);

        // refreshQuota() reports through its result only.
        m_store->setStats(stats);
        QVERIFY(!TestHelpers::runTask(m_store->refreshQuota()));
        QCOMPARE(m_store->errorMessage(), std::optional(quotaText));
    }

    void noSessionSendsNothing()
    {
        // With the session gone the refresh ends with the missing-session text before anything is
        // sent.
        SessionKeychain::lockedDelete(SessionTokenStore::current());
        TestHelpers::runTask(m_store->refresh());
        QCOMPARE(m_store->errorMessage(), std::optional(SessionTokenError::missing().message()));
        QVERIFY(m_backend->requests().isEmpty());
        QVERIFY(!m_store->latestUserDataRevs());
    }

    void resetAbortsTheQuotaRequest()
    {
        // A complete refresh first gives the store values for `reset` to clear, and accounts for
        // two of the three requests waited for below.
        TestHelpers::runTask(m_store->refresh());
        m_backend->script(kGET, kQuotaPath, Json::Value::array({held("never", kQuotaBody)}));
        auto first = m_store->refreshQuota();
        auto second = m_store->refreshQuota();
        // The shared quota request must have reached the server before the reset, so that it is
        // aborted in flight. Its gate is never released, so the tasks can end only through that
        // abort.
        QVERIFY(serverSaw(3));
        m_store->reset();
        QVERIFY(!m_store->stats());
        QVERIFY(!m_store->quota());
        QVERIFY(!m_store->errorMessage());
        // Both fail without the server ever answering.
        QVERIFY(!TestHelpers::runTask(std::move(first)));
        QVERIFY(!TestHelpers::runTask(std::move(second)));
        QVERIFY(!m_store->quota());
        // One quota request from the opening refresh and one shared by the two later calls; the
        // abort must not cause a retry.
        QCOMPARE(count(kQuotaPath), 2);
    }

    void revisionsBelongToTheirAccount()
    {
        Json::Value body = kQuotaBody;
        body["dataRevs"] = {{"settings", 5}};
        m_backend->respond(kGET, kQuotaPath, {{"json", body}});
        QVERIFY(TestHelpers::runTask(m_store->refreshQuota()));
        QCOMPARE(m_store->latestUserDataRevs(), std::optional(UserDataRevs{{{UserDataKind::settings, 5}}}));
        // No new request is made here. The revisions disappear because they are matched against
        // the account signed in at the time of the call, and with nobody signed in there is no
        // match either.
        signIn(QStringLiteral("token-b"));
        QVERIFY(!m_store->latestUserDataRevs());
        SessionKeychain::lockedDelete(SessionTokenStore::current());
        QVERIFY(!m_store->latestUserDataRevs());
    }

    void recordingLimit_data()
    {
        QTest::addColumn<bool>("askOrRefine");
        QTest::addColumn<int>("serverLimit"); // 0: the record has no limits
        QTest::addColumn<int>("cachedLimit"); // 0: no cache for this account
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<int>("source");
        // The server's 300 wins over the cached 120. Without it the cache gives 120, and without
        // either the fallback is 600 seconds.
        QTest::newRow("server") << false << 300 << 120 << qint64(300) << int(RecordingLimit::Source::server);
        QTest::newRow("cached") << false << 0 << 120 << qint64(120) << int(RecordingLimit::Source::cached);
        QTest::newRow("fallback") << false << 0 << 0 << qint64(600) << int(RecordingLimit::Source::fallback);
        // Ask or refine ignores the cached 120 and goes straight to its own, shorter fallback of
        // 60 seconds.
        QTest::newRow("ask fallback") << true << 0 << 120 << qint64(60) << int(RecordingLimit::Source::fallback);
    }
    void recordingLimit()
    {
        QFETCH(bool, askOrRefine);
        QFETCH(int, serverLimit);
        QFETCH(int, cachedLimit);
        QFETCH(qint64, seconds);
        QFETCH(int, source);
        // The key exists because `init` has signed in; the cache is stored under it, so it counts
        // for this account.
        const QString account = *m_store->currentAccountKey();
        if (cachedLimit)
            SettingsKeys::storeRecordingLimitCache({account, cachedLimit}, *m_standard);
        m_store = makeStore(); // the cache is read when the store is made
        // A limit from the server arrives with the quota, so the refresh must finish before the
        // limit is asked for. It also overwrites the cache: in the first row the stored 120
        // becomes 300.
        if (serverLimit) {
            Json::Value body = kQuotaBody;
            body["entitlements"] = {{"recordingMaxSeconds", serverLimit}};
            m_backend->respond(kGET, kQuotaPath, {{"json", body}});
            QVERIFY(TestHelpers::runTask(m_store->refreshQuota()));
            // Learned for the account.
            QCOMPARE(SettingsKeys::recordingLimitCache(*m_standard),
                     std::optional(SettingsKeys::RecordingLimitCache{account, serverLimit}));
        }
        const RecordingLimit limit = m_store->recordingLimit(askOrRefine);
        QCOMPARE(limit.seconds, seconds);
        QCOMPARE(int(limit.source), source);

        // The reset removes the saved cache as well as the limit in memory, so whichever source
        // the row used, the next question is answered by the fallback.
        m_store->reset();
        QVERIFY(!m_standard->contains(SettingsKeys::kRecordingLimitCacheKey));
        QCOMPARE(m_store->recordingLimit(false).source, RecordingLimit::Source::fallback);
    }
};

VELOR_TEST(StatsStoreTest)
#include "StatsStoreTest.moc"
