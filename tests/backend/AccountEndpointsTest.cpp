/*
 * Runs account calls of BackendClient against a fake backend and checks both sides: the value or
 * error a call gives, and the requests that arrived. The fixture starts once and is begun and
 * ended around each test. A test sets the answers, one with respond or a sequence with script,
 * runs the call through runTask or thrown, and then reads the recorded requests. These add up
 * until reset, so counts and indexes depend on where a test resets. The deletion tests also
 * control which session token each read returns.
 */
#include "backend/AccountDeletionRefusal.h"
#include "backend/BackendClient.h"

#include "account/SessionTokenStore.h"
#include "network/SessionKeychain.h"

#include "EndpointFixture.h"
#include "fakes/FakeTime.h"
#include "support/TestKeyring.h"
#include "support/TestRegistry.h"

#include <QtTest>

using BackendTestSupport::thrown;
using Kind = BackendError::Kind;

namespace {

// A session token of the service for `subject`: every token of one subject belongs to one account.
QString jwt(const QString &subject, int serial)
{
    // Encodes JSON as base64url without padding, as the parts of a JSON Web Token are. The third
    // part is fixed text, and serial makes two tokens of one subject differ.
    const auto part = [](const Json::Value &json) {
        return QString::fromLatin1(Json::encode(json).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    return part({{"alg", "HS256"}}) + QLatin1Char('.') + part({{"iss", "velor"}, {"sub", Json::utf8(subject)}, {"n", serial}})
           + QStringLiteral(".c2lnbmF0dXJl");
}

// A token reader that hands out `tokens` one call after another, the last one from then on;
// with `failAfter`, calls beyond it fail as a signed-out session does.
std::function<QString()> sequence(QStringList tokens, int failAfter = -1)
{
    // The count sits behind a shared pointer because std::function copies the lambda: copies of
    // the reader go on with one count instead of each having its own.
    auto calls = std::make_shared<int>(0);
    return [tokens, failAfter, calls]() -> QString {
        const int call = (*calls)++;
        // With failAfter 1, call 0 returns a token and call 1 throws; the default of -1 never
        // throws.
        if (failAfter >= 0 && call >= failAfter)
            throw EndpointFixture::SignedOut();
        // The index stops at the last token, so two tokens are read as 0, 1, 1 and so on.
        return tokens.value(std::min<qsizetype>(call, tokens.size() - 1));
    };
}

} // namespace

// Memories, the account deletion, invites, dictation outcomes and feedback against the fake backend.
class AccountEndpointsTest : public QObject {
    Q_OBJECT

    EndpointFixture m_fixture;

private Q_SLOTS:
    // QtTest runs this once before the tests and skips them if the check fails.
    void initTestCase() { QVERIFY(m_fixture.start()); }
    void cleanupTestCase() { m_fixture.stop(); }
    void init() { m_fixture.begin(); }
    void cleanup() { m_fixture.end(); }

    void memories()
    {
        auto client = m_fixture.client();
        const Json::Value memory = {{"id", 7}, {"content", "喜欢简短"}, {"createdAt", 1700000000000}};
        // The answers are used in order. The first repeats one memory, and both copies count. The
        // second has a readable body, but a fetch does not accept status 201. In the third, the
        // item with nothing but an id fails the whole fetch; the readable memory beside it is not
        // returned.
        m_fixture.backend().script(QStringLiteral("GET"), QStringLiteral("/me/memories"),
                                   Json::Value::array({{{"json", {{"memories", {memory, memory}}}}},
                                                       {{"status", 201}, {"json", {{"memories", Json::Value::array()}}}},
                                                       {{"json", {{"memories", {memory, {{"id", 8}}}}}}}}));
        QCOMPARE(TestHelpers::runTask(client->fetchMemories()).size(), 2);
        QCOMPARE(thrown<BackendError>(client->fetchMemories())->kind(), Kind::other);
        QCOMPARE(thrown<BackendError>(client->fetchMemories())->kind(), Kind::network);

        // Clears the three fetches, so index 0 of the requests below is the POST.
        m_fixture.backend().reset();
        m_fixture.backend().respond(QStringLiteral("POST"), QStringLiteral("/me/memories"), {{"status", 201}, {"json", {{"memory", memory}}}});
        // The star stands for the memory's id. One answer has no body and the other has one that
        // is not JSON, yet both updates must succeed, so the body cannot matter to them.
        m_fixture.backend().script(QStringLiteral("PUT"), QStringLiteral("/me/memories/*"),
                                   Json::Value::array({{{"status", 204}}, {{"status", 200}, {"body", "done"}}}));
        QCOMPARE(TestHelpers::runTask(client->createMemory(QStringLiteral("喜欢简短"))), (UserMemory{7, QStringLiteral("喜欢简短"), 1700000000000}));
        TestHelpers::runTask(client->updateMemory(7, QStringLiteral("更短")));
        TestHelpers::runTask(client->updateMemory(7, QStringLiteral("更短")));
        TestHelpers::runTask(client->deleteMemory(7));
        const auto requests = m_fixture.requests();
        QCOMPARE(requests.size(), 4);
        QCOMPARE(EndpointFixture::body(requests[0]), Json::Value({{"content", "喜欢简短"}}));
        QCOMPARE(requests[1].method, QStringLiteral("PUT"));
        QCOMPARE(requests[1].rawPath, QStringLiteral("/me/memories/7"));
        QCOMPARE(EndpointFixture::body(requests[1]), Json::Value({{"content", "更短"}}));
        // Index 3, because the two updates are requests 1 and 2.
        QCOMPARE(requests[3].method, QStringLiteral("DELETE"));
        QCOMPARE(requests[3].rawPath, QStringLiteral("/me/memories/7"));
        QVERIFY(requests[3].body.isEmpty());
        QCOMPARE(EndpointFixture::fields(requests[3]), EndpointFixture::authenticatedFields());
    }

    // A normal rotation of the session between the challenge and the deletion: the proof is
    // still this account's, so the deletion goes ahead with the new token and succeeds.
    void deletionWithARotationBetweenTheSteps()
    {
        VELOR_REQUIRE_TEST_KEYRING();
        TestKeyringScope keyring;
        // The fake clock has to be in place before now is read, since both expiry times are
        // counted from it.
        FakeTimeScope time;
        const double now = time.clock.nowSecondsSince1970();
        const QString first = jwt(QStringLiteral("user-42"), 1);
        const QString rotated = jwt(QStringLiteral("user-42"), 2);
        SessionKeychain::lockedSave({first, now + 60}, SessionTokenStore::current());
        // The answer carries the proof in its body and the rotated token in its headers, with an
        // expiry 86400 seconds, or one day, ahead. The client has to store that token before it
        // sends the DELETE.
        m_fixture.backend().respond(QStringLiteral("POST"), QStringLiteral("/me/deletion-challenge"),
                                    {{"json", {{"token", "proof-1"}}},
                                     {"headers", {{"X-Velor-Session-Token", rotated.toStdString()},
                                                  {"X-Velor-Session-Expires-At", std::to_string(qint64(now) + 86400)}}}});
        // This reader looks up the stored token, which is how the rotated one reaches the second
        // request.
        auto client = m_fixture.client(&BackendClient::storedSessionToken);

        TestHelpers::runTask(client->deleteAccount());
        const auto requests = m_fixture.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].method, QStringLiteral("POST"));
        QCOMPARE(requests[0].path, QStringLiteral("/me/deletion-challenge"));
        QVERIFY(requests[0].body.isEmpty());
        QCOMPARE(EndpointFixture::fields(requests[0]), EndpointFixture::authenticatedFields());
        QCOMPARE(requests[0].headers.value(QStringLiteral("authorization")), QStringLiteral("Bearer ") + first);
        QCOMPARE(requests[1].method, QStringLiteral("DELETE"));
        QCOMPARE(requests[1].path, QStringLiteral("/me"));
        QCOMPARE(requests[1].headers.value(QStringLiteral("authorization")), QStringLiteral("Bearer ") + rotated);
        QCOMPARE(EndpointFixture::body(requests[1]), Json::Value({{"deletionToken", "proof-1"}, {"confirmation", "DELETE_MY_ACCOUNT"}}));
        QCOMPARE(EndpointFixture::fields(requests[1]), EndpointFixture::authenticatedJSONFields());
    }

