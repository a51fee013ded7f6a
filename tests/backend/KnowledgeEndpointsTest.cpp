/*
 * Checks the knowledge calls of BackendClient against a fake HTTP backend: listing, uploading,
 * switching an item, refetching it and summarizing a page or text. Answers are set on the backend
 * first, the client's task is run to its end, and then its result or exception and the recorded
 * requests are compared. The client counts dates in seconds since 2001 whatever form the server
 * used, and writes ids in upper case in bodies and paths. Failures arrive as BackendError, except
 * that switching and refetching throw KnowledgeRequestFailure with a message ready to show.
 */
#include "backend/BackendClient.h"

#include "app/L10n.h"

#include "EndpointFixture.h"
#include "support/L10nScope.h"
#include "support/TestRegistry.h"

#include <QtTest>

using BackendTestSupport::thrown;
using Kind = BackendError::Kind;

namespace {

// The same id as in item(), so that the requests and the answers speak of one entry. Its lower
// case makes the change to upper case in the requests visible.
const QUuid kId = QUuid::fromString(QStringLiteral("0f8b1a52-3c1e-4c1d-9a3e-2b7f5d6e8a90"));

// One item as the server writes it, with the date and kind left open so that a test can pass a
// wrong one. The date is a JSON value rather than a number because one case sends text. Being
// switched off, indexed and 1200 characters long feeds the status check in list().
Json::Value item(Json::Value addedAt, const char *kind = "url")
{
    return {{"id", "0f8b1a52-3c1e-4c1d-9a3e-2b7f5d6e8a90"}, {"kind", kind}, {"title", "页面"}, {"addedAt", std::move(addedAt)},
            {"enabled", false}, {"index", {{"status", "ready"}, {"chars", 1200}}}};
}

} // namespace

// The knowledge endpoints against the fake backend.
class KnowledgeEndpointsTest : public QObject {
    Q_OBJECT

