/*
 * Runs the backend client against a local fake server and checks health, remote configuration,
 * daily usage, statistics and quota. A test sets the server's answer, runs the client's coroutine
 * to its end, then compares the result, the recorded request and any state the client stored. The
 * fixture starts once for the class, and begin and end bracket each test. Failures surface
 * differently by call: health returns a failure kind, the configuration fetch and daily usage come
 * back empty, and statistics and quota throw.
 */
#include "backend/BackendClient.h"
#include "backend/BackendConfigClient.h"

#include "app/L10n.h"
#include "network/SessionKeychain.h"
#include "remoteconfig/RemoteConfigDataVersions.h"

#include "EndpointFixture.h"
#include "fakes/FakeTime.h"
#include "support/L10nScope.h"
#include "support/TestRegistry.h"

#include <QtTest>

using BackendTestSupport::thrown;
using Kind = BackendError::Kind;
using NetworkRetryPolicy::Failure;

namespace {

// A complete answer. stats() follows it with a body holding dictateCount alone, which the client
// must refuse.
const Json::Value kStats = {{"totalDictateSeconds", 60}, {"totalCharsAllTime", 500}, {"secondsSavedAllTime", 30},
                            {"averageCharsPerMinute", 90}, {"dictateCount", 4}};
// Has no dataRevs, so it serves as it stands for an answer without revisions and goes through
// withRevs for one with them.
const Json::Value kQuota = {{"daily", {{"used", 10}, {"limit", 1000}}}, {"weekly", {{"used", 20}, {"limit", 5000}}},
                            {"unlimited", false}};

// Takes the body by value, so adding the revisions leaves the shared kQuota constant unchanged.
Json::Value withRevs(Json::Value body)
{
    body["dataRevs"] = {{"phrases", 4}, {"souls", 2}};
    return body;
}

} // namespace

// Health, configuration and the usage reads against the fake backend.
class ServiceEndpointsTest : public QObject {
    Q_OBJECT