    // Another account signed in while the challenge was out: the deletion stops silently.
    void deletionStopsForAnotherAccount()
    {
        // The first read serves the challenge and the second returns a token with another subject.
        // The proof was issued for user-42, so the call ends in CancelledError and the challenge
        // stays the one request sent.
        auto client = m_fixture.client(sequence({jwt(QStringLiteral("user-42"), 1), jwt(QStringLiteral("user-7"), 1)}));
        QVERIFY(thrown<CancelledError>(client->deleteAccount()));
        QCOMPARE(m_fixture.only().path, QStringLiteral("/me/deletion-challenge"));

        // Signed out meanwhile: the token reader's own error, and still no deletion.
        m_fixture.backend().reset();
        // failAfter 1 lets the challenge through and makes the next read throw. That error is
        // passed on as it is, not turned into a cancellation.
        auto signedOut = m_fixture.client(sequence({jwt(QStringLiteral("user-42"), 1)}, 1));
        QVERIFY(thrown<EndpointFixture::SignedOut>(signedOut->deleteAccount()));
        QCOMPARE(m_fixture.only().path, QStringLiteral("/me/deletion-challenge"));
    }

    // Once DELETE me answered 200 the account is gone: success, whatever the session holds now.
    void deletedAccountIsSuccessAfterTheSessionWent()
    {
        // Two reads serve the challenge and the DELETE; any later read would throw, and that must
        // not turn a finished deletion into a failure.
        auto client = m_fixture.client(sequence({jwt(QStringLiteral("user-42"), 1)}, 2));
        TestHelpers::runTask(client->deleteAccount());
        QCOMPARE(m_fixture.requests().size(), 2);
    }

