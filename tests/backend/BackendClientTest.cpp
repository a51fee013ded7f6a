/*
 * Runs BackendClient against a fake server on loopback and checks both ends: what the server
 * recorded and what the caller got back or had thrown at it. A typical test stubs a route, builds
 * a request through the client, runs the returned task to its end and then compares. Transport
 * trouble is expected as a TransportError from perform() and as a BackendError from fetch() and
 * fetchChecked(). The server is started once for the class, while the fixture's begin() and end()
 * enclose each test and row. The history sync provider outlives a test function, so cleanup()
 * clears it.
 */
#include "backend/BackendClient.h"
#include "backend/PathSegment.h"
#include "backend/TransportError.h"

#include "account/SessionTokenError.h"
#include "account/SessionTokenStore.h"
#include "core/BundleInfo.h"
#include "network/CommonHeaders.h"
#include "network/DeviceIdentity.h"
#include "network/SessionKeychain.h"
#include "network/SharedURLSession.h"
#include "network/SyncVersions.h"
#include "network/UserStats.h"

#include "BackendTestSupport.h"
#include "EndpointFixture.h"
#include "fakes/FakeTime.h"
#include "support/FakeBackend.h"
#include "support/L10nScope.h"
#include "support/TestKeyring.h"
#include "support/TestRegistry.h"

#include <QtTest>

#include <ctime>
#include <functional>

using BackendTestSupport::describe;
using BackendTestSupport::thrown;
using NetworkRetryPolicy::Failure;

namespace {

using Build = std::function<URLRequest(BackendClient &)>;
using Headers = QMap<QString, QString>;

} // namespace

// The unnamed namespace is closed before these declarations and reopened after them because the
// macro has to stand at global scope. Names from the unnamed namespace, such as Build, are still
// visible here.
Q_DECLARE_METATYPE(Build)
Q_DECLARE_METATYPE(Json::Value)
Q_DECLARE_METATYPE(Failure)

namespace {

// Leaves only the headers the client itself set. The map is copied first, so the recorded request
// stays complete for later checks.
Headers ownHeaders(const FakeBackend::Request &request)
{
    Headers headers = request.headers;
    for (const QString &field : EndpointFixture::transportFields())
        headers.remove(field);
    return headers;
}

// The five values differ, so a decoder that mixed up two fields would give a wrong dictateCount.
// Tests that expect fetch() to succeed need a complete answer like this one, because a missing key
// makes decoding fail.
const Json::Value kStats = {{"totalDictateSeconds", 1}, {"totalCharsAllTime", 2}, {"secondsSavedAllTime", 3},
                            {"averageCharsPerMinute", 4}, {"dictateCount", 5}};

// Sets the process's time zone for its lifetime.
class TimeZoneScope {
public:
    // Both members are read before the variable is overwritten. The flag is needed besides the
    // value, because qgetenv() returns an empty array both for a variable that is unset and for
    // one that is set to nothing.
    explicit TimeZoneScope(const QByteArray &zone) : m_previous(qgetenv("TZ")), m_hadPrevious(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        // The C library keeps the zone it has already worked out; tzset() makes it read TZ again.
        tzset();
    }
    ~TimeZoneScope()
    {
        // Restoring an absent variable as an empty one would not be the same: without TZ the
        // system's own zone applies, while an empty TZ is commonly read as UTC.
        if (m_hadPrevious)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_previous;
    bool m_hadPrevious;
};

} // namespace

// The client's request path against the fake backend over loopback: building, headers, perform
// with its hooks and its redirects, the status check, decoding and the failures of the transport.
class BackendClientTest : public QObject {
    Q_OBJECT

    EndpointFixture m_fixture;

    // By default the token is a constant, so most tests need no keyring. A test can pass its own
    // reader instead, for example one that throws.
    std::unique_ptr<BackendClient> makeClient(std::function<QString()> token = [] { return EndpointFixture::kToken; })
    {
        return m_fixture.client(std::move(token));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.start()); }
    void cleanupTestCase() { m_fixture.stop(); }
    void init() { m_fixture.begin(); }
    void cleanup()
    {
        // The provider is a function installed for the whole process. Without this, the row that
        // turns history sync off would add its header to the requests of later tests.
        installHistorySyncProvider({});
        m_fixture.end();
    }

