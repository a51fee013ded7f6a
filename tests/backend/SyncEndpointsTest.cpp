/*
 * Runs the dictionary, settings and phrase calls of the backend client against a fake backend and
 * checks the requests sent, the values read and the errors thrown. The three areas report failure
 * differently: the dictionary uses BackendError, settings have their own transport error, and
 * phrases mix the two, with the mutation push using its own type. Error tables set one answer per
 * row and compare the description of the thrown error with the expected one. Later answers for the
 * same method and path replace earlier ones, so a test can go on from success to failure.
 */
#include "backend/BackendClient.h"

#include "EndpointFixture.h"
#include "support/TestRegistry.h"

#include <QTcpServer>
#include <QtTest>

using BackendTestSupport::thrown;
using Kind = BackendError::Kind;

// Lets the error tables hold these types as column values.
Q_DECLARE_METATYPE(PhrasePushError)
Q_DECLARE_METATYPE(SettingsSyncTransportError)

namespace {

// A journal entry that adds nothing and deletes one word. Its id M-1 is the one the "same id" row
// must echo.
DictionaryMutation mutation()
{
    return DictionaryMutation{QStringLiteral("M-1"), {}, {QStringLiteral("旧词")}};
}

// An answer with a status and, if given, a JSON body. A null body means no "json" key at all, so
// status(401) is a bare status, and this helper cannot produce a body that is a literal null.
Json::Value status(int code, Json::Value body = nullptr)
{
    Json::Value response{{"status", code}};
    if (!body.is_null())
        response["json"] = std::move(body);
    return response;
}

} // namespace

// The dictionary, settings and phrase endpoints against the fake backend, with the error types of
// the settings and phrase sync.
class SyncEndpointsTest : public QObject {
    Q_OBJECT