    void deletionFailures()
    {
        auto client = m_fixture.client();
        m_fixture.backend().respond(QStringLiteral("POST"), QStringLiteral("/me/deletion-challenge"),
                                    {{"status", 403}, {"json", {{"error", {{"code", "x"}, {"message", "y"}}}}}});
        // A 403 on the challenge becomes a refusal with a fixed text of its own, not the server's
        // message y.
        const auto refusal = thrown<AccountDeletionRefusal>(client->deleteAccount());
        QVERIFY(refusal);
        QCOMPARE(AccountDeletionRefusal::domain, QStringLiteral("VelorAccountDeletion"));
        QCOMPARE(refusal->sourceText(), QStringLiteral("为保护账号安全，请重新登录后再注销"));
        // A new respond for the same route replaces the answer before it. Unlike the 403, a 401
        // comes out as a plain BackendError.
        m_fixture.backend().respond(QStringLiteral("POST"), QStringLiteral("/me/deletion-challenge"), {{"status", 401}});
        QCOMPARE(thrown<BackendError>(client->deleteAccount())->kind(), Kind::unauthorized);
        // An unreadable proof is thrown as the reader's error, and nothing is deleted.
        m_fixture.backend().respond(QStringLiteral("POST"), QStringLiteral("/me/deletion-challenge"), {{"json", {{"proof", "p"}}}});
        QVERIFY(thrown<Json::DecodingError>(client->deleteAccount()));
        m_fixture.backend().respond(QStringLiteral("POST"), QStringLiteral("/me/deletion-challenge"), {{"json", {{"token", "p"}}}});
        m_fixture.backend().respond(QStringLiteral("DELETE"), QStringLiteral("/me"), {{"status", 204}});
        // The deletion itself takes 200 as success: a 204 is thrown, with the status as the
        // error's number.
        QCOMPARE(thrown<BackendError>(client->deleteAccount())->number(), 204);
        // The last call did send a DELETE, so the loop permits that method, but at no path other
        // than /me.
        for (const auto &request : m_fixture.requests())
            QVERIFY(request.method != QStringLiteral("DELETE") || request.path == QStringLiteral("/me"));
        QVERIFY(thrown<EndpointFixture::SignedOut>(m_fixture.signedOutClient()->deleteAccount()));
    }

    void invites()
    {
        auto client = m_fixture.client();
        // The second answer lacks shareTextTemplate and the code's status, and is reported as a
        // network error, like the unreadable memory list above.
        m_fixture.backend().script(QStringLiteral("GET"), QStringLiteral("/me/invites"),
                                   Json::Value::array({{{"json", {{"shareTextTemplate", "来用 {code}"}, {"codes", {{{"code", "AB12"}, {"status", "open"}}}}}}},
                                                       {{"json", {{"codes", {{{"code", "AB12"}}}}}}}}));
        const InviteSnapshot snapshot = TestHelpers::runTask(client->fetchInvites());
        QCOMPARE(snapshot.codes.size(), 1);
        // Has to come before the second fetch, while one request is recorded.
        QCOMPARE(m_fixture.only().path, QStringLiteral("/me/invites"));
        QCOMPARE(thrown<BackendError>(client->fetchInvites())->kind(), Kind::network);
    }