    EndpointFixture m_fixture;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.start()); }
    void cleanupTestCase() { m_fixture.stop(); }
    void init() { m_fixture.begin(); }
    void cleanup() { m_fixture.end(); }

    // Both date forms of the server, told apart at 1e11; one bad item fails the whole list.
    void list()
    {
        auto client = m_fixture.client();
        // Three answers for the three fetches below, in this order: five readable dates, a list
        // whose second date is text, and a list with a kind the client does not know.
        m_fixture.backend().script(QStringLiteral("GET"), QStringLiteral("/me/knowledge"),
                                   Json::Value::array({{{"json", {{"items", {item(1712000000000.0), item(7e8), item(100000000000.0),
                                                                             item(99999999999.0), item(-5)}}}}},
                                                       {{"json", {{"items", {item(1), item("2024-01-01")}}}}},
                                                       {{"json", {{"items", {item(1, "link")}}}}}}));
        const BackendClient::KnowledgeList list = TestHelpers::runTask(client->fetchKnowledge());
        QCOMPARE(list.items.size(), 5);
        // 978307200 is the number of seconds from 1970 to 2001. So 1712000000000 ms become
        // 1712000000 s and then 733692800 s since 2001.
        QCOMPARE(list.items[0].addedAt, 1712000000.0 - 978307200.0); // milliseconds since 1970
        QCOMPARE(list.items[1].addedAt, 7e8);                         // seconds since 2001
        // The limit itself belongs to the milliseconds: 1e11 / 1000 - 978307200 gives -878307200,
        // a date before 2001. The next item, one less, passes through unchanged.
        QCOMPARE(list.items[2].addedAt, 100000000.0 - 978307200.0);   // exactly 1e11: milliseconds
        QCOMPARE(list.items[3].addedAt, 99999999999.0);
        // Negative numbers lie under the limit too and stay seconds, here five before the start of
        // 2001.
        QCOMPARE(list.items[4].addedAt, -5.0);
        QVERIFY(list.statuses);
        // The five items share one id, and its status is looked up in the lower case the server
        // sent. The status gathers the enabled flag and the two index fields.
        QCOMPARE(list.statuses->value(QStringLiteral("0f8b1a52-3c1e-4c1d-9a3e-2b7f5d6e8a90")),
                 (KnowledgeItemStatus{false, KnowledgeItemStatus::IndexStatus::ready, 1200}));
        // Must come before the two failing fetches, which would add requests of their own.
        const FakeBackend::Request request = m_fixture.only();
        QCOMPARE(request.method, QStringLiteral("GET"));
        QCOMPARE(request.path, QStringLiteral("/me/knowledge"));
        QCOMPARE(EndpointFixture::fields(request), EndpointFixture::freshReadFields());
        QCOMPARE(thrown<BackendError>(client->fetchKnowledge())->kind(), Kind::network); // a date as text
        QCOMPARE(thrown<BackendError>(client->fetchKnowledge())->kind(), Kind::network); // an unknown kind
    }

    // An upload sends the items together with the ids of deleted ones, and the server's answer
    // decides what comes back.
    void upload()
    {
        auto client = m_fixture.client();
        KnowledgeItem text;
        text.id = kId;
        text.kind = KnowledgeItem::Kind::text;
        text.title = QStringLiteral("笔记");
        text.addedAt = 7e8;
        text.extractedText = QStringLiteral("内容");
        const QList<KnowledgeItem> sent{text};
        // The first answer holds an item, the second is a bare 200 without a body.
        m_fixture.backend().script(QStringLiteral("PUT"), QStringLiteral("/me/knowledge"),
                                   Json::Value::array({{{"json", {{"items", {item(1712000000000.0)}}}}}, {{"status", 200}}}));
        const QList<KnowledgeItem> answered = TestHelpers::runTask(client->putKnowledge(sent, {QStringLiteral("A"), QStringLiteral("B")}));
        QCOMPARE(answered.size(), 1);
        // A text item was sent and a url item comes back, which shows that the result is the
        // server's list and not an echo of the argument.
        QCOMPARE(answered[0].kind, KnowledgeItem::Kind::url);
        const FakeBackend::Request request = m_fixture.only();
        QCOMPARE(request.method, QStringLiteral("PUT"));
        // The date leaves in the client's own form, seconds since 2001, with no conversion to
        // milliseconds. The id is in upper case, though kId was read from lower case.
        QCOMPARE(EndpointFixture::body(request),
                 Json::Value({{"items", {{{"id", "0F8B1A52-3C1E-4C1D-9A3E-2B7F5D6E8A90"}, {"kind", "text"}, {"title", "笔记"},
                                          {"addedAt", 700000000}, {"extractedText", "内容"}}}},
                              {"deletedIds", {"A", "B"}}}));
        QCOMPARE(EndpointFixture::fields(request), EndpointFixture::authenticatedJSONFields());
        // An empty answer to the upload: the server took it; the items sent come back.
        QCOMPARE(TestHelpers::runTask(client->putKnowledge(sent, {})), sent);
    }

    // Switching is a PATCH on the item, refetching a POST below it. The first two calls are
    // identical on purpose, so that their bodies can be compared.
    void switchAndRefetch()
    {
        auto client = m_fixture.client();
        // The index state and character count stay unset when the answer does not give them; they
        // are not filled with zeros.
        QCOMPARE(TestHelpers::runTask(client->setKnowledgeEnabled(kId, true)),
                 std::optional<KnowledgeItemStatus>(KnowledgeItemStatus{true, std::nullopt, std::nullopt}));
        (void)TestHelpers::runTask(client->setKnowledgeEnabled(kId, true));
        TestHelpers::runTask(client->refetchKnowledge(kId));
        const auto requests = m_fixture.requests();
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests[0].method, QStringLiteral("PATCH"));
        QCOMPARE(requests[0].rawPath, QStringLiteral("/me/knowledge/0F8B1A52-3C1E-4C1D-9A3E-2B7F5D6E8A90"));
        const Json::Value first = EndpointFixture::body(requests[0]);
        const Json::Value second = EndpointFixture::body(requests[1]);
        // Two members and no more: the flag and the operation id, which must be a readable UUID.
        QCOMPARE(first.size(), 2u);
        QCOMPARE(first.at("enabled"), Json::Value(true));
        QVERIFY(!QUuid::fromString(QString::fromStdString(first.at("opId").get<std::string>())).isNull());
        QVERIFY(first.at("opId") != second.at("opId")); // a new operation every time
        QCOMPARE(requests[2].method, QStringLiteral("POST"));
        QCOMPARE(requests[2].rawPath, QStringLiteral("/me/knowledge/0F8B1A52-3C1E-4C1D-9A3E-2B7F5D6E8A90/refetch"));
        // A refetch has nothing to say but still sends an empty JSON object, in keeping with its
        // JSON header fields.
        QCOMPARE(requests[2].body, QByteArray("{}"));
        QCOMPARE(EndpointFixture::fields(requests[2]), EndpointFixture::authenticatedJSONFields());

        // An answer without a readable item is no status, not a failure.
        m_fixture.backend().respond(QStringLiteral("PATCH"), QStringLiteral("/me/knowledge/*"), {{"body", "ok"}});
        QCOMPARE(TestHelpers::runTask(client->setKnowledgeEnabled(kId, false)), std::nullopt);
    }

    // Rows for switchFailures: an answer of the backend and the message the user should get. A
    // Chinese message is shown as it is, an English one only if the header names its language;
    // otherwise the busy text takes its place.
    void switchFailures_data()
    {
        QTest::addColumn<Json::Value>("response");
        QTest::addColumn<QString>("message");
        const QString busy = QStringLiteral("busy"); // the busy text in the interface language
        QTest::newRow("Chinese message") << Json::Value{{"status", 500}, {"json", {{"error", {{"message", "条目不存在"}}}}}}
                                         << QStringLiteral("条目不存在");
        QTest::newRow("Chinese message with a language") << Json::Value{{"status", 500}, {"headers", {{"X-Velor-Message-Lang", "zh-Hans"}}},
                                                                        {"json", {{"error", {{"message", "条目不存在"}}}}}}
                                                         << QStringLiteral("条目不存在");
        // The message is also found at the top level of the JSON, not only inside "error" as in
        // the rows above.
        QTest::newRow("English with a language") << Json::Value{{"status", 404}, {"headers", {{"X-Velor-Message-Lang", "en"}}},
                                                                {"json", {{"message", "Gone"}}}}
                                                 << QStringLiteral("Gone");
        QTest::newRow("English without a language") << Json::Value{{"status", 404}, {"json", {{"message", "Gone"}}}} << busy;
        QTest::newRow("no body") << Json::Value{{"status", 502}} << busy;
        // No answer arrives at all, so there is no status or body to judge and the text speaks of
        // the network instead of a busy server.
        QTest::newRow("connection dropped") << Json::Value{{"drop", true}} << QStringLiteral("Network error. Please try again later.");
    }
    void switchFailures()
    {
        QFETCH(Json::Value, response);
        QFETCH(QString, message);
        // Holds the interface in English for the whole test; the expected network text and the
        // busy text both depend on it.
        TestHelpers::L10nScope english(AppLanguage::english);
        if (message == QStringLiteral("busy"))
            message = L10n::format(BackendError::kBusyText);
        // Both methods get the same answer, since switching and refetching must turn a failure
        // into the same message.
        m_fixture.backend().respond(QStringLiteral("PATCH"), QStringLiteral("/me/knowledge/*"), response);
        m_fixture.backend().respond(QStringLiteral("POST"), QStringLiteral("/me/knowledge/*"), response);
        auto client = m_fixture.client();
        const auto switchFailure = thrown<KnowledgeRequestFailure>(client->setKnowledgeEnabled(kId, true));
        QVERIFY(switchFailure);
        QCOMPARE(switchFailure->message(), message);
        const auto refetchFailure = thrown<KnowledgeRequestFailure>(client->refetchKnowledge(kId));
        QVERIFY(refetchFailure);
        QCOMPARE(refetchFailure->message(), message);
    }

    // Text wins over the address: the url is sent only when there is no text. The second half
    // covers how refused summaries are reported.
    void summary()
    {
        auto client = m_fixture.client();
        m_fixture.backend().respond(QStringLiteral("POST"), QStringLiteral("/me/knowledge/summarize"),
                                    {{"json", {{"summary", "一段摘要"}, {"extractedText", "正文"}, {"extractedByteCount", 6}}}});
        // An empty text counts as none, so the body below has the url and no "text" member.
        const auto extraction = TestHelpers::runTask(client->summarizeKnowledge(QStringLiteral("T"), QStringLiteral(""), QStringLiteral("https://a.example")));
        QCOMPARE(extraction, (BackendClient::KnowledgeExtraction{QStringLiteral("一段摘要"), QStringLiteral("正文"), 6, std::nullopt}));
        (void)TestHelpers::runTask(client->summarizeKnowledge(QStringLiteral("T"), QStringLiteral("文本"), QStringLiteral("https://a.example")));
        (void)TestHelpers::runTask(client->summarizeKnowledge(QString(), std::nullopt, QStringLiteral("")));
        const auto requests = m_fixture.requests();
        QCOMPARE(EndpointFixture::body(requests[0]), Json::Value({{"title", "T"}, {"url", "https://a.example"}}));
        QCOMPARE(EndpointFixture::body(requests[1]), Json::Value({{"title", "T"}, {"text", "文本"}}));
        // A null title is still sent, as an empty string, whereas a missing text and an empty url
        // are left out.
        QCOMPARE(EndpointFixture::body(requests[2]), Json::Value({{"title", ""}}));
        QCOMPARE(EndpointFixture::fields(requests[0]), EndpointFixture::authenticatedJSONFields());

        // 422 says why in the server's words (sent as they are); a blank message goes to the mapping.
        m_fixture.backend().script(QStringLiteral("POST"), QStringLiteral("/me/knowledge/summarize"),
                                   Json::Value::array({{{"status", 422}, {"json", {{"error", {{"message", " Page unreadable "}}}}}},
                                                       {{"status", 422}, {"json", {{"error", {{"code", "x"}, {"message", "  "}}}}}},
                                                       {{"json", {{"text", "no summary"}}}}}));
        // The spaces around the message are kept, so the text must match exactly.
        auto error = thrown<BackendError>(client->summarizeKnowledge(QStringLiteral("T"), QStringLiteral("t"), std::nullopt));
        QCOMPARE(error->kind(), Kind::network);
        QCOMPARE(error->sourceText(), QStringLiteral(" Page unreadable "));
        // With only spaces as message the general mapping applies, which gives the kind other and
        // keeps the status as number.
        error = thrown<BackendError>(client->summarizeKnowledge(QStringLiteral("T"), QStringLiteral("t"), std::nullopt));
        QCOMPARE(error->kind(), Kind::other);
        QCOMPARE(error->number(), 422);
        // A 200 without "summary" is a failure, even though the JSON is readable.
        QCOMPARE(thrown<BackendError>(client->summarizeKnowledge(QStringLiteral("T"), QStringLiteral("t"), std::nullopt))->kind(),
                 Kind::network);
    }

    // The missing sign-in is noticed before anything is sent, for a read as well as for a change.
    void signedOutSendsNothing()
    {
        auto client = m_fixture.signedOutClient();
        QVERIFY(thrown<EndpointFixture::SignedOut>(client->fetchKnowledge()));
        QVERIFY(thrown<EndpointFixture::SignedOut>(client->setKnowledgeEnabled(kId, true)));
        QVERIFY(m_fixture.requests().isEmpty());
    }
};

VELOR_TEST(KnowledgeEndpointsTest)
#include "KnowledgeEndpointsTest.moc"
