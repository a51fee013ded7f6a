/*
 * Pins the text forms of the dialog's phases and of the assistant's actions: phases as plain JSON
 * strings with localized labels, actions as flat JSON objects told apart by their "kind". Encoding
 * is compared byte by byte, decoding both with valid input and with input that must throw
 * Json::DecodingError. The data functions supply the rows, and the test of the same name runs once
 * for each.
 */
#include "dialog/VoiceAgentAction.h"
#include "dialog/VoiceAgentPhase.h"

#include "support/L10nScope.h"
#include "support/TestRegistry.h"

#include <QtTest>

// Lets QVariant hold an action, which the addColumn and QFETCH calls for this type depend on. It
// has to stand at global scope, ahead of their use.
Q_DECLARE_METATYPE(VoiceAgentAction)

class VoiceAgentTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The five phases in order, their raw strings, labels in simplified Chinese and in English.
    void phases()
    {
        // The lists below are parallel to this one by index, so a new phase needs an entry at the
        // same place in each.
        const QList<VoiceAgentPhase> expected = {VoiceAgentPhase::connecting, VoiceAgentPhase::listening,
                                                 VoiceAgentPhase::thinking, VoiceAgentPhase::speaking,
                                                 VoiceAgentPhase::ended};
        QCOMPARE(VoiceAgentPhases::all(), expected);
        const QStringList raw = {"connecting", "listening", "thinking", "speaking", "ended"};
        const QStringList chinese = {"连接中…", "在听…", "思考中…", "回复中…", "已结束"};
        const QStringList english = {"Connecting…", "Listening…", "Thinking…", "Replying…", "Ended"};
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const VoiceAgentPhase phase = expected[i];
            QCOMPARE(VoiceAgentPhases::rawValue(phase), raw[i]);
            QCOMPARE(VoiceAgentPhases::encode(phase), Json::Value(raw[i].toStdString()));
            QCOMPARE(VoiceAgentPhases::decode(VoiceAgentPhases::encode(phase)), phase);
            {
                // The block closes the Chinese scope before the English one opens, so the two
                // language settings never overlap.
                TestHelpers::L10nScope scope(AppLanguage::simplifiedChinese);
                QCOMPARE(VoiceAgentPhases::label(phase), chinese[i]);
            }
            TestHelpers::L10nScope scope(AppLanguage::english);
            QCOMPARE(VoiceAgentPhases::label(phase), english[i]);
        }
    }

    void phaseDecodeRejects_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("other string") << QByteArray(R"("idle")");
        // Raw strings match by exact case: "listening" decodes, "Listening" does not.
        QTest::newRow("capitals") << QByteArray(R"("Listening")");
        QTest::newRow("number") << QByteArray("1");
        QTest::newRow("null") << QByteArray("null");
    }

    void phaseDecodeRejects()
    {
        QFETCH(QByteArray, json);
        // The parse result is dereferenced unchecked, so rows must hold well-formed JSON; the
        // error then comes from decode().
        QVERIFY_THROWS_EXCEPTION(Json::DecodingError, (void)VoiceAgentPhases::decode(*Json::parse(json)));
    }

    // Every action encodes flat and decodes back equal.
    void actionRoundTrip_data()
    {
        QTest::addColumn<VoiceAgentAction>("action");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("insert") << VoiceAgentAction::insert("i") << QByteArray(R"({"kind":"insert","text":"i"})");
        QTest::newRow("copyBlock") << VoiceAgentAction::copyBlock("c") << QByteArray(R"({"kind":"copyBlock","text":"c"})");
        QTest::newRow("snippet") << VoiceAgentAction::snippet("签名") << QByteArray(R"({"kind":"snippet","name":"签名"})");
        // The events travel as a string holding JSON, not as a nested array, so the quotes inside
        // are escaped once more in the result.
        QTest::newRow("calendar") << VoiceAgentAction::calendar(R"([{"title":"a"}])")
                                  << QByteArray("{\"kind\":\"calendar\",\"json\":\"[{\\\"title\\\":\\\"a\\\"}]\"}");
        QTest::newRow("options") << VoiceAgentAction::options({"a", "b"}) << QByteArray(R"({"kind":"options","items":["a","b"]})");
        // An empty list still writes its "items" key.
        QTest::newRow("options empty") << VoiceAgentAction::options({}) << QByteArray(R"({"kind":"options","items":[]})");
        QTest::newRow("optionsPending") << VoiceAgentAction::optionsPending() << QByteArray(R"({"kind":"optionsPending"})");
        // The factory is called plainText, but the kind on the wire is "text".
        QTest::newRow("text") << VoiceAgentAction::plainText("t") << QByteArray(R"({"kind":"text","text":"t"})");
        QTest::newRow("send") << VoiceAgentAction::send() << QByteArray(R"({"kind":"send"})");
        // An empty "after" is written out, not dropped, since decoding demands the key.
        QTest::newRow("clearInput") << VoiceAgentAction::clearInput("b", "")
                                    << QByteArray(R"({"kind":"clearInput","before":"b","after":""})");
    }

    void actionRoundTrip()
    {
        QFETCH(VoiceAgentAction, action);
        QFETCH(QByteArray, json);
        // The ordered form keeps the keys as they were added, "kind" first, which makes comparing
        // bytes possible.
        const Json::Ordered encoded = action.encode();
        QCOMPARE(Json::encode(encoded, {.escapeSlashes = false}), json);
        // Decodes the row's literal and not the output above, so each direction is held to the
        // same fixed text.
        QCOMPARE(VoiceAgentAction::decode(*Json::parse(json)), action);
    }

    void actionDecode_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<VoiceAgentAction>("expected");
        // Keys that the kind does not use are ignored; the result equals a plain send.
        QTest::newRow("send with a stray text") << QByteArray(R"({"kind":"send","text":"x"})") << true << VoiceAgentAction::send();
        QTest::newRow("insert with a stray name") << QByteArray(R"({"kind":"insert","text":"i","name":"n"})") << true
                                                  << VoiceAgentAction::insert("i");
        // Both keys are required: a missing "after" is an error, where an empty one is fine. Rows
        // that must fail carry a default action only to fill the column.
        QTest::newRow("clearInput with only before") << QByteArray(R"({"kind":"clearInput","before":"b"})") << false << VoiceAgentAction();
        QTest::newRow("Insert in capitals") << QByteArray(R"({"kind":"Insert","text":"i"})") << false << VoiceAgentAction();
        QTest::newRow("no kind") << QByteArray(R"({"text":"i"})") << false << VoiceAgentAction();
        QTest::newRow("insert text a number") << QByteArray(R"({"kind":"insert","text":1})") << false << VoiceAgentAction();
        // One item of the wrong type rejects the whole list; it is not skipped.
        QTest::newRow("options with a number") << QByteArray(R"({"kind":"options","items":["a",1]})") << false << VoiceAgentAction();
        QTest::newRow("snippet under snippetName") << QByteArray(R"({"kind":"snippet","snippetName":"s"})") << false << VoiceAgentAction();
        QTest::newRow("not an object") << QByteArray(R"(["send"])") << false << VoiceAgentAction();
    }

    void actionDecode()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QFETCH(VoiceAgentAction, expected);
        // The expected action is compared only when the row decodes; otherwise the throw itself is
        // the result, and the cast to void discards the unused value.
        if (decodes)
            QCOMPARE(VoiceAgentAction::decode(*Json::parse(json)), expected);
        else
            QVERIFY_THROWS_EXCEPTION(Json::DecodingError, (void)VoiceAgentAction::decode(*Json::parse(json)));
    }
};

VELOR_TEST(VoiceAgentTest)
#include "VoiceAgentTest.moc"