    void headerSetPerKindOfRequest_data()
    {
        QTest::addColumn<Build>("build");
        QTest::addColumn<bool>("historySync");
        QTest::addColumn<QStringList>("fields");
        const QStringList common = {QStringLiteral("authorization"), QStringLiteral("x-velor-device"),
                                    QStringLiteral("x-velor-device-name"), QStringLiteral("x-velor-locale")};
        const QStringList usage = common + QStringList{QStringLiteral("x-tz-offset"), QStringLiteral("x-velor-client")};
        QTest::newRow("authenticated") << Build([](BackendClient &c) { return c.authorizedRequest(QStringLiteral("me/stats")); })
                                       << true << common;
        // Only the off state is announced: with history sync on, the row above expects no such
        // field at all.
        QTest::newRow("authenticated, history sync off")
            << Build([](BackendClient &c) { return c.authorizedRequest(QStringLiteral("me/stats")); }) << false
            << common + QStringList{QStringLiteral("x-velor-history-sync")};
        QTest::newRow("authenticated with a JSON body") << Build([](BackendClient &c) {
            URLRequest request = c.authorizedRequest(QStringLiteral("me/stats"), "POST");
            BackendClient::setJSONBody(request, Json::Value{{"a", 1}});
            return request;
        }) << true << common + QStringList{QStringLiteral("content-type")};
        // makeRequest() adds no token and no device fields, so a request made before sign-in does
        // not identify the user or the device. The locale and the content type appear only because
        // the two setters are called. The health row below, with neither, sends none of the
        // client's own fields.
        QTest::newRow("sign-in with a JSON body") << Build([](BackendClient &c) {
            URLRequest request = c.makeRequest(QStringLiteral("auth/email/start"), "POST");
            BackendClient::setLocaleHeader(request);
            BackendClient::setJSONBody(request, Json::Value{{"email", "a@b.c"}});
            return request;
        }) << true << QStringList{QStringLiteral("content-type"), QStringLiteral("x-velor-locale")};
        QTest::newRow("configuration") << Build([](BackendClient &c) {
            URLRequest request = c.makeRequest(QStringLiteral("config"));
            BackendClient::setLocaleHeader(request);
            return request;
        }) << true << QStringList{QStringLiteral("x-velor-locale")};
        QTest::newRow("health") << Build([](BackendClient &c) { return c.makeRequest(QStringLiteral("health")); }) << true
                                << QStringList();
        QTest::newRow("usage") << Build([](BackendClient &c) {
            URLRequest request = c.authorizedRequest(QStringLiteral("me/quota"));
            BackendClient::setUsageHeaders(request);
            return request;
        }) << true << usage;
    }

    // Exactly these fields reach the server (besides those the network layer adds), with their values.
    void headerSetPerKindOfRequest()
    {
        QFETCH(Build, build);
        QFETCH(bool, historySync);
        QFETCH(QStringList, fields);
        TestHelpers::L10nScope english(AppLanguage::english);
        // Installed before the request is built. The value is captured by copy because the
        // provider stays in place until cleanup(), after this function's locals are gone.
        installHistorySyncProvider([historySync] { return historySync; });
        // Rows differ in path and in method, so a wildcard is stubbed for both methods and each
        // row finds an answer.
        for (const QByteArray method : {"GET", "POST"})
            m_fixture.backend().respond(QString::fromLatin1(method), QStringLiteral("/*"), {{"json", kStats}});
        auto client = makeClient();

        (void)TestHelpers::runTask(client->fetchChecked(build(*client)));
        const Headers headers = ownHeaders(m_fixture.only());
        // The keys of a QMap come out sorted, so sorting the expected list is enough to compare
        // the two. Comparing whole lists catches a header too many as well as one too few.
        QStringList sent = headers.keys();
        QStringList expected = fields;
        expected.sort();
        QCOMPARE(sent, expected);

        const DeviceIdentity &identity = deviceIdentity();
        // One table serves all rows: it lists a value for each field a row may expect, and the
        // loop below runs over the headers that were received. An unknown field would be compared
        // with an empty string and fail.
        const Headers values = {
            {QStringLiteral("authorization"), QStringLiteral("Bearer test-token")},
            {QStringLiteral("x-velor-device"), identity.deviceId},
            {QStringLiteral("x-velor-device-name"), QString::fromLatin1(deviceNameHeaderValue(identity.deviceName))},
            {QStringLiteral("x-velor-history-sync"), QStringLiteral("off")},
            {QStringLiteral("x-velor-locale"), QStringLiteral("en")},
            {QStringLiteral("content-type"), QStringLiteral("application/json")},
            {QStringLiteral("x-tz-offset"), BackendClient::timeZoneOffsetHeaderValue()},
            {QStringLiteral("x-velor-client"),
             BackendClient::clientHeaderValue(BundleInfo::shortVersion(), BundleInfo::buildVersion())},
        };
        for (auto it = headers.begin(); it != headers.end(); ++it)
            QCOMPARE(it.value(), values.value(it.key()));
    }

