/*
 * Checks a network probe that races two requests, and a plain reachability check, against a local
 * fake backend. The probe sends one request over an ephemeral session and runs a given operation
 * beside it: an answer on either side means no failure, while two failures or a passed deadline
 * give a failure kind. SharedSessionOperation plays the second side and records whether it was
 * stopped. The connectivity URL and the path status are set once for the suite, and init and
 * cleanup put a fresh preferences group around each test.
 */
#include "network/GoogleSignInRules.h"
#include "network/HTTPResponse.h"
#include "network/NetworkPathStatus.h"
#include "network/SharedURLSession.h"
#include "network/SyncVersions.h"
#include "network/VoiceNetworkCheck.h"

#include "app/AppConfiguration.h"
#include "core/BundleInfo.h"

#include "fakes/FakeTime.h"
#include "support/FakeBackend.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include "platform/preferences/Preferences.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QtTest>

using namespace std::chrono_literals;
using NetworkRetryPolicy::Failure;

namespace {

// What the backend client does in the real probe: send the request, report its failure.
struct SharedSessionOperation {
    QNetworkRequest request;
    // Shared because operator() copies it into the closure and from there into the cancel handler;
    // the test still reads the same flag through its own object.
    std::shared_ptr<bool> stopped = std::make_shared<bool>(false);

    VoiceNetworkCheck::ProbeOperation operator()() const
    {
        // The captures live in the closure, not in the coroutine frame. They are all read before
        // the co_await, so what runs after it needs only locals; a later use of a capture would
        // need the closure to be still alive.
        return [request = request, stopped = stopped](CancelToken token) -> QCoro::Task<std::optional<Failure>> {
            QNetworkReply *reply = SharedURLSession::shared().get(request);
            // Named so that the registration lasts until the coroutine ends; a temporary would be
            // destroyed before the co_await.
            const CancelRegistration abort = token.onCancel([stopped, reply = QPointer<QNetworkReply>(reply)] {
                *stopped = true;
                // The QPointer turns null when the reply is deleted, so a late cancel does not
                // touch it. Aborting finishes the reply, which lets the co_await return.
                if (reply)
                    reply->abort();
            });
            co_await reply;
            // A reply that reads as an HTTP response counts as getting through, so this stays
            // empty; otherwise the reply's error is classified.
            std::optional<Failure> failure;
            if (!HTTPResponse::from(*reply))
                failure = NetworkRetryPolicy::classify(*reply);
            // Comes after classify, which still reads the reply. The deletion is deferred because
            // the coroutine may have been resumed from the reply's own finished signal.
            reply->deleteLater();
            co_return failure;
        };
    }
};

// A port nothing listens on.
QUrl closedPortUrl()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    // Read before close(), since a closed server reports port 0. listen() was given no port, so
    // the system picked a free one.
    const quint16 port = server.serverPort();
    server.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1/health").arg(port));
}

} // namespace

class NetworkProbeTest : public QObject {
    Q_OBJECT

    FakeBackend m_backend;
    // Owns the group that Preferences is given as a raw pointer. init replaces it only after
    // cleanup has set that pointer to null.
    std::unique_ptr<Preferences> m_group;

    [[nodiscard]] QUrl url(const QString &path) const { return m_backend.baseUrl().resolved(QUrl(path)); }

