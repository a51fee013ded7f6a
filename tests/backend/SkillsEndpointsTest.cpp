/*
 * Runs the backend client's skill and persona calls against a fake backend and checks both sides:
 * the request that arrived and the value or error that came back. A test first sets the answers
 * for a method and path, then runs the client's coroutines to their end, then reads the recorded
 * requests. Scripted answers are used up in order, so the order of the calls in a test is part of
 * its meaning. The fixture is shared by the tests, which is why it is begun and ended around each
 * run. The writes share one table of calls; the reads have tests of their own.
 */
#include "backend/BackendClient.h"

#include "EndpointFixture.h"
#include "support/TestRegistry.h"

#include <QtTest>

using BackendTestSupport::describe;
using BackendTestSupport::thrown;

namespace {

using Call = std::function<QCoro::Task<>(BackendClient &)>;

// A complete skill as the server sends it. The read tests change one key at a time from this base,
// so a failure can be put down to that key.
const Json::Value kSkill = {{"id", 42}, {"ownerUid", nullptr}, {"name", "周报"}, {"description", "写周报时"},
                            {"body", "用要点写"}, {"enabled", true}, {"sortOrder", 3}, {"createdAt", 1700000000000}};

// Takes the object by value, so the change lands in a copy and the shared constants stay as they
// are for the next test. An existing key is overwritten; a new one is added.
Json::Value with(Json::Value object, const char *key, Json::Value value)
{
    object[key] = std::move(value);
    return object;
}

// Works on a copy, as with() does. A removed key differs from a null one: the tests use both to
// tell absent from null.
Json::Value without(Json::Value object, const char *key)
{
    object.erase(key);
    return object;
}

// The slash in the id is deliberate: it shows whether the client encodes an id before placing it
// in a path. The tagline is unset, so this soul also covers the body that has no tagline key.
const Soul kCalm{QStringLiteral("custom-A/B"), QStringLiteral("平静"), QStringLiteral("sf:leaf"), QStringLiteral("慢慢说"), false,
                 std::nullopt};

} // namespace

// Lets a column of the test table store a Call and QFETCH read it back. The macro has to stand
// outside the anonymous namespace.
Q_DECLARE_METATYPE(Call)

// The skills and personas endpoints against the fake backend.
class SkillsEndpointsTest : public QObject {
    Q_OBJECT