    void dictationOutcome_data()
    {
        // delivered is true for 200, even with an unreadable body, and for 404; it is false for
        // 500 and also for 201.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("delivered");
        QTest::addColumn<QString>("term");
        // The blank term is passed over, so the second one is returned.
        QTest::newRow("learned a term") << 200 << QByteArray(R"({"autoAddedTerms":[{"term":"  "},{"term":"向量库"}]})") << true << "向量库";
        QTest::newRow("unreadable answer") << 200 << QByteArray("ok") << true << QString();
        QTest::newRow("unknown request") << 404 << QByteArray() << true << QString();
        QTest::newRow("server error") << 500 << QByteArray() << false << QString();
        QTest::newRow("created") << 201 << QByteArray() << false << QString();
    }
    void dictationOutcome()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(bool, delivered);
        QFETCH(QString, term);
        m_fixture.backend().respond(QStringLiteral("POST"), QStringLiteral("/me/dictate/outcome"),
                                    {{"status", status}, {"body", answer.toStdString()}});
        auto client = m_fixture.client();
        const QByteArray report = R"({"captureReason":"idle","requestId":"R-1","windowComplete":true})";
        const DictateOutcomeSending::Outcome outcome = TestHelpers::runTask(client->reportDictateOutcome(report));
        QCOMPARE(outcome.delivered, delivered);
        // QString() in a row is null and stands for no learned term; an empty text that is not
        // null would be compared as a term.
        QCOMPARE(outcome.learnedTerm, term.isNull() ? std::nullopt : std::optional<QString>(term));
        const FakeBackend::Request request = m_fixture.only();
        QCOMPARE(request.path, QStringLiteral("/me/dictate/outcome"));
        // The report has to arrive byte for byte as it was given.
        QCOMPARE(request.body, report);
        QCOMPARE(EndpointFixture::fields(request), EndpointFixture::authenticatedJSONFields());
    }

    void outcomeWithoutSessionIsKept()
    {
        // Without a session this call returns a result with delivered false and sends nothing,
        // whereas deleteAccount throws the reader's error.
        QVERIFY(!TestHelpers::runTask(m_fixture.signedOutClient()->reportDictateOutcome("{}")).delivered);
        QVERIFY(m_fixture.requests().isEmpty());
    }

    void feedback()
    {
        using Result = BackendClient::FeedbackResult;
        const QByteArray form = R"({"kind":"bug","text":"崩了"})";
        auto signedOut = m_fixture.signedOutClient();
        // Feedback needs no session: the signed-out client still sends it, and the exact field
        // list below shows that no authorization header goes along.
        QCOMPARE(TestHelpers::runTask(signedOut->submitFeedback(form)), (Result{Result::Kind::sent, std::nullopt}));
        FakeBackend::Request request = m_fixture.only();
        QCOMPARE(request.path, QStringLiteral("/feedback"));
        QCOMPARE(request.body, form);
        QCOMPARE(EndpointFixture::fields(request), QStringList({QStringLiteral("content-type"), QStringLiteral("x-velor-client"),
                                                                QStringLiteral("x-velor-locale")}));
        // Drops the signed-out request, so that first() below is the signed-in client's.
        m_fixture.backend().reset();
        auto client = m_fixture.client();
        // A 429 passes on the server's message when error is an object holding one; with error as
        // plain text the result has no message. The 400 carries the same message as the first
        // answer, but its result leaves it out.
        m_fixture.backend().script(QStringLiteral("POST"), QStringLiteral("/feedback"),
                                   Json::Value::array({{{"status", 429}, {"json", {{"error", {{"message", "一小时后再试"}}}}}},
                                                       {{"status", 429}, {"json", {{"error", "slow_down"}}}},
                                                       {{"status", 400}, {"json", {{"error", {{"message", "一小时后再试"}}}}}}}));
        QCOMPARE(TestHelpers::runTask(client->submitFeedback(form)), (Result{Result::Kind::rateLimited, QStringLiteral("一小时后再试")}));
        QCOMPARE(EndpointFixture::fields(m_fixture.requests().first()),
                 EndpointFixture::authenticatedJSONFields({QStringLiteral("x-velor-client")}));
        QCOMPARE(TestHelpers::runTask(client->submitFeedback(form)), (Result{Result::Kind::rateLimited, std::nullopt}));
        QCOMPARE(TestHelpers::runTask(client->submitFeedback(form)), (Result{Result::Kind::refused, std::nullopt}));
        // Here no status arrives at all. The call still returns a result, transportFailure, and
        // does not throw.
        m_fixture.backend().respond(QStringLiteral("POST"), QStringLiteral("/feedback"), {{"drop", true}});
        QCOMPARE(TestHelpers::runTask(client->submitFeedback(form)).kind, Result::Kind::transportFailure);
    }
};

// The moc file follows the class because the code in it refers to the class's slots.
VELOR_TEST(AccountEndpointsTest)
#include "AccountEndpointsTest.moc"