    void timeZoneOffsetHeader_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("expected");
        // On the fake clock's 1 January 2026: winter in the north.
        QTest::newRow("UTC") << QByteArray("UTC") << QStringLiteral("Z");
        // A negative offset that is not a whole hour. In summer the same zone is at -02:30, so the
        // expected text holds only for a winter date.
        QTest::newRow("St. John's") << QByteArray("America/St_Johns") << QStringLiteral("-03:30");
        QTest::newRow("Kathmandu") << QByteArray("Asia/Kathmandu") << QStringLiteral("+05:45");
        QTest::newRow("Tokyo") << QByteArray("Asia/Tokyo") << QStringLiteral("+09:00");
    }

    void timeZoneOffsetHeader()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, expected);
        // Two things must be fixed before setUsageHeaders() works out the offset: the date,
        // because daylight saving changes it, and the zone. Both scopes are therefore opened
        // before the request is built, and the result does not depend on the day or the machine
        // the test runs on.
        FakeTimeScope time;
        TimeZoneScope timeZone(zone);
        m_fixture.backend().respond(QStringLiteral("GET"), QStringLiteral("/me/usage/daily"), {{"json", Json::Value::array()}});
        auto client = makeClient();
        URLRequest request = client->authorizedRequest(QStringLiteral("me/usage/daily"), "GET", {{QStringLiteral("days"), QStringLiteral("7")}});
        BackendClient::setUsageHeaders(request);
        (void)TestHelpers::runTask(client->fetchChecked(request));
        QCOMPARE(m_fixture.only().headers.value(QStringLiteral("x-tz-offset")), expected);
        QCOMPARE(m_fixture.only().query, QStringLiteral("days=7"));
    }

    void headerValueForms()
    {
        // Offsets are seconds east of UTC. -12600 is 3 hours of 3600 and 30 minutes of 60 with a
        // minus sign, giving -03:30; 20700 is 18000 plus 2700, giving +05:45. Zero is written as Z
        // and not as +00:00.
        QCOMPARE(BackendClient::timeZoneOffsetHeaderValue(0), QStringLiteral("Z"));
        QCOMPARE(BackendClient::timeZoneOffsetHeaderValue(-12600), QStringLiteral("-03:30"));
        QCOMPARE(BackendClient::timeZoneOffsetHeaderValue(20700), QStringLiteral("+05:45"));
        // The sign has to come from the whole offset. Here the hour part is 0, and a sign taken
        // from the hours alone would turn one minute west into one minute east.
        QCOMPARE(BackendClient::timeZoneOffsetHeaderValue(-60), QStringLiteral("-00:01"));
        QCOMPARE(BackendClient::timeZoneOffsetHeaderValue(50400), QStringLiteral("+14:00"));
        // A version or build that is not known becomes a question mark, each on its own, so the
        // form of the value stays the same.
        QCOMPARE(BackendClient::clientHeaderValue(std::nullopt, std::nullopt), QStringLiteral("mac/?(?)"));
        QCOMPARE(BackendClient::clientHeaderValue(QStringLiteral("1.4.2"), QStringLiteral("301")), QStringLiteral("mac/1.4.2(301)"));
        QCOMPARE(BackendClient::clientHeaderValue(QStringLiteral("1.4.2"), std::nullopt), QStringLiteral("mac/1.4.2(?)"));
    }

    void pathsAndIdentifiers_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("rawPath"); // as it reaches the server; empty: refused
        QTest::newRow("plain") << QStringLiteral("abc-123_x.y~z") << QStringLiteral("/me/memories/abc-123_x.y~z");
        QTest::newRow("slash stays in its segment") << QStringLiteral("a/b") << QStringLiteral("/me/memories/a%2Fb");
        // Dots next to escaped slashes do no climbing: the whole identifier is one segment, so
        // nothing is left for the server to resolve as a parent folder.
        QTest::newRow("climbing out") << QStringLiteral("../../admin") << QStringLiteral("/me/memories/..%2F..%2Fadmin");
        QTest::newRow("query and fragment characters") << QStringLiteral("a?b#c&d") << QStringLiteral("/me/memories/a%3Fb%23c%26d");
        // The percent sign is escaped too. Otherwise the %2F that is part of the identifier would
        // reach the server as an encoded slash, and two different identifiers would share one
        // path.
        QTest::newRow("space and percent") << QStringLiteral("a b%2F") << QStringLiteral("/me/memories/a%20b%252F");
        // Escaping works on UTF-8 bytes: two characters of three bytes each give six escapes.
        QTest::newRow("Chinese") << QStringLiteral("灵魂") << QStringLiteral("/me/memories/%E7%81%B5%E9%AD%82");
        // Percent-encoding leaves dots as they are, so these two would stand in the path as the
        // special segments for the same and the parent folder. An empty identifier would address
        // the whole collection. All three are refused instead of escaped.
        QTest::newRow("dot") << QStringLiteral(".") << QString();
        QTest::newRow("dot dot") << QStringLiteral("..") << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void pathsAndIdentifiers()
    {
        QFETCH(QString, identifier);
        QFETCH(QString, rawPath);
        auto client = makeClient();
        if (rawPath.isEmpty()) {
            // The two functions report a refusal differently: encodedPathSegment() returns no
            // value, pathSegment() throws. Both must agree on what is refused.
            QVERIFY(!encodedPathSegment(identifier));
            // Building the request fails, so nothing can be sent.
            try {
                (void)pathSegment(identifier);
                QFAIL("the identifier was accepted");
            } catch (const BackendError &error) {
                QVERIFY2(error == BackendError::network(QStringLiteral("请求地址无效")), qPrintable(describe(error)));
            }
            return;
        }
        m_fixture.backend().respond(QStringLiteral("DELETE"), QStringLiteral("/me/memories/*"), {{"json", Json::Value::object()}});
        (void)TestHelpers::runTask(client->fetchChecked(
            client->makeRequest(QStringLiteral("me/memories/") + pathSegment(identifier), "DELETE")));
        // The raw path is compared because a decoded one could not tell a%2Fb from a/b.
        QCOMPARE(m_fixture.only().rawPath, rawPath);
    }

    // The session token goes only over TLS, or to this machine.
    void baseURLMustBeSecure_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("expected"); // empty: refused
        // The base's own path is kept, so v1 stays in front of me/stats. It makes no difference
        // whether the base ends in a slash: the rows below have one with and one without, and both
        // get exactly one slash before the path.
        QTest::newRow("https") << QStringLiteral("https://api.example.com/v1") << QStringLiteral("https://api.example.com/v1/me/stats");
        QTest::newRow("http on loopback") << QStringLiteral("http://127.0.0.1:8080/") << QStringLiteral("http://127.0.0.1:8080/me/stats");
        QTest::newRow("http localhost") << QStringLiteral("http://localhost:8080") << QStringLiteral("http://localhost:8080/me/stats");
        QTest::newRow("http elsewhere") << QStringLiteral("http://api.example.com/") << QString();
        QTest::newRow("another scheme") << QStringLiteral("ftp://api.example.com/") << QString();
        QTest::newRow("no URL") << QString() << QString();
    }

    void baseURLMustBeSecure()
    {
        QFETCH(QString, base);
        QFETCH(QString, expected);
        // The client is built directly, without the fixture, since each row needs its own base
        // URL. Requests are only built here and never sent, so no server has to answer at these
        // addresses.
        BackendClient client([base] { return QUrl(base); }, [] { return QStringLiteral("t"); }, SharedURLSession::shared());
        if (expected.isEmpty()) {
            try {
                (void)client.authorizedRequest(QStringLiteral("me/stats"));
                QFAIL("an insecure base URL was used");
            } catch (const BackendError &error) {
                QCOMPARE(error.sourceText(), QStringLiteral("服务器地址无效"));
            }
            return;
        }
        const URLRequest request = client.authorizedRequest(QStringLiteral("me/stats"));
        QCOMPARE(request.url().toString(), expected);
        // These are the defaults when neither method nor time-out is given; the interval is in
        // seconds.
        QCOMPARE(request.timeoutInterval, 60.0);
        QCOMPARE(request.httpMethod, QByteArray("GET"));
    }

    // The token reader's own error reaches the caller, and nothing is sent.
    void tokenReaderErrorPassesUnchanged()
    {
        auto client = makeClient([]() -> QString { throw SessionTokenError::missing(); });
        QVERIFY_THROWS_EXCEPTION(SessionTokenError, (void)client->authorizedRequest(QStringLiteral("me/stats")));
        // reauthorized() asks the token reader again for a request that already carries a token,
        // so the reader's error has to come out there as well.
        URLRequest authenticated = client->makeRequest(QStringLiteral("me/stats"));
        BackendClient::authorize(authenticated, QStringLiteral("old"));
        QVERIFY_THROWS_EXCEPTION(SessionTokenError, (void)client->reauthorized(authenticated));
        // A request without a token needs none.
        QCOMPARE(client->reauthorized(client->makeRequest(QStringLiteral("health"))).value("Authorization"),
                 std::optional<QByteArray>());
        // The reader of this client throws whenever it is called, so the health request above also
        // proves that it was not asked for a request without a token.
        QVERIFY(m_fixture.backend().requests().isEmpty());
    }

    void successIsExactly200_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("success");
        QTest::addColumn<bool>("anySuccess"); // with Success::any2xx
        // The first flag is for the default check, which accepts 200 alone. The second is for
        // any2xx, whose upper edge is covered by 299 and by 304, which neither accepts.
        QTest::newRow("200") << 200 << true << true;
        QTest::newRow("201") << 201 << false << true;
        QTest::newRow("204") << 204 << false << true;
        QTest::newRow("299") << 299 << false << true;
        QTest::newRow("304") << 304 << false << false;
        QTest::newRow("404") << 404 << false << false;
    }

    void successIsExactly200()
    {
        QFETCH(int, status);
        QFETCH(bool, success);
        QFETCH(bool, anySuccess);
        m_fixture.backend().respond(QStringLiteral("GET"), QStringLiteral("/me/stats"), {{"status", status}, {"json", kStats}});
        auto client = makeClient();
        const auto error = thrown<BackendError>(client->fetch<UserStats>(client->authorizedRequest(QStringLiteral("me/stats")), &UserStats::decode));
        QCOMPARE(!error.has_value(), success);
        if (error) {
            // Even a 201 with a body that would decode ends as an error that carries its status
            // number, since the status is judged first.
            QCOMPARE(error->kind(), BackendError::Kind::other);
            QCOMPARE(error->number(), status);
        }
        // fetchChecked() is given no decoder, so this outcome depends on the status alone. The
        // same stub answers this second request.
        const auto writeError = thrown<BackendError>(client->fetchChecked(
            client->authorizedRequest(QStringLiteral("me/stats")), BackendClient::Success::any2xx));
        QCOMPARE(!writeError.has_value(), anySuccess);
    }

    void decodingIsStrict_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message"); // what the log says of the decoder's failure; empty: decodes
        // A key the decoder does not know is no error, so the server may add fields.
        QTest::newRow("complete") << QByteArray(R"({"totalDictateSeconds":1,"totalCharsAllTime":2,"secondsSavedAllTime":3,"averageCharsPerMinute":4,"dictateCount":5,"extra":[]})")
                                  << QString();
        QTest::newRow("missing key") << QByteArray(R"({"totalDictateSeconds":1})") << QStringLiteral("totalCharsAllTime");
        // Strictness extends to types: the text "1" is not converted to a number, and the log
        // names the key at fault.
        QTest::newRow("mistyped value") << QByteArray(R"({"totalDictateSeconds":"1","totalCharsAllTime":2,"secondsSavedAllTime":3,"averageCharsPerMinute":4,"dictateCount":5})")
                                        << QStringLiteral("totalDictateSeconds");
        QTest::newRow("not JSON") << QByteArray("<html>ok</html>") << QStringLiteral("dataCorrupted");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("dataCorrupted");
    }

    void decodingIsStrict()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        // The body goes in as Base64 because the stub is described in JSON, which could not hold
        // arbitrary bytes such as a broken document as they are.
        m_fixture.backend().respond(QStringLiteral("GET"), QStringLiteral("/me/stats"), {{"bodyBase64", body.toBase64().toStdString()}});
        auto client = makeClient();
        auto task = client->fetch<UserStats>(client->authorizedRequest(QStringLiteral("me/stats")), &UserStats::decode);
        if (message.isEmpty()) {
            QCOMPARE(TestHelpers::runTask(std::move(task)).dictateCount, 5);
            return;
        }
        // Capturing begins before the task is run to its end, so the line logged when decoding
        // fails is caught.
        TestHelpers::LogCapture log;
        const auto error = thrown<BackendError>(std::move(task));
        QVERIFY(error);
        // The user reads that the answer was wrong; the decoder's words go to the log only.
        QCOMPARE(*error, BackendError::network(BackendError::kBadResponseText));
        QVERIFY(log.contains(QStringLiteral("MAC-NET answer did not decode:")));
        QVERIFY(log.contains(message));
    }

    void transportFailures_data()
    {
        QTest::addColumn<Json::Value>("answer"); // null: nobody listens
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<QString>("text");
        // A connection that closes before the answer and one that closes in the middle of the body
        // count as the same failure. Only a connection that was never made has a kind and a text
        // of its own.
        QTest::newRow("connection cut before an answer") << Json::Value{{"drop", true}} << Failure::connectionLost
                                                        << QStringLiteral("网络连接已中断。");
        QTest::newRow("body shorter than announced") << Json::Value{{"json", kStats}, {"truncate", 10}} << Failure::connectionLost
                                                     << QStringLiteral("网络连接已中断。");
        QTest::newRow("connection refused") << Json::Value() << Failure::connectFailed << QStringLiteral("无法连接到服务器。");
    }

    void transportFailures()
    {
        QFETCH(Json::Value, answer);
        QFETCH(Failure, failure);
        QFETCH(QString, text);
        std::unique_ptr<BackendClient> client;
        if (answer.is_null()) {
            // The port is copied into the closure, because the client calls it for the base URL
            // after this block has ended.
            const quint16 port = EndpointFixture::closedPort();
            client = std::make_unique<BackendClient>([port] { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)); },
                                                        [] { return QStringLiteral("t"); }, SharedURLSession::shared());
        } else {
            m_fixture.backend().respond(QStringLiteral("GET"), QStringLiteral("/me/stats"), answer);
            client = makeClient();
        }
        // The same fault is provoked twice to see both layers. perform() keeps the kind of
        // failure, which can be told apart in code; fetch() passes on a network error whose text
        // is meant for display.
        const auto transport = thrown<TransportError>(client->perform(client->authorizedRequest(QStringLiteral("me/stats"))));
        QVERIFY(transport);
        QCOMPARE(transport->failure(), failure);
        const auto error = thrown<BackendError>(client->fetch<UserStats>(client->authorizedRequest(QStringLiteral("me/stats")), &UserStats::decode));
        QVERIFY(error);
        QVERIFY2(*error == BackendError::network(text), qPrintable(describe(*error)));
    }

    // What perform() checks when Qt reports a body as complete.
    void incompleteBodies_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<QList<HTTPResponse::Header>>("headers");
        QTest::addColumn<int>("received");
        QTest::addColumn<bool>("incomplete");
        using H = QList<HTTPResponse::Header>;
        // No server takes part in these rows: the check is a plain function of method, response
        // head and body size.
        QTest::newRow("whole body") << QByteArray("GET") << 200 << H{{"Content-Length", "10"}} << 10 << false;
        QTest::newRow("short body") << QByteArray("GET") << 200 << H{{"Content-Length", "10"}} << 9 << true;
        // The field name is matched without regard to case, the blanks around the number are
        // ignored, and an error status is held to its announced length like any other.
        QTest::newRow("short error body") << QByteArray("POST") << 500 << H{{"content-length", " 10 "}} << 0 << true;
        QTest::newRow("no length") << QByteArray("GET") << 200 << H{} << 0 << false;
        QTest::newRow("unreadable length") << QByteArray("GET") << 200 << H{{"Content-Length", "ten"}} << 0 << false;
        // The announced length counts the bytes as transferred. After unpacking gzip the size
        // differs, so 5 against 10 proves nothing. With identity, in the next row, nothing was
        // packed and 5 against 10 does mean that bytes are missing.
        QTest::newRow("decompressed") << QByteArray("GET") << 200 << H{{"Content-Length", "10"}, {"Content-Encoding", "gzip"}} << 5 << false;
        QTest::newRow("identity encoding") << QByteArray("GET") << 200 << H{{"Content-Length", "10"}, {"Content-Encoding", "identity"}} << 5 << true;
        // An answer to HEAD may state the length that a GET would have, and a 204 has no body
        // either, so a length without bytes is complete in both cases.
        QTest::newRow("HEAD") << QByteArray("HEAD") << 200 << H{{"Content-Length", "10"}} << 0 << false;
        QTest::newRow("204") << QByteArray("DELETE") << 204 << H{{"Content-Length", "10"}} << 0 << false;
    }

    void incompleteBodies()
    {
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        QFETCH(QList<HTTPResponse::Header>, headers);
        QFETCH(int, received);
        QFETCH(bool, incomplete);
        const HTTPResponse head(QUrl(QStringLiteral("https://example.com/x")), status, headers);
        QCOMPARE(BackendClient::isIncomplete(method, head, QByteArray(received, 'x')), incomplete);
    }

    // The request's time-out counts on the scheduler: a silent server makes it fail as timed out,
    // not as cancelled.
    void timeOutWithoutProgress()
    {
        FakeTimeScope time;
        m_fixture.backend().respond(QStringLiteral("GET"), QStringLiteral("/me/stats"), {{"silence", true}});
        auto client = makeClient();
        URLRequest request = client->authorizedRequest(QStringLiteral("me/stats"));
        request.timeoutInterval = 5;
        auto task = client->fetch<UserStats>(request, &UserStats::decode);
        // The clock is moved only once the server has the request, so the whole interval passes
        // while the client is waiting for an answer.
        QTRY_COMPARE(m_fixture.backend().requests().size(), 1);
        // 4999 of 5000 milliseconds must not be enough, and the one that follows must be. Events
        // are processed in between, so that a time-out firing too early would show in isReady().
        time.advance(std::chrono::milliseconds(4999));
        TestHelpers::processEvents();
        QVERIFY(!task.isReady());
        time.advance(std::chrono::milliseconds(1));
        const auto error = thrown<BackendError>(std::move(task));
        QVERIFY(error);
        QVERIFY2(*error == BackendError::network(QStringLiteral("请求超时。")), qPrintable(describe(*error)));

        // perform() reports it as a transport failure of its own kind.
        auto attempt = client->perform(request);
        QTRY_COMPARE(m_fixture.backend().requests().size(), 2);
        time.advance(std::chrono::milliseconds(5000));
        const auto transport = thrown<TransportError>(std::move(attempt));
        QVERIFY(transport);
        QCOMPARE(transport->failure(), Failure::timedOut);
    }

    // A cancel from the caller stops the request and surfaces as network with the cancel text; a
    // token that already fired sends nothing.
    void callerCancel()
    {
        // The server never answers, so the cancel is the only thing that can end the request.
        m_fixture.backend().respond(QStringLiteral("GET"), QStringLiteral("/me/stats"), {{"silence", true}});
        auto client = makeClient();
        CancelSource cancel;
        auto task = client->perform(client->authorizedRequest(QStringLiteral("me/stats")), cancel.token());
        QTRY_COMPARE(m_fixture.backend().requests().size(), 1);
        cancel.cancel();
        const auto transport = thrown<TransportError>(std::move(task));
        QVERIFY(transport);
        QCOMPARE(transport->failure(), Failure::cancelled);

        // The token has fired before this call. The error arrives as usual, but the server's count
        // stays at 1, so nothing was sent for it.
        const auto error = thrown<BackendError>(
            client->fetchChecked(client->authorizedRequest(QStringLiteral("me/stats")), BackendClient::Success::status200, cancel.token()));
        QVERIFY(error);
        QVERIFY2(*error == BackendError::network(QStringLiteral("已取消")), qPrintable(describe(*error)));
        QCOMPARE(m_fixture.backend().requests().size(), 1);
    }

    // The data-version hook sees every answer, whatever its status, before the status is looked at.
    void dataVersionsOfEveryAnswer_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("200") << 200;
        QTest::newRow("500") << 500;
        QTest::newRow("401 to an unauthenticated request") << 401;
    }

    void dataVersionsOfEveryAnswer()
    {
        QFETCH(int, status);
        FakeTimeScope time;
        m_fixture.backend().respond(QStringLiteral("GET"), QStringLiteral("/config"),
                           {{"status", status}, {"headers", {{"X-Velor-Sync", "config=42, me=7"}}}, {"json", Json::Value::object()}});
        auto client = makeClient();
        // Makes sure no date is left from an earlier row; otherwise the check after the request
        // could pass without the hook having run.
        QVERIFY(!SyncVersions::lastHeaderDate());
        const auto error = thrown<BackendError>(client->fetchChecked(client->makeRequest(QStringLiteral("config"))));
        QCOMPARE(error.has_value(), status != 200);
        // The fake clock stands still during the request, so the recorded date can be compared
        // exactly. It is also there for 500 and 401, where the caller got an error.
        QCOMPARE(SyncVersions::lastHeaderDate(), std::optional<QDateTime>(time.clock.now()));
        const auto pending = m_fixture.group().dictionaryValue(QStringLiteral("velor.sync.pending"));
        QVERIFY(pending);
        // Pending versions are stored under a key made from the server's address, so those of
        // different servers stay apart.
        QVERIFY(pending->contains(SyncVersions::hostKey(m_fixture.backend().baseUrl()).value()));
    }

    // A 401 to an authenticated request clears the stored session before the error reaches the
    // caller; a stale token's 401 leaves a newer session alone.
    void unauthorizedClearsTheStoredSession()
    {
        VELOR_REQUIRE_TEST_KEYRING();
        TestKeyringScope keyring;
        FakeTimeScope time;
        const double expiry = time.clock.nowSecondsSince1970() + 3600;
        SessionKeychain::lockedSave({QStringLiteral("stored-token"), expiry}, SessionTokenStore::current());
        m_fixture.backend().respond(QStringLiteral("GET"), QStringLiteral("/me/stats"),
                           {{"status", 401}, {"json", {{"error", {{"code", "unauthorized"}, {"message", "Signed out"}}}}}});
        // This client reads its token from the stored session, where the fixture's client has a
        // constant. Only so is the refused token also the stored one, which is the condition for
        // clearing it.
        auto client = std::make_unique<BackendClient>([this] { return m_fixture.backend().baseUrl(); }, &BackendClient::storedSessionToken,
                                                         SharedURLSession::shared());
        // Created after the session was saved, so the count covers only what the request causes.
        TestHelpers::NotificationRecorder changes(SessionKeychain::credentialsChangedNotification);

        const auto error = thrown<BackendError>(client->fetch<UserStats>(client->authorizedRequest(QStringLiteral("me/stats")), &UserStats::decode));
        QVERIFY(error);
        QCOMPARE(error->kind(), BackendError::Kind::unauthorized);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(m_fixture.only().headers.value(QStringLiteral("authorization")), QStringLiteral("Bearer stored-token"));
        QVERIFY(!SessionKeychain::lockedRead(SessionTokenStore::current()));
        // With the session gone, the next authenticated request already fails while it is being
        // built.
        QVERIFY_THROWS_EXCEPTION(SessionTokenError, (void)client->authorizedRequest(QStringLiteral("me/stats")));

        // A 401 to a token that is no longer the stored one clears nothing.
        m_fixture.backend().reset();
        m_fixture.backend().respond(QStringLiteral("GET"), QStringLiteral("/me/stats"), {{"status", 401}});
        SessionKeychain::lockedSave({QStringLiteral("newer-token"), expiry}, SessionTokenStore::current());
        // Built without the token reader and given the old token by hand, because
        // authorizedRequest() would pick up newer-token. This stands for a request that was under
        // way while the session was replaced.
        URLRequest stale = client->makeRequest(QStringLiteral("me/stats"));
        BackendClient::authorize(stale, QStringLiteral("stored-token"));
        QVERIFY(thrown<BackendError>(client->fetchChecked(stale)));
        QCOMPARE(SessionKeychain::lockedRead(SessionTokenStore::current())->token, QStringLiteral("newer-token"));
        // Still the one change from the first 401: the refused old token caused no further
        // notification.
        QCOMPARE(changes.count(), 1);
    }

    // Rotation headers on a success store the new token, which the next request then sends.
    void rotationHeadersStoreTheNewToken()
    {
        VELOR_REQUIRE_TEST_KEYRING();
        TestKeyringScope keyring;
        FakeTimeScope time;
        const double now = time.clock.nowSecondsSince1970();
        SessionKeychain::lockedSave({QStringLiteral("old-token"), now + 60}, SessionTokenStore::current());
        // A script gives its answers in order: the first request gets the rotation headers, the
        // second a plain answer, so the token changes only once.
        m_fixture.backend().script(QStringLiteral("GET"), QStringLiteral("/me/stats"),
                          Json::Value::array({{{"json", kStats},
                                               {"headers", {{"X-Velor-Session-Token", "new-token"},
                                                            {"X-Velor-Session-Expires-At", QString::number(qint64(now) + 86400).toStdString()}}}},
                                              {{"json", kStats}}}));
        auto client = std::make_unique<BackendClient>([this] { return m_fixture.backend().baseUrl(); }, &BackendClient::storedSessionToken,
                                                         SharedURLSession::shared());
        TestHelpers::NotificationRecorder changes(SessionKeychain::credentialsChangedNotification);

        (void)TestHelpers::runTask(client->fetch<UserStats>(client->authorizedRequest(QStringLiteral("me/stats")), &UserStats::decode));
        QCOMPARE(changes.count(), 1);
        const auto stored = SessionKeychain::lockedRead(SessionTokenStore::current());
        QVERIFY(stored);
        QCOMPARE(stored->token, QStringLiteral("new-token"));
        // The header carries whole seconds, so the expected value drops the fraction of the clock
        // in the same way before adding the 86400 seconds of a day.
        QCOMPARE(stored->expiresAt, double(qint64(now) + 86400));

        (void)TestHelpers::runTask(client->fetch<UserStats>(client->authorizedRequest(QStringLiteral("me/stats")), &UserStats::decode));
        const auto requests = m_fixture.backend().requests();
        QCOMPARE(requests.size(), 2);
        // The token is read anew for each request built, so the client needs no notice of the
        // rotation.
        QCOMPARE(requests[1].headers.value(QStringLiteral("authorization")), QStringLiteral("Bearer new-token"));
    }

    void redirects_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("sameOrigin");
        QTest::addColumn<QByteArray>("followedMethod"); // empty: not followed
        // 307 and 308 demand that method and body stay the same. For a POST, 302 and 303 lead to a
        // GET without a body, as browsers do it.
        QTest::newRow("307 on the same origin keeps POST and body") << 307 << true << QByteArray("POST");
        QTest::newRow("308 on the same origin") << 308 << true << QByteArray("POST");
        QTest::newRow("302 on the same origin turns POST into GET") << 302 << true << QByteArray("GET");
        QTest::newRow("303 on the same origin") << 303 << true << QByteArray("GET");
        QTest::newRow("307 to another host is not followed") << 307 << false << QByteArray();
        QTest::newRow("302 to another host is not followed") << 302 << false << QByteArray();
    }

    // The bearer token never crosses to another host: a redirect there is not followed, and the
    // request fails saying the server sent it elsewhere (not that the service is busy).
    void redirects()
    {
        QFETCH(int, status);
        QFETCH(bool, sameOrigin);
        QFETCH(QByteArray, followedMethod);
        // "localhost" is another host than "127.0.0.1", though the same server.
        const QString target = sameOrigin ? QStringLiteral("/v2/me/stats")
                                          : QStringLiteral("http://localhost:%1/v2/me/stats").arg(m_fixture.backend().baseUrl().port());
        m_fixture.backend().respond(QStringLiteral("POST"), QStringLiteral("/me/stats"), {{"status", status}, {"redirect", target.toStdString()}});
        // The target answers both methods, so a wrong choice by the client shows in the recorded
        // method and does not end in a missing route.
        m_fixture.backend().respond(QStringLiteral("POST"), QStringLiteral("/v2/me/stats"), {{"json", kStats}});
        m_fixture.backend().respond(QStringLiteral("GET"), QStringLiteral("/v2/me/stats"), {{"json", kStats}});
        auto client = makeClient();
        URLRequest request = client->authorizedRequest(QStringLiteral("me/stats"), "POST");
        BackendClient::setJSONBody(request, Json::Value{{"k", "v"}});

        auto task = client->fetch<UserStats>(request, &UserStats::decode);
        // The checks run in a lambda that returns the recorded requests. Qt Test's macros leave a
        // function with a plain return, which does not compile in one that returns a value, hence
        // qFatal(), which ends the whole test run.
        const auto requests = [&] {
            const auto error = thrown<BackendError>(std::move(task));
            if (followedMethod.isEmpty()) {
                if (!error || *error != BackendError::network(TransportError::kRedirectedText))
                    qFatal("a redirect to another origin did not say so");
            } else if (error) {
                qFatal("%s", qPrintable(describe(*error)));
            }
            return m_fixture.backend().requests();
        }();
        if (followedMethod.isEmpty()) {
            // The target would have answered, since localhost leads to the same server, so a count
            // of 1 proves that the client did not go there.
            QCOMPARE(requests.size(), 1);
            return;
        }
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[1].path, QStringLiteral("/v2/me/stats"));
        QCOMPARE(requests[1].method, QString::fromLatin1(followedMethod));
        QCOMPARE(requests[1].headers.value(QStringLiteral("authorization")), QStringLiteral("Bearer test-token"));
        // A redirect that keeps POST must send the same body again; one that turns into GET must
        // send none.
        QCOMPARE(requests[1].body, followedMethod == "POST" ? request.httpBody : QByteArray());
    }
};

VELOR_TEST(BackendClientTest)
#include "BackendClientTest.moc"