    EndpointFixture m_fixture;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.start()); }
    void cleanupTestCase() { m_fixture.stop(); }
    // Qt Test calls init() and cleanup() around each data row as well as each plain test. writes()
    // counts its requests from zero and relies on this.
    void init() { m_fixture.begin(); }
    void cleanup() { m_fixture.end(); }

    // Every write: its method, path and exact body; the answer is not read, any 2xx is success.
    void writes_data()
    {
        // The values of each row below must follow in this column order and with exactly these
        // types, and writes() fetches them by these names.
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("rawPath");
        QTest::addColumn<QByteArray>("body"); // empty: no body and no content type
        const SkillPayload payload{QStringLiteral("周报"), QStringLiteral("写周报时"), QStringLiteral("用要点写")};
        // The keys are in alphabetical order because the request body is encoded that way before
        // it is compared as bytes.
        const QByteArray payloadJson = R"({"body":"用要点写","description":"写周报时","name":"周报"})";
        // The lambda is wrapped in Call because the type streamed into a row must equal the
        // column's type. It captures the payload by value, since it runs in writes(), after this
        // function has returned.
        QTest::newRow("update skill") << Call([payload](BackendClient &c) { return c.updateSkill(42, payload); })
                                      << "PUT" << "/me/skills/42" << payloadJson;
        QTest::newRow("delete skill") << Call([](BackendClient &c) { return c.deleteSkill(7); }) << "DELETE" << "/me/skills/7"
                                      << QByteArray();
        QTest::newRow("switch skill") << Call([](BackendClient &c) { return c.setSkillEnabled(42, false); }) << "POST"
                                      << "/me/skills/42/enabled" << QByteArray(R"({"enabled":false})");
        // The order of the ids is the message here: 3, 1, 2 must arrive as given, unlike the
        // object keys, which are sorted for the comparison.
        QTest::newRow("reorder skills") << Call([](BackendClient &c) { return c.reorderSkills({3, 1, 2}); }) << "POST"
                                        << "/me/skills/reorder" << QByteArray(R"({"ids":[3,1,2]})");
        // An unset tagline leaves its key out of the body instead of sending null, and isPreset is
        // left out too.
        QTest::newRow("create soul without tagline") << Call([](BackendClient &c) { return c.createSoul(kCalm); }) << "POST"
                                                     << "/me/souls"
                                                     << QByteArray(R"({"displayName":"平静","emoji":"sf:leaf","id":"custom-A/B","promptText":"慢慢说"})");
        Soul tagged = kCalm;
        tagged.isPreset = true; // never sent
        tagged.tagline = QStringLiteral("一句话");
        // The id custom-A/B appears in two forms: percent-encoded as custom-A%2FB in the path,
        // where a bare slash would start another segment, and unchanged in the body.
        QTest::newRow("update soul, id as one segment")
            << Call([tagged](BackendClient &c) { return c.updateSoul(tagged); }) << "PUT" << "/me/souls/custom-A%2FB"
            << QByteArray(R"({"displayName":"平静","emoji":"sf:leaf","id":"custom-A/B","promptText":"慢慢说","tagline":"一句话"})");
        QTest::newRow("delete soul") << Call([](BackendClient &c) { return c.deleteSoul(QStringLiteral("custom-1")); })
                                     << "DELETE" << "/me/souls/custom-1" << QByteArray();
        QTest::newRow("active soul") << Call([](BackendClient &c) { return c.setActiveSoul(QStringLiteral("system.natural")); })
                                     << "PUT" << "/me/active-soul" << QByteArray(R"({"soulId":"system.natural"})");
        // Clearing the active soul sends an explicit null. This differs from the tagline, whose
        // key is dropped when unset.
        QTest::newRow("no active soul is null") << Call([](BackendClient &c) { return c.setActiveSoul(std::nullopt); }) << "PUT"
                                                << "/me/active-soul" << QByteArray(R"({"soulId":null})");
    }
    void writes()
    {
        QFETCH(Call, call);
        QFETCH(QString, method);
        QFETCH(QString, rawPath);
        QFETCH(QByteArray, body);
        auto client = m_fixture.client();
        // 204 without a body, then 200 with a body that is not JSON: both success.
        m_fixture.backend().script(method, QStringLiteral("/me/*"),
                                   Json::Value::array({{{"status", 204}}, {{"status", 200}, {"body", "<ok>"}}}));
        // The same call runs twice, and each run takes the next scripted answer: the 204 first,
        // then the 200 whose body cannot be parsed.
        TestHelpers::runTask(call(*client));
        TestHelpers::runTask(call(*client));
        const auto requests = m_fixture.requests();
        // Two calls make exactly two requests, so a repeated send after either answer would fail
        // here.
        QCOMPARE(requests.size(), 2);
        // The reference points into the local list above, so that list has to stay alive while the
        // request is examined.
        const FakeBackend::Request &request = requests.first();
        QCOMPARE(request.method, method);
        // The raw path still holds its percent-encoding. A decoded path could not tell
        // custom-A%2FB from two segments.
        QCOMPARE(request.rawPath, rawPath);
        QCOMPARE(request.query, QString());
        if (body.isEmpty()) {
            QVERIFY(request.body.isEmpty());
            QCOMPARE(EndpointFixture::fields(request), EndpointFixture::authenticatedFields());
        } else {
            // The received body is parsed and encoded again, so the expected bytes must match this
            // encoder's format and not the client's spacing.
            QCOMPARE(Json::encode(EndpointFixture::body(request), {true, false}), body);
            QCOMPARE(EndpointFixture::fields(request), EndpointFixture::authenticatedJSONFields());
        }
        QCOMPARE(request.headers.value(QStringLiteral("authorization")), QStringLiteral("Bearer test-token"));

        // A status outside 2xx goes through the status mapping.
        m_fixture.backend().respond(method, QStringLiteral("/me/*"),
                                    {{"status", 500}, {"json", {{"error", {{"code", "x"}, {"message", "服务器出错"}}}}}});
        const auto error = thrown<BackendError>(call(*client));
        // A failed QVERIFY returns from the test, which keeps the lines below from dereferencing
        // an empty result.
        QVERIFY(error);
        QCOMPARE(error->kind(), BackendError::Kind::other);
        // The text comes from error.message in the JSON answer; the code "x" beside it does not
        // show up in it.
        QCOMPARE(error->sourceText(), QStringLiteral("服务器出错"));
    }

    void signedOutSendsNothing()
    {
        auto client = m_fixture.signedOutClient();
        // One write and one read stand for both kinds of call: each ends with the fixture's own
        // exception, not with a BackendError.
        QVERIFY(thrown<EndpointFixture::SignedOut>(client->deleteSkill(1)));
        QVERIFY(thrown<EndpointFixture::SignedOut>(client->fetchSystemSouls()));
        QVERIFY(m_fixture.requests().isEmpty());
    }

    void skills()
    {
        auto client = m_fixture.client();
        // Six answers, used in this order: two skills, an empty list, an empty list under 201, a
        // skill without "enabled", a skill whose sortOrder is a string, and an object without
        // "skills". The first two belong to the successful fetches, the other four to the loop.
        m_fixture.backend().script(QStringLiteral("GET"), QStringLiteral("/me/skills"),
                                   Json::Value::array({{{"json", {{"skills", {kSkill, with(kSkill, "ownerUid", "u1")}}}}},
                                                       {{"json", {{"skills", Json::Value::array()}}}},
                                                       {{"status", 201}, {"json", {{"skills", Json::Value::array()}}}},
                                                       {{"json", {{"skills", {kSkill, without(kSkill, "enabled")}}}}},
                                                       {{"json", {{"skills", {with(kSkill, "sortOrder", "3")}}}}},
                                                       {{"json", Json::Value::object()}}}));
        const QList<Skill> skills = TestHelpers::runTask(client->fetchSkills());
        QCOMPARE(skills.size(), 2);
        QCOMPARE(skills[0].id, 42);
        // A null ownerUid is read as unset, while "u1" in the second skill is kept as a value.
        QVERIFY(!skills[0].ownerUid);
        QCOMPARE(skills[1].ownerUid, std::optional<QString>(QStringLiteral("u1")));
        // Taken before the later fetches add requests of their own.
        const FakeBackend::Request request = m_fixture.only();
        QCOMPARE(request.method, QStringLiteral("GET"));
        QCOMPARE(request.rawPath, QStringLiteral("/me/skills"));
        QCOMPARE(EndpointFixture::fields(request), EndpointFixture::freshReadFields());
        QVERIFY(TestHelpers::runTask(client->fetchSkills()).isEmpty());
        // Only 200 reads a list; one bad skill fails the whole answer.
        for (const auto kind : {BackendError::Kind::other, BackendError::Kind::network, BackendError::Kind::network,
                                BackendError::Kind::network}) {
            // The 201 gives other although its body is well formed. The missing key, the wrong
            // type and the missing list each give network, and the good skill beside the
            // incomplete one is not returned.
            const auto error = thrown<BackendError>(client->fetchSkills());
            QVERIFY(error);
            QCOMPARE(error->kind(), kind);
        }

        // Creating answers with the new skill, under any 2xx.
        m_fixture.backend().respond(QStringLiteral("POST"), QStringLiteral("/me/skills"), {{"status", 201}, {"json", {{"skill", kSkill}}}});
        const Skill created = TestHelpers::runTask(
            client->createSkill({QStringLiteral("周报"), QStringLiteral("写周报时"), QStringLiteral("用要点写")}));
        // The payload has no sort order, so the 3 can only come from the skill in the answer.
        QCOMPARE(created.sortOrder, 3);
        // The last request is the POST, since the fetches above have already been recorded in the
        // same list.
        QCOMPARE(EndpointFixture::body(m_fixture.requests().last()),
                 Json::Value({{"name", "周报"}, {"description", "写周报时"}, {"body", "用要点写"}}));
        m_fixture.backend().respond(QStringLiteral("POST"), QStringLiteral("/me/skills"), {{"status", 201}, {"json", {{"ok", true}}}});
        // A 201 alone is not enough for a create: the answer here has no "skill" object to return,
        // and that counts as a network error.
        QCOMPARE(thrown<BackendError>(client->createSkill({}))->kind(), BackendError::Kind::network);
    }

    void souls()
    {
        auto client = m_fixture.client();
        const Json::Value soul = {{"id", "system.calm"}, {"displayName", "平静"}, {"emoji", "🍃"}, {"promptText", "慢慢说"},
                                  {"isPreset", false}, {"tagline", nullptr}};
        m_fixture.backend().respond(QStringLiteral("GET"), QStringLiteral("/me/system-souls"),
                                    {{"json", {{"souls", {soul, with(soul, "tagline", "一句话")}}}}});
        // Two answers for two fetches: a soul with no tagline key, then a list whose second soul
        // lacks its emoji.
        m_fixture.backend().script(QStringLiteral("GET"), QStringLiteral("/me/souls"),
                                   Json::Value::array({{{"json", {{"souls", {without(soul, "tagline")}}}}},
                                                       {{"json", {{"souls", {soul, without(soul, "emoji")}}}}}}));
        const QList<Soul> system = TestHelpers::runTask(client->fetchSystemSouls());
        QCOMPARE(system.size(), 2);
        QVERIFY(system[0].isPreset && system[1].isPreset); // the list decides, not the answer's "isPreset"
        QVERIFY(!system[0].tagline);
        QCOMPARE(system[1].tagline, std::optional<QString>(QStringLiteral("一句话")));
        const QList<Soul> custom = TestHelpers::runTask(client->fetchCustomSouls());
        QCOMPARE(custom.size(), 1);
        // An absent tagline reads as unset, just like the null one in the system list.
        QVERIFY(!custom[0].isPreset && !custom[0].tagline);
        QCOMPARE(custom[0].emoji, QStringLiteral("🍃"));
        // The missing emoji fails the whole list, even though the first soul in it is complete.
        QCOMPARE(thrown<BackendError>(client->fetchCustomSouls())->kind(), BackendError::Kind::network);
    }

    // Absent is not empty: no preset order keeps the stored one; no active soul is told apart.
    void activeSoulAndPresetOrder()
    {
        auto client = m_fixture.client();
        // Five answers, one for each fetch below: no key, null, an empty array, two ids, and a
        // string where an array belongs.
        m_fixture.backend().script(QStringLiteral("GET"), QStringLiteral("/me/preset-order"),
                                   Json::Value::array({{{"json", Json::Value::object()}},
                                                       {{"json", {{"ids", nullptr}}}},
                                                       {{"json", {{"ids", Json::Value::array()}}}},
                                                       {{"json", {{"ids", {"system.calm", "system.natural"}}}}},
                                                       {{"json", {{"ids", "system.calm"}}}}}));
        QCOMPARE(TestHelpers::runTask(client->fetchPresetOrder()), std::optional<QStringList>());
        QCOMPARE(TestHelpers::runTask(client->fetchPresetOrder()), std::optional<QStringList>());
        // An empty array gives a list that is set but empty, whereas the two answers before it
        // give no list at all.
        QCOMPARE(TestHelpers::runTask(client->fetchPresetOrder()), std::optional<QStringList>(QStringList()));
        QCOMPARE(TestHelpers::runTask(client->fetchPresetOrder()),
                 std::optional<QStringList>({QStringLiteral("system.calm"), QStringLiteral("system.natural")}));
        QCOMPARE(thrown<BackendError>(client->fetchPresetOrder())->kind(), BackendError::Kind::network);

        m_fixture.backend().script(QStringLiteral("GET"), QStringLiteral("/me/active-soul"),
                                   Json::Value::array({{{"json", Json::Value::object()}},
                                                       {{"json", {{"soulId", nullptr}}}},
                                                       {{"json", {{"soulId", "custom-1"}}}},
                                                       {{"json", {{"soulId", 5}}}}}));
        QCOMPARE(TestHelpers::runTask(client->fetchActiveSoul()), std::optional<QString>());
        QCOMPARE(TestHelpers::runTask(client->fetchActiveSoul()), std::optional<QString>());
        QCOMPARE(TestHelpers::runTask(client->fetchActiveSoul()), std::optional<QString>(QStringLiteral("custom-1")));
        // A number in place of the id is an error. Reading it as unset would make a malformed
        // answer look like "no active soul".
        QCOMPARE(thrown<BackendError>(client->fetchActiveSoul())->kind(), BackendError::Kind::network);
    }

    void identifiersThatNameNoItemAreRefused()
    {
        auto client = m_fixture.client();
        // In a URL path "." and ".." are steps, not names: /me/souls/.. would lead to /me/. An
        // empty id would leave the path of the collection.
        for (const QString &id : {QStringLiteral(".."), QStringLiteral("."), QString()})
            QCOMPARE(thrown<BackendError>(client->deleteSoul(id))->kind(), BackendError::Kind::network);
        // The errors above have the kind network, yet no request was made: the ids are refused
        // before sending.
        QVERIFY(m_fixture.requests().isEmpty());
    }
};

// The class is declared in a .cpp file, so the moc output has to be included below it to supply
// the code that Q_OBJECT needs.
VELOR_TEST(SkillsEndpointsTest)
#include "SkillsEndpointsTest.moc"