    EndpointFixture m_fixture;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.start()); }
    void cleanupTestCase() { m_fixture.stop(); }
    // Runs before each data row too, so requests recorded by one row do not count in the next.
    void init() { m_fixture.begin(); }
    void cleanup() { m_fixture.end(); }

    void dictionaryReads()
    {
        auto client = m_fixture.client();
        m_fixture.backend().respond(QStringLiteral("GET"), QStringLiteral("/me/dictionary"), {{"json", {{"terms", {"向量库", "Velor"}}}}});
        // The four terms cover the source in turn: "auto", the same word with a capital, no
        // source, and "manual".
        m_fixture.backend().respond(QStringLiteral("GET"), QStringLiteral("/me/dictionary/detail"),
                                    {{"json", {{"terms", {{{"term", "a"}, {"source", "auto"}}, {{"term", "b"}, {"source", "Auto"}},
                                                          {{"term", "c"}}, {{"term", "d"}, {"source", "manual"}}}}}}});
        QCOMPARE(TestHelpers::runTask(client->fetchDictionary()), QStringList({QStringLiteral("向量库"), QStringLiteral("Velor")}));
        const QList<DictionaryTerm> detail = TestHelpers::runTask(client->fetchDictionaryDetail());
        QList<DictionaryTermSource> sources;
        for (const DictionaryTerm &term : detail)
            sources.append(term.source);
        // Just the exact lower-case "auto" counts as learned. "Auto" and a missing source are both
        // read as manual and do not fail the list.
        QCOMPARE(sources, QList<DictionaryTermSource>({DictionaryTermSource::autoLearned, DictionaryTermSource::manual,
                                                       DictionaryTermSource::manual, DictionaryTermSource::manual}));
        for (const auto &request : m_fixture.requests())
            QCOMPARE(EndpointFixture::fields(request), EndpointFixture::freshReadFields());
        // This entry has a source but no term. The word itself is required, so the answer is
        // rejected as a whole.
        m_fixture.backend().respond(QStringLiteral("GET"), QStringLiteral("/me/dictionary/detail"), {{"json", {{"terms", {{{"source", "auto"}}}}}}});
        QCOMPARE(thrown<BackendError>(client->fetchDictionaryDetail())->kind(), Kind::network);
    }

    // A journal entry counts as sent only when the server echoes its mutation id.
    void dictionaryMutationIsAcknowledged_data()
    {
        // The answer column is the complete JSON body sent under status 200, so the rows differ in
        // the mutation id alone.
        QTest::addColumn<Json::Value>("answer");
        QTest::addColumn<bool>("acknowledged");
        QTest::newRow("same id") << Json::Value{{"terms", {"新词"}}, {"mutationId", "M-1"}} << true;
        QTest::newRow("no id") << Json::Value{{"terms", {"新词"}}} << false;
        QTest::newRow("another id") << Json::Value{{"terms", {"新词"}}, {"mutationId", "M-2"}} << false;
    }
    void dictionaryMutationIsAcknowledged()
    {
        QFETCH(Json::Value, answer);
        QFETCH(bool, acknowledged);
        m_fixture.backend().respond(QStringLiteral("POST"), QStringLiteral("/me/dictionary/mutations"), {{"json", answer}});
        auto client = m_fixture.client();
        if (acknowledged) {
            // The result is the server's list: "新词" appears nowhere in the request.
            QCOMPARE(TestHelpers::runTask(client->pushDictionaryMutation({}, std::nullopt, mutation())), QStringList({QStringLiteral("新词")}));
        } else {
            // The answer is a 200 with valid terms, and the push still fails because the id is
            // absent or different. The caller must not treat the entry as sent.
            const auto error = thrown<BackendError>(client->pushDictionaryMutation({}, std::nullopt, mutation()));
            QCOMPARE(error->kind(), Kind::network);
            QCOMPARE(error->sourceText(), QStringLiteral("dictionary mutation was not acknowledged"));
        }
        // Checked for each row: an unacknowledged push has reached the server as well, in the same
        // form as an acknowledged one.
        const FakeBackend::Request request = m_fixture.only();
        QCOMPARE(request.method, QStringLiteral("POST"));
        // Empty word lists are still sent.
        QCOMPARE(Json::encode(EndpointFixture::body(request), {true}),
                 QByteArray(R"({"addedTerms":[],"deletedTerms":["旧词"],"mutationId":"M-1","terms":[]})"));
        QCOMPARE(EndpointFixture::fields(request), EndpointFixture::authenticatedJSONFields());
    }

    void dictionaryUpload()
    {
        auto client = m_fixture.client();
        m_fixture.backend().respond(QStringLiteral("PUT"), QStringLiteral("/me/dictionary"),
                                    {{"json", {{"terms", {"a", "b"}}, {"mutationId", "whatever"}}}});
        // Without a mutation the same client method sends a PUT of the whole list instead of a
        // POST to the mutations path. The unrelated mutationId in the answer does no harm here,
        // since there is none to compare it with.
        QCOMPARE(TestHelpers::runTask(client->pushDictionaryMutation({QStringLiteral("a"), QStringLiteral("b")}, QStringList{QStringLiteral("b")},
                                                                     std::nullopt)),
                 QStringList({QStringLiteral("a"), QStringLiteral("b")}));
        (void)TestHelpers::runTask(client->pushDictionaryMutation({QStringLiteral("a")}, std::nullopt, std::nullopt));
        const auto requests = m_fixture.requests();
        QCOMPARE(requests[0].method, QStringLiteral("PUT"));
        // The second argument travels as baseTerms beside the full list.
        QCOMPARE(EndpointFixture::body(requests[0]), Json::Value({{"terms", {"a", "b"}}, {"baseTerms", {"b"}}}));
        // An unset base leaves its key out, unlike the empty word lists of a mutation, which are
        // sent as empty arrays.
        QCOMPARE(EndpointFixture::body(requests[1]), Json::Value({{"terms", {"a"}}}));
    }

    void settingsRequests()
    {
        auto client = m_fixture.client();
        m_fixture.backend().respond(QStringLiteral("GET"), QStringLiteral("/me/settings"),
                                    {{"json", {{"rev", 4}, {"items", {{{"key", "dictation.joiner"}, {"value", false}, {"rev", 3}}}}}}});
        const SettingsServerList list = TestHelpers::runTask(client->fetchSettings());
        // The list has a revision of its own, 4, which is not that of the item inside it, 3.
        QCOMPARE(list.rev, 4);
        QCOMPARE(list.items.size(), 1);
        SettingsMutation mutation;
        mutation.mutationId = QStringLiteral("MUT-1");
        mutation.changes = {{QStringLiteral("dictation.joiner"), SettingValue::boolean(true)}};
        const SettingsPushResult pushed = TestHelpers::runTask(client->pushSettings(mutation));
        // The applied keys must match the one key in the mutation. The test itself sets an answer
        // for the GET alone, not for this push.
        QCOMPARE(pushed.appliedKeys(), QStringList({QStringLiteral("dictation.joiner")}));
        const auto requests = m_fixture.requests();
        QCOMPARE(requests.size(), 2);
        // Settings requests carry one header more than the other reads and writes: x-velor-client,
        // on the fetch and on the push.
        QCOMPARE(EndpointFixture::fields(requests[0]), EndpointFixture::freshReadFields({QStringLiteral("x-velor-client")}));
        QCOMPARE(requests[1].method, QStringLiteral("POST"));
        // The setting value goes out as a plain JSON true, without a wrapper that names its type.
        QCOMPARE(EndpointFixture::body(requests[1]),
                 Json::Value({{"mutationId", "MUT-1"}, {"changes", {{{"key", "dictation.joiner"}, {"value", true}}}}}));
        QCOMPARE(EndpointFixture::fields(requests[1]), EndpointFixture::authenticatedJSONFields({QStringLiteral("x-velor-client")}));
    }

    void settingsErrors_data()
    {
        QTest::addColumn<Json::Value>("response");
        QTest::addColumn<SettingsSyncTransportError>("error");
        // 401 has an error of its own here; in the phrase table further down it is a plain
        // failure.
        QTest::newRow("401") << status(401) << SettingsSyncTransportError::unauthorized();
        // The code is a plain string under "error". mutation_conflict gets its own error, and the
        // other code in the next row is passed on as the reason of a bad request.
        QTest::newRow("400 conflict") << status(400, {{"error", "mutation_conflict"}}) << SettingsSyncTransportError::mutationConflict();
        QTest::newRow("400 other code") << status(400, {{"error", "unknown_key"}}) << SettingsSyncTransportError::badRequest(QStringLiteral("unknown_key"));
        // A body that is not JSON has no code to pass on, so the fixed reason "bad_request" takes
        // its place.
        QTest::newRow("400 unreadable") << Json::Value{{"status", 400}, {"body", "?"}} << SettingsSyncTransportError::badRequest(QStringLiteral("bad_request"));
        QTest::newRow("500") << status(500) << SettingsSyncTransportError::failed(QStringLiteral("HTTP 500"));
        // Status 200 is not enough: an array and plain text are both reported as "decode".
        QTest::newRow("200 not an object") << Json::Value{{"json", Json::Value::array()}} << SettingsSyncTransportError::failed(QStringLiteral("decode"));
        QTest::newRow("200 not JSON") << Json::Value{{"body", "ok"}} << SettingsSyncTransportError::failed(QStringLiteral("decode"));
    }
    void settingsErrors()
    {
        QFETCH(Json::Value, response);
        QFETCH(SettingsSyncTransportError, error);
        // The same answer is set for the GET and the POST, because fetch and push are expected to
        // map errors alike.
        m_fixture.backend().respond(QStringLiteral("GET"), QStringLiteral("/me/settings"), response);
        m_fixture.backend().respond(QStringLiteral("POST"), QStringLiteral("/me/settings"), response);
        auto client = m_fixture.client();
        const auto fetchError = thrown<SettingsSyncTransportError>(client->fetchSettings());
        QVERIFY(fetchError);
        // The descriptions are compared as text, which is also what a failing row prints.
        QCOMPARE(fetchError->description(), error.description());
        // The mutation has no changes and is sent all the same; the error expected here comes from
        // the answer.
        const auto pushError = thrown<SettingsSyncTransportError>(client->pushSettings(SettingsMutation::make({})));
        QVERIFY(pushError);
        QCOMPARE(pushError->description(), error.description());
    }

    void settingsTransportFailures()
    {
        // No session: unauthorized, and nothing sent.
        auto signedOut = m_fixture.signedOutClient();
        // The missing session arrives as the settings error type, not as the exception of the
        // signed-out fixture. A caller of these two methods has one type to catch.
        QCOMPARE(thrown<SettingsSyncTransportError>(signedOut->fetchSettings())->kind(), SettingsSyncTransportError::Kind::unauthorized);
        QCOMPARE(thrown<SettingsSyncTransportError>(signedOut->pushSettings(SettingsMutation::make({})))->kind(),
                 SettingsSyncTransportError::Kind::unauthorized);
        QVERIFY(m_fixture.requests().isEmpty());
        // A dropped connection is a failure with the transport's description.
        m_fixture.backend().respond(QStringLiteral("GET"), QStringLiteral("/me/settings"), {{"drop", true}});
        // The temporary client lives until the end of this full expression, so the call has to
        // finish within it.
        const auto error = thrown<SettingsSyncTransportError>(m_fixture.client()->fetchSettings());
        QCOMPARE(error->kind(), SettingsSyncTransportError::Kind::failed);
        // The wording comes from the transport, so the test asks for some text and does not fix
        // which.
        QVERIFY(!error->text().isEmpty());
    }

    void phraseMutationErrors_data()
    {
        QTest::addColumn<Json::Value>("response");
        QTest::addColumn<PhrasePushError>("error");
        // A 404 is read as a server without this endpoint and kept apart from a rejected mutation.
        QTest::newRow("404") << status(404) << PhrasePushError::unsupported();
        // The reason "too_large" comes from the status, since this answer has no body.
        QTest::newRow("413") << status(413) << PhrasePushError::rejected(QStringLiteral("too_large"));
        // The code is accepted in two shapes, as a string under "error" and, in the next row, as
        // "code" in an object. Both must end as the same conflict.
        QTest::newRow("400 flat conflict") << status(400, {{"error", "mutation_conflict"}}) << PhrasePushError::conflict();
        QTest::newRow("400 nested conflict") << status(400, {{"error", {{"code", "mutation_conflict"}}}}) << PhrasePushError::conflict();
        QTest::newRow("400 unreadable") << Json::Value{{"status", 400}, {"body", "?"}} << PhrasePushError::rejected(QStringLiteral("bad_request"));
        // Other statuses become a failure that names the status, followed by the code if there is
        // one: "HTTP 403 feature_off" here, just "HTTP 401" in the next row.
        QTest::newRow("403 nested") << status(403, {{"error", {{"code", "feature_off"}}}}) << PhrasePushError::failed(QStringLiteral("HTTP 403 feature_off"));
        QTest::newRow("401") << status(401) << PhrasePushError::failed(QStringLiteral("HTTP 401"));
        // A revision without the phrases is not a usable answer, even under 200.
        QTest::newRow("200 without phrases") << Json::Value{{"json", {{"rev", 1}}}} << PhrasePushError::failed(QStringLiteral("decode"));
    }
    void phraseMutationErrors()
    {
        QFETCH(Json::Value, response);
        QFETCH(PhrasePushError, error);
        m_fixture.backend().respond(QStringLiteral("POST"), QStringLiteral("/me/phrases/mutations"), response);
        const auto thrownError = thrown<PhrasePushError>(m_fixture.client()->pushPhraseMutation({QStringLiteral("m"), {}}));
        QVERIFY(thrownError);
        QCOMPARE(thrownError->description(), error.description());
    }

    void phrases()
    {
        auto client = m_fixture.client();
        // The second entry has a number as its name and neither id nor body.
        m_fixture.backend().respond(QStringLiteral("GET"), QStringLiteral("/me/phrases"),
                                    {{"json", {{"phrases", {{{"id", "1"}, {"name", "地址"}, {"body", "北京"}}, {{"name", 3}}}}, {"rev", 9}}}});
        m_fixture.backend().respond(QStringLiteral("POST"), QStringLiteral("/me/phrases/mutations"),
                                    {{"json", {{"phrases", Json::Value::array()}, {"rev", 10}}}});
        const PhraseServerList list = TestHelpers::runTask(client->fetchPhrases());
        // The unusable entry is skipped and the good one kept. A dictionary term without its word,
        // by contrast, fails the whole answer.
        QCOMPARE(list.items.size(), 1);
        QCOMPARE(list.rev, std::optional<qint64>(9));
        const PhraseMutation mutation{QStringLiteral("m-1"), {PhraseOp::remove(QStringLiteral("1"), QStringLiteral("地址"))}};
        // The revision is read from the answer to the push, 10, and not carried over from the
        // fetch, 9.
        QCOMPARE(TestHelpers::runTask(client->pushPhraseMutation(mutation)).rev, std::optional<qint64>(10));
        const QList<ServerPhrase> sent{{QStringLiteral("地址"), QStringLiteral("北京")}};
        m_fixture.backend().respond(QStringLiteral("PUT"), QStringLiteral("/me/phrases"), {{"status", 200}});
        QCOMPARE(TestHelpers::runTask(client->putPhrases(sent)), sent); // an empty answer: the phrases sent
        // Copied at this point so that the three successful calls can be counted before the
        // failing ones below add to the record.
        const auto requests = m_fixture.requests();
        QCOMPARE(requests.size(), 3);
        QCOMPARE(EndpointFixture::fields(requests[0]), EndpointFixture::freshReadFields());
        // The operation is built with an id and a name, but a delete sends just the id.
        QCOMPARE(EndpointFixture::body(requests[1]), Json::Value({{"mutationId", "m-1"}, {"ops", {{{"op", "delete"}, {"id", "1"}}}}}));
        QCOMPARE(EndpointFixture::fields(requests[1]), EndpointFixture::authenticatedJSONFields());
        QCOMPARE(requests[2].method, QStringLiteral("PUT"));
        // A full upload sends name and body; these phrases have no id in the request.
        QCOMPARE(EndpointFixture::body(requests[2]), Json::Value({{"phrases", {{{"name", "地址"}, {"body", "北京"}}}}}));

        // The list fetch keeps the client's own errors; the push has its own even without a session.
        m_fixture.backend().respond(QStringLiteral("GET"), QStringLiteral("/me/phrases"), status(401));
        // Here a 401 keeps the client's unauthorized kind, while the same status on the mutation
        // push is a failed push.
        QCOMPARE(thrown<BackendError>(client->fetchPhrases())->kind(), Kind::unauthorized);
        // A missing session gives the text "unauthorized", which tells it apart from a server's
        // refusal, reported as "HTTP 401".
        QCOMPARE(thrown<PhrasePushError>(m_fixture.signedOutClient()->pushPhraseMutation(mutation))->description(),
                 PhrasePushError::failed(QStringLiteral("unauthorized")).description());
        m_fixture.backend().respond(QStringLiteral("POST"), QStringLiteral("/me/phrases/mutations"), {{"drop", true}});
        // A dropped connection counts as failed, neither as a conflict nor as a rejection, since
        // no answer was received that could say so.
        QCOMPARE(thrown<PhrasePushError>(client->pushPhraseMutation(mutation))->kind(), PhrasePushError::Kind::failed);
    }
};

VELOR_TEST(SyncEndpointsTest)
#include "SyncEndpointsTest.moc"
