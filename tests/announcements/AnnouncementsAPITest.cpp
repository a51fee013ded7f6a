/*
 * Sends requests through a real AnnouncementsAPI to a fake HTTP server and checks both what
 * reached the server and what the call returned. One server object lasts for the whole run and is
 * emptied before each test, so request counts start at zero. A typical test scripts an answer with
 * respond, runs a call on a newly built api(), then reads the recorded request with only(). The
 * static helpers are checked by their return value alone.
 */
#include "announcements/AnnouncementsAPI.h"

#include "network/DeviceIdentity.h"
#include "network/SharedURLSession.h"

#include "support/FakeBackend.h"
#include "support/L10nScope.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QTest>

namespace {

// Revision 2, type click, placement app and page 1 are repeated in the JSON that uploadStatusTable
// expects, so a change here must be made there too.
AnnouncementEvent sample(const char *id)
{
    return {QString::fromUtf8(id), 2, QStringLiteral("click"), QStringLiteral("app"), 1,
            QStringLiteral("2024-05-01T08:30:00Z")};
}

} // namespace

// Qt Test runs the private slots as tests, except the four setup and cleanup slots and those
// ending in _data, which supply the rows for the test of the same name.
class AnnouncementsAPITest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;
    // The locale header is compared with "en", so the interface language has to be fixed whatever
    // the machine uses.
    std::unique_ptr<TestHelpers::L10nScope> m_english;

    // The suppliers capture copies of the base URL and token, so the returned object does not
    // refer to locals of this method. A token of nullopt means the supplier gives none; withBase =
    // false does the same for the base URL.
    [[nodiscard]] AnnouncementsAPI api(std::optional<QString> token = QStringLiteral("tok"), bool withBase = true) const
    {
        const QUrl base = m_backend->baseUrl();
        return AnnouncementsAPI([base, withBase] { return withBase ? std::optional(base) : std::nullopt; },
                                [token] { return token; }, QStringLiteral("mac/2.3.1(517)"), SharedURLSession::shared());
    }

    // Stops the run with qFatal because QCOMPARE leaves a function with a bare return, which does
    // not compile in one that returns a value. Callers can then rely on exactly one request having
    // been sent since the last reset.
    [[nodiscard]] FakeBackend::Request only() const
    {
        const auto requests = m_backend->requests();
        if (requests.size() != 1)
            qFatal("expected one request, the server had %d", int(requests.size()));
        return requests.first();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_backend = std::make_unique<FakeBackend>();
        // A failure here makes Qt Test skip the test functions, so none of them runs without a
        // server.
        QVERIFY(m_backend->isRunning());
    }
    void cleanupTestCase() { m_backend.reset(); }
    void init()
    {
        m_backend->reset();
        m_english = std::make_unique<TestHelpers::L10nScope>(AppLanguage::english);
    }
    // Ending the scope here keeps two from overlapping: assigning over a live pointer in init
    // would construct the new scope before destroying the old one.
    void cleanup() { m_english.reset(); }

    void listRequestWithAToken()
    {
        m_backend->respond(QStringLiteral("GET"), QStringLiteral("/me/announcements"),
                           Json::Value{{"json", Json::Value{{"items", Json::Value::array({Json::Value{{"id", "a"}}})}}}});
        // The inbox has no query value of its own: its list is asked for as placement=app, while
        // the keyboard sends its own name.
        const auto list = TestHelpers::runTask(api().fetchList(AnnouncementPlacement::inbox));
        QVERIFY(list);
        QCOMPARE(list->items.size(), 1);
        const FakeBackend::Request request = only();
        QCOMPARE(request.method, QStringLiteral("GET"));
        QCOMPARE(request.path, QStringLiteral("/me/announcements"));
        QCOMPARE(request.query, QStringLiteral("placement=app"));
        QCOMPARE(request.headers.value("authorization"), QStringLiteral("Bearer tok"));
        QCOMPARE(request.headers.value("x-velor-client"), QStringLiteral("mac/2.3.1(517)"));
        // Compared with deviceIdentity() because the value is not a fixed literal; for the device
        // name, presence is enough.
        QCOMPARE(request.headers.value("x-velor-device"), deviceIdentity().deviceId);
        QVERIFY(request.headers.contains("x-velor-device-name"));
        QCOMPARE(request.headers.value("x-velor-locale"), QStringLiteral("en"));

        // Without this reset the second fetch would bring the count to two and only() would abort.
        m_backend->reset();
        QVERIFY(TestHelpers::runTask(api().fetchList(AnnouncementPlacement::keyboard)));
        QCOMPARE(only().query, QStringLiteral("placement=keyboard"));
    }

    void requestsWithoutATokenCarryNoCredentials_data()
    {
        QTest::addColumn<bool>("empty");
        QTest::newRow("no token") << false;
        QTest::newRow("empty token") << true;
    }
    void requestsWithoutATokenCarryNoCredentials()
    {
        QFETCH(bool, empty);
        // The two rows cover a supplier that returns an empty string and one that returns no
        // value; both have to count as signed out.
        AnnouncementsAPI signedOut = api(empty ? std::optional(QString()) : std::nullopt);
        QVERIFY(TestHelpers::runTask(signedOut.fetchList(AnnouncementPlacement::app)));
        // False means the events need not be kept, so an upload goes through without a token as
        // well.
        QVERIFY(!TestHelpers::runTask(signedOut.postEvents({sample("a")})));
        for (const FakeBackend::Request &request : m_backend->requests()) {
            QCOMPARE(request.headers.value("x-velor-client"), QStringLiteral("mac/2.3.1(517)"));
            QCOMPARE(request.headers.value("x-velor-locale"), QStringLiteral("en"));
            QVERIFY(!request.headers.contains("authorization"));
            QVERIFY(!request.headers.contains("x-velor-device"));
            QVERIFY(!request.headers.contains("x-velor-device-name"));
        }
        // The loop above would pass on an empty request list, so the count proves that both calls
        // reached the server.
        QCOMPARE(m_backend->requests().size(), 2);
    }

    void listAnswersOtherThanAReadable200GiveNone_data()
    {
        // The 201 and 500 rows carry a well-formed list, so the status alone must reject them. The
        // 200 rows do the opposite: "[1, 2]" is valid JSON but has no items object.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("200, not a list") << 200 << QByteArray("[1, 2]");
        QTest::newRow("200, not JSON") << 200 << QByteArray("<html>");
        QTest::newRow("201") << 201 << QByteArray(R"({"items": []})");
        QTest::newRow("500") << 500 << QByteArray(R"({"items": []})");
    }
    void listAnswersOtherThanAReadable200GiveNone()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        m_backend->respond(QStringLiteral("GET"), QStringLiteral("/me/announcements"), FakeBackend::answer(status, body));
        QVERIFY(!TestHelpers::runTask(api().fetchList(AnnouncementPlacement::app)));
    }

    void uploadStatusTable_data()
    {
        QTest::addColumn<int>("status");
        // The flag is what postEvents returns: true tells the caller to hold the events for a
        // later attempt. Refusals such as 400 or 413 give false like a delivery, while 401, 403,
        // 429 and the 5xx rows give true.
        QTest::addColumn<bool>("keep");
        for (const int status : {200, 204, 299})
            QTest::addRow("%d delivered", status) << status << false;
        for (const int status : {400, 404, 413, 422})
            QTest::addRow("%d refused for good", status) << status << false;
        for (const int status : {401, 403, 429, 500, 503})
            QTest::addRow("%d kept", status) << status << true;
    }
    void uploadStatusTable()
    {
        QFETCH(int, status);
        // HTTP allows no body in a 204 answer, so that row sends none.
        m_backend->respond(QStringLiteral("POST"), QStringLiteral("/me/announcements/events"),
                           FakeBackend::answer(status, status == 204 ? QByteArray() : QByteArray(R"({"ok": true})")));
        // QTEST compares the result with the "keep" column of the current row, which is why that
        // column is not fetched above.
        QTEST(TestHelpers::runTask(api().postEvents({sample("a"), sample("b")})), "keep");
        const FakeBackend::Request request = only();
        QCOMPARE(request.path, QStringLiteral("/me/announcements/events"));
        QCOMPARE(request.headers.value("content-type"), QStringLiteral("application/json"));
        const auto body = Json::parse(request.body);
        QVERIFY(body);
        // One key at the top level: the body holds "events" and nothing beside it.
        QCOMPARE(body->size(), size_t(1));
        QCOMPARE((*body)["events"].size(), size_t(2));
        QVERIFY((*body)["events"][0] == (Json::Value{{"id", "a"}, {"revision", 2}, {"type", "click"}, {"placement", "app"},
                                                    {"page", 1}, {"at", "2024-05-01T08:30:00Z"}}));
    }

    void uploadWithoutAnAnswerIsKept()
    {
        // The drop answer stands for a connection that ends without a response; the events count
        // as undelivered and are kept.
        m_backend->respond(QStringLiteral("POST"), QStringLiteral("/me/announcements/events"), Json::Value{{"drop", true}});
        QVERIFY(TestHelpers::runTask(api().postEvents({sample("a")})));
    }

    void nothingIsSentWithoutEventsOrABaseURL()
    {
        // The two false-like cases differ: an empty batch leaves nothing to keep, so the result is
        // false, while a missing base URL below gives true because the event still waits to be
        // sent.
        QVERIFY(!TestHelpers::runTask(api().postEvents({})));
        AnnouncementsAPI baseless = api(QStringLiteral("tok"), false);
        QVERIFY(TestHelpers::runTask(baseless.postEvents({sample("a")})));
        QVERIFY(!TestHelpers::runTask(baseless.fetchList(AnnouncementPlacement::app)));
        QVERIFY(!TestHelpers::runTask(baseless.imageData(QStringLiteral("/media/a.png"))));
        QVERIFY(m_backend->requests().isEmpty());
    }

    void imagePaths()
    {
        m_backend->respond(QStringLiteral("GET"), QStringLiteral("/media/a.png"), Json::Value{{"body", "png"}});
        // A leading slash, a relative path and a full address must all reach the same path. The
        // third form relies on baseUrl() ending in a slash.
        for (const QString &location : {QStringLiteral("/media/a.png"), QStringLiteral("media/a.png"),
                                        m_backend->baseUrl().toString() + QStringLiteral("media/a.png")}) {
            // Each pass needs an empty request record for only(), and the answer is then
            // registered again.
            m_backend->reset();
            m_backend->respond(QStringLiteral("GET"), QStringLiteral("/media/a.png"), Json::Value{{"body", "png"}});
            QCOMPARE(TestHelpers::runTask(api().imageData(location)), std::optional(QByteArray("png")));
            const FakeBackend::Request request = only();
            QCOMPARE(request.path, QStringLiteral("/media/a.png"));
            // Only the interface language: no client identity and no credentials.
            QCOMPARE(request.headers.value("x-velor-locale"), QStringLiteral("en"));
            QVERIFY(!request.headers.contains("x-velor-client"));
            QVERIFY(!request.headers.contains("authorization"));
        }
        m_backend->reset();
        m_backend->respond(QStringLiteral("GET"), QStringLiteral("/media/missing.png"), FakeBackend::answer(404, "no"));
        // A 404 gives no data, even though the answer has a body.
        QVERIFY(!TestHelpers::runTask(api().imageData(QStringLiteral("media/missing.png"))));

        const QUrl base(QStringLiteral("https://api.velor.example/v1/"));
        QCOMPARE(AnnouncementsAPI::imageURL(QStringLiteral("https://cdn.example/a.png?x=1"), base),
                 std::optional(QUrl(QStringLiteral("https://cdn.example/a.png?x=1"))));
        // The space makes the host invalid, so the text is not taken as an absolute address. It is
        // treated as a relative path instead, appended to the base with the space encoded as %20.
        QCOMPARE(AnnouncementsAPI::imageURL(QStringLiteral("http://exa mple/a.png"), base).value_or(QUrl()).toString(QUrl::FullyEncoded),
                 QStringLiteral("https://api.velor.example/v1/http://exa%20mple/a.png"));
        // Plain http only to this machine.
        QVERIFY(!AnnouncementsAPI::imageURL(QStringLiteral("http://cdn.example/a.png"), base));
    }

    void clientIdentity()
    {
        // A missing version or build becomes a question mark in its own position, so the shape
        // name/version(build) holds in all three cases.
        QCOMPARE(AnnouncementsAPI::clientIdentity(QStringLiteral("mac"), QStringLiteral("2.3.1"), QStringLiteral("517")),
                 QStringLiteral("mac/2.3.1(517)"));
        QCOMPARE(AnnouncementsAPI::clientIdentity(QStringLiteral("mac"), QStringLiteral("2.3.1"), std::nullopt),
                 QStringLiteral("mac/2.3.1(?)"));
        QCOMPARE(AnnouncementsAPI::clientIdentity(QStringLiteral("mac"), std::nullopt, std::nullopt), QStringLiteral("mac/?(?)"));
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// its meta-object code needs to see that definition.
VELOR_TEST(AnnouncementsAPITest)
#include "AnnouncementsAPITest.moc"
