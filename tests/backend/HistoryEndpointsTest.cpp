/*
 * Drives the history calls of BackendClient against a fake HTTP backend and checks both the
 * request sent and what the answer turns into. One fixture serves the whole class: it starts
 * before the first test, and its begin and end bracket each one. A test takes a client from the
 * fixture, sets answers on the backend where it needs them, runs the task to its end and then
 * reads the recorded requests. The usage report signals trouble with false, whereas the calls that
 * read or delete logs throw, so the two are checked in different ways.
 */
#include "backend/BackendClient.h"

#include "EndpointFixture.h"
#include "support/TestRegistry.h"

#include <QtTest>

#include <cmath>
#include <limits>

using BackendTestSupport::thrown;
using Kind = BackendError::Kind;

// The history endpoints against the fake backend.
class HistoryEndpointsTest : public QObject {
    Q_OBJECT

    EndpointFixture m_fixture;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.start()); }
    void cleanupTestCase() { m_fixture.stop(); }
    void init() { m_fixture.begin(); }
    void cleanup() { m_fixture.end(); }

    // The text goes out untrimmed, with the spaces around it, although a text of nothing but
    // whitespace counts as blank.
    void usageReport()
    {
        auto client = m_fixture.client();
        QVERIFY(TestHelpers::runTask(client->reportUsageType(QStringLiteral("REQ-1"), QStringLiteral("variants"), QStringLiteral(" 选中的 "))));
        const FakeBackend::Request request = m_fixture.only();
        QCOMPARE(request.method, QStringLiteral("POST"));
        QCOMPARE(request.path, QStringLiteral("/me/usage/log"));
        QCOMPARE(EndpointFixture::body(request), Json::Value({{"request_id", "REQ-1"}, {"kind", "variants"}, {"text", " 选中的 "}}));
        QCOMPARE(EndpointFixture::fields(request), EndpointFixture::authenticatedJSONFields());

        // Blank texts send nothing; anything but 200 is false; nothing throws.
        m_fixture.backend().reset();
        QVERIFY(!TestHelpers::runTask(client->reportUsageType(QStringLiteral("REQ-1"), QStringLiteral("x"), QStringLiteral(" \n"))));
        // The request id falls under the same rule as the text: two spaces are blank.
        QVERIFY(!TestHelpers::runTask(client->reportUsageType(QStringLiteral("  "), QStringLiteral("x"), QStringLiteral("t"))));
        QVERIFY(m_fixture.requests().isEmpty());
        // 201 is a success in HTTP terms but not for this call.
        m_fixture.backend().respond(QStringLiteral("POST"), QStringLiteral("/me/usage/log"), {{"status", 201}});
        QVERIFY(!TestHelpers::runTask(client->reportUsageType(QStringLiteral("R"), QStringLiteral("x"), QStringLiteral("t"))));
        // Being signed out gives false as well, where the log calls throw SignedOut.
        QVERIFY(!TestHelpers::runTask(m_fixture.signedOutClient()->reportUsageType(QStringLiteral("R"), QStringLiteral("x"), QStringLiteral("t"))));
    }

    void serverHistory()
    {
        auto client = m_fixture.client();
        // Each fetch below takes the next answer of the script, so the calls must keep its order:
        // a full answer, a null clearedAt, a log lacking createdAt, a 401.
        m_fixture.backend().script(QStringLiteral("GET"), QStringLiteral("/me/interaction-logs"),
                                   Json::Value::array({{{"json", {{"logs", {{{"kind", "ask"}, {"createdAt", 1700000000123}, {"inputText", "问"}}}},
                                                                  {"clearedAt", 1690000000000}}}},
                                                       {{"json", {{"logs", Json::Value::array()}, {"clearedAt", nullptr}}}},
                                                       {{"json", {{"logs", {{{"kind", "ask"}}}}}}},
                                                       {{"status", 401}}}));
        const BackendClient::InteractionLogs logs = TestHelpers::runTask(client->fetchInteractionLogs(500));
        QCOMPARE(logs.logs.size(), 1);
        QCOMPARE(logs.logs[0].inputText, std::optional<QString>(QStringLiteral("问")));
        QCOMPARE(logs.clearedAt, std::optional<double>(1690000000000.0));
        // Read before the further fetches, while there is still a single request to find.
        const FakeBackend::Request request = m_fixture.only();
        QCOMPARE(request.method, QStringLiteral("GET"));
        QCOMPARE(request.path, QStringLiteral("/me/interaction-logs"));
        QCOMPARE(request.query, QStringLiteral("limit=500&kinds=dictate,ask,variants"));
        QCOMPARE(EndpointFixture::fields(request), EndpointFixture::authenticatedFields());
        // A null clearedAt comes back as an empty optional, neither 0 nor an error.
        QVERIFY(!TestHelpers::runTask(client->fetchInteractionLogs(500)).clearedAt);
        QCOMPARE(thrown<BackendError>(client->fetchInteractionLogs(500))->kind(), Kind::network); // a log without createdAt
        QCOMPARE(thrown<BackendError>(client->fetchInteractionLogs(500))->kind(), Kind::unauthorized);
    }

    // Rows for clearTime: the time given as a double and the query it must turn into. The time is
    // rounded to a whole number and has to fit a signed 64-bit integer, which runs from -2^63 to
    // 2^63 - 1.
    void clearTime_data()
    {
        QTest::addColumn<double>("before");
        QTest::addColumn<QString>("query"); // empty: refused, nothing sent
        QTest::newRow("half rounds up") << 12.5 << "before=13";
        QTest::newRow("below half") << 12.4 << "before=12";
        QTest::newRow("negative half away from zero") << -12.5 << "before=-13";
        QTest::newRow("milliseconds") << 1712345678901.0 << "before=1712345678901";
        // Doubles just under 2^63 lie 1024 apart, so this is 9223372036854775808 - 1024, the last
        // one that still fits.
        QTest::newRow("largest below 2^63") << 9223372036854774784.0 << "before=9223372036854774784";
        // The next double no longer fits, while -2^63 in the row below is itself the smallest
        // 64-bit value and is accepted.
        QTest::newRow("2^63") << 9223372036854775808.0 << QString();
        QTest::newRow("-2^63") << -9223372036854775808.0 << "before=-9223372036854775808";
        QTest::newRow("NaN") << std::nan("") << QString();
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << QString();
    }
    void clearTime()
    {
        QFETCH(double, before);
        QFETCH(QString, query);
        auto client = m_fixture.client();
        if (query.isEmpty()) {
            // The client refuses the time before any request goes out, so the error carries the
            // client's own text and the backend has seen nothing.
            const auto error = thrown<BackendError>(client->clearInteractionLogs(before));
            QVERIFY(error);
            QCOMPARE(error->kind(), Kind::network);
            QCOMPARE(error->sourceText(), QStringLiteral("历史清空时间戳异常"));
            QVERIFY(m_fixture.requests().isEmpty());
            return;
        }
        TestHelpers::runTask(client->clearInteractionLogs(before));
        const FakeBackend::Request request = m_fixture.only();
        QCOMPARE(request.method, QStringLiteral("DELETE"));
        QCOMPARE(request.path, QStringLiteral("/me/interaction-logs"));
        QCOMPARE(request.query, query);
        QVERIFY(request.body.isEmpty());
    }

    // The list holds the parts of the path. The slash in the first part stays a separator, whereas
    // the id after it is percent-encoded: log/7?x becomes log%2F7%3Fx.
    void deletingOneEntry()
    {
        auto client = m_fixture.client();
        TestHelpers::runTask(client->deleteInteractionLogs({QStringLiteral("me/interaction-logs"), QStringLiteral("log/7?x")}, {}));
        const FakeBackend::Request request = m_fixture.only();
        QCOMPARE(request.rawPath, QStringLiteral("/me/interaction-logs/log%2F7%3Fx")); // one segment, no query
        QCOMPARE(EndpointFixture::fields(request), EndpointFixture::authenticatedFields());
        // Two dots as a segment would mean the parent path, turning the address of one entry into
        // that of /me, so the call has to fail.
        QCOMPARE(thrown<BackendError>(client->deleteInteractionLogs({QStringLiteral("me/interaction-logs"), QStringLiteral("..")}, {}))->kind(),
                 Kind::network);
        QCOMPARE(thrown<BackendError>(client->deleteInteractionLogs({}, {}))->sourceText(), QStringLiteral("历史接口地址异常"));
        // Only 200 is success.
        m_fixture.backend().respond(QStringLiteral("DELETE"), QStringLiteral("/me/interaction-logs/*"), {{"status", 204}});
        // The error's number is the HTTP status that was answered.
        QCOMPARE(thrown<BackendError>(client->deleteInteractionLogs({QStringLiteral("me/interaction-logs"), QStringLiteral("1")}, {}))->number(),
                 204);
        QVERIFY(thrown<EndpointFixture::SignedOut>(m_fixture.signedOutClient()->clearInteractionLogs(1)));
    }
};

VELOR_TEST(HistoryEndpointsTest)
#include "HistoryEndpointsTest.moc"
