/*
 * Checks the translation between phrase records and their wire form in both directions.
 * PhrasePushError::from turns an HTTP status and body into the outcome the sync engine acts on,
 * jsonBody writes a mutation, and PhraseServerList::decode reads the server's answer. Decoding
 * forgives a bad item or revision but throws when the list itself is absent or of the wrong shape.
 */
#include "sync/PhraseMutation.h"
#include "sync/PhrasePushError.h"
#include "sync/PhraseServerList.h"

#include "support/TestRegistry.h"

#include <QtTest>

// Needed for the error column, whose values pass through QVariant between the table and the test.
Q_DECLARE_METATYPE(PhrasePushError)

// What crosses the phrase endpoints: the mutation body, the server's list and the push error.
class PhraseRecordsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pushErrorTable_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<PhrasePushError>("error");
        // A 400 is the one status here whose body chooses the kind of error: mutation_conflict,
        // flat or nested, is a conflict and another code a rejection.
        QTest::newRow("400 flat conflict") << 400 << QByteArray(R"({"error":"mutation_conflict"})") << PhrasePushError::conflict();
        QTest::newRow("400 nested conflict") << 400 << QByteArray(R"({"error":{"code":"mutation_conflict"}})") << PhrasePushError::conflict();
        QTest::newRow("400 other code") << 400 << QByteArray(R"({"error":"name_too_long"})") << PhrasePushError::rejected(QStringLiteral("name_too_long"));
        // Without a readable code the rejection still needs a reason, so bad_request stands in.
        QTest::newRow("400 empty") << 400 << QByteArray() << PhrasePushError::rejected(QStringLiteral("bad_request"));
        QTest::newRow("400 not JSON") << 400 << QByteArray("<html>") << PhrasePushError::rejected(QStringLiteral("bad_request"));
        // Codes are compared with case, so this is an ordinary rejection that keeps the spelling
        // it came with.
        QTest::newRow("400 conflict in capitals") << 400 << QByteArray(R"({"error":"MUTATION_CONFLICT"})") << PhrasePushError::rejected(QStringLiteral("MUTATION_CONFLICT"));
        QTest::newRow("403 nested") << 403 << QByteArray(R"({"error":{"code":"feature_off"}})") << PhrasePushError::failed(QStringLiteral("HTTP 403 feature_off"));
        QTest::newRow("403 flat") << 403 << QByteArray(R"({"error":"forbidden"})") << PhrasePushError::failed(QStringLiteral("HTTP 403 forbidden"));
        // The code is appended after a space, which remains when there is no code.
        QTest::newRow("403 empty") << 403 << QByteArray() << PhrasePushError::failed(QStringLiteral("HTTP 403 "));
        // The status alone decides: even a conflict code in the body gives unsupported, which
        // sends the engine to whole-list pushing.
        QTest::newRow("404") << 404 << QByteArray(R"({"error":"mutation_conflict"})") << PhrasePushError::unsupported();
        QTest::newRow("413") << 413 << QByteArray() << PhrasePushError::rejected(QStringLiteral("too_large"));
        QTest::newRow("401") << 401 << QByteArray() << PhrasePushError::failed(QStringLiteral("HTTP 401"));
        // The body's code is left out of the description here, unlike for 403.
        QTest::newRow("500") << 500 << QByteArray(R"({"error":"x"})") << PhrasePushError::failed(QStringLiteral("HTTP 500"));
    }
    void pushErrorTable()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(PhrasePushError, error);
        const PhrasePushError mapped = PhrasePushError::from(status, body);
        // Compared before the errors themselves, so that a failing row prints readable text.
        QCOMPARE(mapped.description(), error.description());
        QVERIFY(mapped == error);
    }

    void mutationBodyLeavesTheLocalNameHome()
    {
        // The deletion carries a local name, which remapPhraseOps can use to find the server's id.
        // The expected body has only its id, while the upsert does send its name.
        const PhraseMutation mutation{QStringLiteral("m-1"),
                                      {PhraseOp::upsert(QStringLiteral("A"), QStringLiteral("地址"), QStringLiteral("北京/朝阳")),
                                       PhraseOp::remove(QStringLiteral("B"), QStringLiteral("旧名")),
                                       PhraseOp::reorder({QStringLiteral("A"), QStringLiteral("C")})}};
        const Json::Value body = Json::parseOrThrow(mutation.jsonBody());
        // Both sides are parsed, so spacing in the written JSON does not matter.
        QCOMPARE(body, Json::parseOrThrow(QByteArray(R"({"mutationId":"m-1","ops":[)"
                                                       R"({"op":"upsert","id":"A","name":"地址","body":"北京/朝阳"},)"
                                                       R"({"op":"delete","id":"B"},)"
                                                       R"({"op":"reorder","ids":["A","C"]}]})")));
    }

    void serverListIsReadItemByItem()
    {
        // The middle item has a number for a name and no body; it is skipped and its neighbours
        // are kept. "b" has no id, which stays empty here for phraseItems to fill in.
        const PhraseServerList list = PhraseServerList::decode(QByteArray(
            R"({"phrases":[{"id":"1","name":"a","body":"x"},{"name":5},{"name":"b","body":"y"}],"rev":"7"})"));
        QCOMPARE(list.items.size(), 2);
        QCOMPARE(list.items[1].name, QStringLiteral("b"));
        QVERIFY(!list.items[1].id);
        // The revision came as the string "7", which is read as none instead of failing the list.
        // A number is required, as the next decode shows.
        QVERIFY(!list.rev);
        QCOMPARE(PhraseServerList::decode(QByteArray(R"({"phrases":[],"rev":7})")).rev, std::optional<qint64>(7));
        // A missing phrases key, an object in its place and a bare top-level array each throw, so
        // a malformed answer cannot pass for an empty list.
        QVERIFY_THROWS_EXCEPTION(Json::DecodingError, (void)PhraseServerList::decode(QByteArray(R"({"rev":7})")));
        QVERIFY_THROWS_EXCEPTION(Json::DecodingError, (void)PhraseServerList::decode(QByteArray(R"({"phrases":{}})")));
        QVERIFY_THROWS_EXCEPTION(Json::DecodingError, (void)PhraseServerList::decode(QByteArray("[]")));
    }
};

VELOR_TEST(PhraseRecordsTest)
#include "PhraseRecordsTest.moc"