    // Lets the event loop run (real time) until both sides reached the fake backend.
    void waitForRequests(int count)
    {
        QTRY_VERIFY_WITH_TIMEOUT(m_backend.requests().size() >= count, 10000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The configured connectivity check, read once per process: the fake backend.
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kConnectivityCheckURL),
                                  m_backend.baseUrl().resolved(QUrl(QStringLiteral("generate_204"))).toString());
        // The path monitor's verdict would turn refused connections into "offline"; this test is
        // about the race, so the path counts as up.
        (void)NetworkPathStatus::shared();
        // Lets a report the monitor has already queued arrive first, because the last report
        // decides the status.
        TestHelpers::processEvents();
        NetworkPathStatus::shared().report(NetworkPathStatus::Status::satisfied);
    }

    void init()
    {
        if (!m_backend.isRunning())
            QSKIP("the fake backend did not start (python3-aiohttp missing?)");
        // Tests compare the number of requests with exact values, so what an earlier test or data
        // row sent must not count.
        m_backend.reset();
        m_group = Preferences::inMemory();
        Preferences::setGroup(m_group.get());
        // Runs with the new group already in place; cleanup likewise resets before it takes the
        // group away.
        SyncVersions::reset();
    }

    void cleanup()
    {
        SyncVersions::reset();
        Preferences::setGroup(nullptr);
    }

    void cleanupTestCase() { BundleInfo::clearOverrides(); }

    // The ephemeral session gets through while the backend client hangs: no failure, the client's
    // side is stopped, and the data versions of the ephemeral response are recorded.
    void ephemeralSessionGetsThrough()
    {
        // Even a 503 proves that the server was reached, and its sync header is still recorded.
        // Routes are given with a leading slash here, while url() takes the path without one.
        m_backend.respond(QStringLiteral("GET"), QStringLiteral("/health"),
                          {{"status", 503}, {"headers", {{"X-Velor-Sync", "config=9"}}}});
        m_backend.respond(QStringLiteral("GET"), QStringLiteral("/hang"), {{"silence", true}});
        SharedSessionOperation operation{QNetworkRequest(url(QStringLiteral("hang")))};
        const auto result = TestHelpers::runTask(
            VoiceNetworkCheck::probe(QNetworkRequest(url(QStringLiteral("health"))), operation(), 5s));
        QCOMPARE(result, std::nullopt);
        QTRY_VERIFY(*operation.stopped);
        QVERIFY(SyncVersions::lastHeaderDate().has_value());
        QVERIFY(m_group->contains(QStringLiteral("velor.sync.pending")));
    }

    // The backend client gets through while the ephemeral request hangs.
    void backendClientGetsThrough()
    {
        // The roles of the previous test are swapped: the probe's own request hangs and the
        // operation gets the answer.
        m_backend.respond(QStringLiteral("GET"), QStringLiteral("/hang"), {{"silence", true}});
        m_backend.respond(QStringLiteral("GET"), QStringLiteral("/health"), {{"status", 200}});
        SharedSessionOperation operation{QNetworkRequest(url(QStringLiteral("health")))};
        const auto result = TestHelpers::runTask(
            VoiceNetworkCheck::probe(QNetworkRequest(url(QStringLiteral("hang"))), operation(), 5s));
        QCOMPARE(result, std::nullopt);
    }

    // Both fail: the ephemeral session's kind wins over the client's.
    void closedPortIsConnectFailed()
    {
        // Fails at once without any network, so the connectFailed expected below can only come
        // from the probe's own request.
        VoiceNetworkCheck::ProbeOperation operation = [](CancelToken) -> QCoro::Task<std::optional<Failure>> {
            co_return Failure::other;
        };
        const auto result = TestHelpers::runTask(VoiceNetworkCheck::probe(QNetworkRequest(closedPortUrl()), operation, 5s));
        QCOMPARE(result, std::optional(Failure::connectFailed));

        SharedSessionOperation client{QNetworkRequest(closedPortUrl())};
        QCOMPARE(TestHelpers::runTask(VoiceNetworkCheck::probe(QNetworkRequest(closedPortUrl()), client(), 5s)),
                 std::optional(Failure::connectFailed));
    }

    // Neither side answers: at the deadline both are stopped and the result is timedOut.
    void hangingEndpointTimesOut()
    {
        // Set up before the probe starts, so that its 5 s deadline runs on the fake clock.
        FakeTimeScope time;
        m_backend.respond(QStringLiteral("GET"), QStringLiteral("/hang"), {{"silence", true}});
        const QNetworkRequest request(url(QStringLiteral("hang")));
        SharedSessionOperation operation{request};
        QCoro::Task<std::optional<Failure>> probe = VoiceNetworkCheck::probe(request, operation(), 5s);
        // Both requests must be on their way before the clock moves, so that the deadline meets
        // two running requests.
        waitForRequests(2);
        // 4999 ms is one short of the 5 s limit and must leave the probe pending; the next 1 ms
        // reaches it exactly.
        time.advance(4999ms);
        TestHelpers::processEvents();
        QVERIFY(!probe.isReady());
        time.advance(1ms);
        QCOMPARE(TestHelpers::runTask(std::move(probe)), std::optional(Failure::timedOut));
        QTRY_VERIFY(*operation.stopped);
    }

    void reachability_data()
    {
        QTest::addColumn<QString>("route"); // "" = a closed port
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("reachable");
        QTest::newRow("204") << "/generate_204" << 204 << true;
        QTest::newRow("any status") << "/generate_204" << 503 << true;
        QTest::newRow("a redirect is an answer too") << "/generate_204" << 302 << true;
        QTest::newRow("nothing listens") << "" << 0 << false;
    }

    void reachability()
    {
        QFETCH(QString, route);
        QFETCH(int, status);
        QFETCH(bool, reachable);
        QUrl endpoint = closedPortUrl();
        if (!route.isEmpty()) {
            // mid(1) drops the leading slash: "/generate_204" becomes "generate_204", which url()
            // resolves against the backend's base URL.
            endpoint = url(route.mid(1));
            Json::Value response = {{"status", status}};
            if (status == 302)
                response["redirect"] = "https://portal.example/login";
            m_backend.respond(QStringLiteral("GET"), route, response);
        }
        QCOMPARE(TestHelpers::runTask(GoogleSignInRules::probeReachability(endpoint, 2s)), reachable);
        if (!route.isEmpty()) {
            const auto requests = m_backend.requests();
            // One request per probe: an answer such as 503 is taken as it is, without a retry.
            QCOMPARE(requests.size(), 1);
            QCOMPARE(requests[0].headers.value(QStringLiteral("cache-control")), QStringLiteral("no-cache"));
            QVERIFY(!requests[0].headers.contains(QStringLiteral("cookie")));
        }
    }

    // A hanging endpoint is unreachable once the time-out passes; a session can be handed in.
    void reachabilityTimesOutAndTakesASession()
    {
        FakeTimeScope time;
        m_backend.respond(QStringLiteral("GET"), QStringLiteral("/hang"), {{"silence", true}});
        QNetworkAccessManager session;
        QCoro::Task<bool> probe = GoogleSignInRules::probeReachability(url(QStringLiteral("hang")), 2s, &session);
        waitForRequests(1);
        // Same edge as above with a 2 s limit: 1999 ms is still pending, 2000 ms is unreachable.
        time.advance(1999ms);
        TestHelpers::processEvents();
        QVERIFY(!probe.isReady());
        time.advance(1ms);
        QCOMPARE(TestHelpers::runTask(std::move(probe)), false);
    }

    // Without an endpoint the configured connectivity check is asked.
    void reachabilityAsksTheConfiguredEndpoint()
    {
        m_backend.respond(QStringLiteral("GET"), QStringLiteral("/generate_204"), {{"status", 204}});
        // Checked before the probe runs, so that a lost override shows up here and not as a
        // puzzling probe result.
        QCOMPARE(connectivityCheckURL(), url(QStringLiteral("generate_204")));
        QVERIFY(TestHelpers::runTask(GoogleSignInRules::probeReachability()));
        QCOMPARE(m_backend.requests().size(), 1);
    }
};

VELOR_TEST(NetworkProbeTest)
#include "NetworkProbeTest.moc"