    EndpointFixture m_fixture;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.start()); }
    void cleanupTestCase() { m_fixture.stop(); }
    void init()
    {
        // The cached configuration is reached without an object and would outlive a test, so it is
        // cleared on both sides. Without that, the check for an empty cache after a dropped answer
        // could see what configuration() stored.
        m_fixture.begin();
        RemoteConfig::resetCacheForTesting();
    }
    void cleanup()
    {
        RemoteConfig::resetCacheForTesting();
        m_fixture.end();
    }

    // Any answer means reachable, a server error included; no answer gives the failure kind.
    void health()
    {
        auto client = m_fixture.client();
        // A 503 is chosen because it is a failure to the other calls, yet here it must still give
        // nullopt, meaning no failure.
        m_fixture.backend().respond(QStringLiteral("GET"), QStringLiteral("/health"), {{"status", 503}});
        TestHelpers::runTask(client->checkHealth());
        QCOMPARE(TestHelpers::runTask(client->checkHealth(false)), std::nullopt);
        QCOMPARE(TestHelpers::runTask(client->checkHealth(true)), std::nullopt);
        const auto requests = m_fixture.requests();
        QVERIFY(requests.size() >= 3); // the probe may send from both of its sessions
        for (const auto &request : requests) {
            QCOMPARE(request.path, QStringLiteral("/health"));
            QVERIFY2(!request.headers.contains(QStringLiteral("authorization")), "health carries no session");
        }

        // Built by hand because this client needs a base URL of its own: a port where nothing
        // listens, so the connection itself fails and no status ever arrives.
        auto unreachable = std::make_unique<BackendClient>(
            [] { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(EndpointFixture::closedPort())); },
            [] { return EndpointFixture::kToken; }, SharedURLSession::shared());
        TestHelpers::runTask(unreachable->checkHealth()); // ignored
        QCOMPARE(TestHelpers::runTask(unreachable->checkHealth(false)), std::optional<Failure>(Failure::connectFailed));
        QCOMPARE(TestHelpers::runTask(unreachable->checkHealth(true)), std::optional<Failure>(Failure::connectFailed));
    }

    void configuration()
    {
        // Fixes the app language, since both the x-velor-locale header and the stored
        // localizedLanguage are compared with "en" below.
        TestHelpers::L10nScope english(AppLanguage::english);
        auto client = m_fixture.client();
        // The body claims "ja" on purpose. If the client kept that value instead of the language
        // it asked for, the localizedLanguage check would fail.
        m_fixture.backend().respond(QStringLiteral("GET"), QStringLiteral("/config"),
                                    {{"json", {{"tips", {"按住说话"}}, {"localizedLanguage", "ja"}}}, {"headers", {{"X-Velor-Sync", "config=7"}}}});
        const auto stored = TestHelpers::runTask(client->fetchRemoteConfig());
        QVERIFY(stored);
        QCOMPARE(stored->localizedLanguage, std::optional<QString>(QStringLiteral("en"))); // the request's, not the body's
        // The fetch has a side effect: what it returns must also be what the cache now holds.
        QCOMPARE(RemoteConfig::cached(), stored);
        const FakeBackend::Request request = m_fixture.only();
        QCOMPARE(request.method, QStringLiteral("GET"));
        QCOMPARE(EndpointFixture::fields(request), QStringList({QStringLiteral("cache-control"), QStringLiteral("pragma"), QStringLiteral("x-velor-locale")}));
        QCOMPARE(request.headers.value(QStringLiteral("x-velor-locale")), QStringLiteral("en"));

        // A failed or unreadable answer is simply no configuration.
        m_fixture.backend().respond(QStringLiteral("GET"), QStringLiteral("/config"), {{"status", 500}});
        QVERIFY(!TestHelpers::runTask(client->fetchRemoteConfig()));
        m_fixture.backend().respond(QStringLiteral("GET"), QStringLiteral("/config"), {{"json", Json::Value::array()}});
        // An array is valid JSON with a good status, but not the object a configuration needs, so
        // it counts as unreadable.
        QVERIFY(!TestHelpers::runTask(client->fetchRemoteConfig()));
    }

    // A server without a configuration answers 404: the request says so in its own failure, which
    // the refresh takes as a normal state rather than a fault.
    void noConfigurationOnTheServer()
    {
        m_fixture.backend().respond(QStringLiteral("GET"), QStringLiteral("/config"), {{"status", 404}});
        auto client = m_fixture.client();
        BackendConfigClient config(client.get());
        QVERIFY_THROWS_EXCEPTION(RemoteConfigClient::NotServed, TestHelpers::runTask(config.requestConfig(QStringLiteral("en"))));
        m_fixture.backend().respond(QStringLiteral("GET"), QStringLiteral("/config"), {{"status", 500}});
        // Written out as try and catch because the type matters: a 500 must arrive as a
        // BackendError carrying its status, while NotServed is kept for the 404.
        try {
            TestHelpers::runTask(config.requestConfig(QStringLiteral("en")));
            QFAIL("a failed request gave an answer");
        } catch (const RemoteConfigClient::NotServed &) {
            QFAIL("a 500 was taken for a server without a configuration");
        } catch (const BackendError &error) {
            QCOMPARE(error.number(), 500);
        }
    }

    // The answer comes from a server other than the client's current one: dropped.
    void configurationFromAnotherServerIsDropped()
    {
        // Counts how often the client asks for its base URL. The first call yields the loopback
        // address and later ones the renamed host, which imitates a server change while the
        // request runs.
        int calls = 0;
        const QUrl loopback = m_fixture.backend().baseUrl();
        QUrl renamed = loopback;
        renamed.setHost(QStringLiteral("localhost"));
        auto client = std::make_unique<BackendClient>([&] { return calls++ == 0 ? loopback : renamed; },
                                                         [] { return EndpointFixture::kToken; }, SharedURLSession::shared());
        // Works through a raw pointer to the client, so it is declared after it and destroyed
        // before it.
        const auto config = std::make_shared<BackendConfigClient>(client.get());
        const RemoteConfigClient::Answer answer = TestHelpers::runTask(config->requestConfig(QStringLiteral("en")));
        // The answer keeps the key of the host it was sent to, from call 0. currentHostKey() asks
        // again and gets the renamed host, so the two keys differ.
        QCOMPARE(answer.hostKey, SyncVersions::hostKey(loopback));
        QCOMPARE(config->currentHostKey(), SyncVersions::hostKey(renamed));
        // Starts the sequence again. Without this the fetch would see the renamed host from its
        // first call on, the keys would agree and nothing would be dropped.
        calls = 0;
        QVERIFY(!TestHelpers::runTask(fetchRemoteConfig(config)));
        QVERIFY(!RemoteConfig::cached());
    }

    void dailyUsage()
    {
        auto client = m_fixture.client();
        // No answer is set here, so the single day comes from the fake server's own reply.
        const auto days = TestHelpers::runTask(client->fetchDailyUsage(182));
        QVERIFY(days);
        QCOMPARE(days->size(), 1);
        const FakeBackend::Request request = m_fixture.only();
        QCOMPARE(request.path, QStringLiteral("/me/usage/daily"));
        QCOMPARE(request.query, QStringLiteral("days=182"));
        QCOMPARE(EndpointFixture::fields(request),
                 EndpointFixture::authenticatedFields({QStringLiteral("x-tz-offset"), QStringLiteral("x-velor-client")}));
        // Every failure is no data.
        m_fixture.backend().script(QStringLiteral("GET"), QStringLiteral("/me/usage/daily"),
                                   Json::Value::array({{{"status", 401}}, {{"json", {{"days", {{{"date", "2024-05-01"}}}}}}}}));
        // The script hands out its answers in order: first the 401, then a day that has a date but
        // no other field. Both end as nullopt.
        QCOMPARE(TestHelpers::runTask(client->fetchDailyUsage(366)), std::nullopt);
        QCOMPARE(TestHelpers::runTask(client->fetchDailyUsage(366)), std::nullopt);
        // A missing session is also no data here, whereas fetchStats() lets SignedOut through to
        // the caller.
        QCOMPARE(TestHelpers::runTask(m_fixture.signedOutClient()->fetchDailyUsage(7)), std::nullopt);
    }

    void stats()
    {
        auto client = m_fixture.client();
        // Two answers for two fetches. The request checks stand between them, while one request is
        // on record.
        m_fixture.backend().script(QStringLiteral("GET"), QStringLiteral("/me/stats"),
                                   Json::Value::array({{{"json", kStats}}, {{"json", {{"dictateCount", 4}}}}}));
        QCOMPARE(TestHelpers::runTask(client->fetchStats()).dictateCount, 4);
        QCOMPARE(m_fixture.only().method, QStringLiteral("GET"));
        QCOMPARE(m_fixture.only().path, QStringLiteral("/me/stats"));
        QCOMPARE(EndpointFixture::fields(m_fixture.only()), EndpointFixture::authenticatedFields());
        // The second body does have dictateCount, but the other four fields of kStats are absent.
        // A partial answer is an error, not a set of zeros.
        QCOMPARE(thrown<BackendError>(client->fetchStats())->kind(), Kind::network);
        QVERIFY(thrown<EndpointFixture::SignedOut>(m_fixture.signedOutClient()->fetchStats()));
    }

    void quotaForAnUnchangedAccount()
    {
        // Puts the clock under the test's control, so the stored check time can be compared
        // exactly.
        FakeTimeScope time;
        auto client = m_fixture.client();
        TestHelpers::NotificationRecorder seen(UserDataRevs::seenNotification);
        // Three answers, used in order by the three fetches below: with revisions, without them,
        // and an array that is no quota at all.
        m_fixture.backend().script(QStringLiteral("GET"), QStringLiteral("/me/quota"),
                                   Json::Value::array({{{"json", withRevs(kQuota)}}, {{"json", kQuota}}, {{"json", Json::Value::array()}}}));
        const QuotaSnapshot snapshot = TestHelpers::runTask(client->fetchQuota());
        QCOMPARE(snapshot.daily.limit, 1000);
        QCOMPARE(client->latestUserDataRevs(),
                 std::optional<UserDataRevs>(UserDataRevs{{{UserDataKind::phrases, 4}, {UserDataKind::souls, 2}}}));
        QCOMPARE(client->latestUserDataRevsAccount(), std::optional<QString>(SessionKeychain::accountKey(EndpointFixture::kToken)));
        QCOMPARE(m_fixture.standard().doubleValue(QStringLiteral("velor.mac.userDataSync.usedCheckedAt")),
                 std::optional<double>(time.clock.nowSecondsSince1970()));
        // The notification is counted after the event loop has run, so one that was queued is
        // included.
        TestHelpers::processEvents();
        QCOMPARE(seen.count(), 1);
        QCOMPARE(m_fixture.only().path, QStringLiteral("/me/quota"));
        QCOMPARE(EndpointFixture::fields(m_fixture.only()),
                 EndpointFixture::authenticatedFields({QStringLiteral("x-tz-offset"), QStringLiteral("x-velor-client")}));

        // No revisions in the answer: none for this account.
        (void)TestHelpers::runTask(client->fetchQuota());
        QCOMPARE(client->latestUserDataRevs(), std::nullopt);
        // The array cannot be read as a quota, so this fetch throws, unlike the one before it,
        // which merely lacked revisions.
        QCOMPARE(thrown<BackendError>(client->fetchQuota())->kind(), Kind::network);
    }

    // Signed out or switched while the request ran: the record, and nothing else.
    void quotaAfterAnAccountSwitch()
    {
        // Reads 0 and 1 of the token give token-a, and read 2 onwards gives token-b. The test
        // therefore depends on how often fetchQuota() reads the token: with just two reads the
        // switch would go unnoticed and the revisions would be stored.
        int calls = 0;
        auto client = m_fixture.client([&calls] { return calls++ < 2 ? QStringLiteral("token-a") : QStringLiteral("token-b"); });
        TestHelpers::NotificationRecorder seen(UserDataRevs::seenNotification);
        m_fixture.backend().respond(QStringLiteral("GET"), QStringLiteral("/me/quota"), {{"json", withRevs(kQuota)}});
        // The caller still gets the quota. The switch suppresses the stored revisions, their
        // account, the check time and the notification.
        QCOMPARE(TestHelpers::runTask(client->fetchQuota()).weekly.used, 20);
        QCOMPARE(client->latestUserDataRevs(), std::nullopt);
        QCOMPARE(client->latestUserDataRevsAccount(), std::nullopt);
        QVERIFY(!m_fixture.standard().doubleValue(QStringLiteral("velor.mac.userDataSync.usedCheckedAt")));
        // Gives a queued notification the chance to arrive. Without this, a count of 0 would prove
        // nothing.
        TestHelpers::processEvents();
        QCOMPARE(seen.count(), 0);
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the generated moc source has to be included after
// it.
VELOR_TEST(ServiceEndpointsTest)
#include "ServiceEndpointsTest.moc"
