/*
 * Checks a history entry without any store: its JSON is written and read back, and the verb and
 * text shown for it are compared with literal results. Most cases start from the entry helper,
 * which fills the required fields, and then set the optional field that decides the outcome.
 * Malformed entries must be refused with a decoding error, while an unusable sync flag merely
 * reads as false. The display cases follow a fixed order of fallbacks, from the entry's own fields
 * down to a generic word or an empty text. The last test reads the server's form of a log, which
 * is a type of its own.
 */
#include "history/InteractionLog.h"
#include "history/ServerInteractionLog.h"
#include "history/TranslationEntry.h"

#include "support/L10nScope.h"
#include "support/TestRegistry.h"

#include <QtTest>

// Lets an InteractionLog be a column of test data, as displayText_data needs. It has to stand
// outside any namespace and before the first addColumn that uses the type.
Q_DECLARE_METATYPE(InteractionLog)

namespace {

Json::Value json(const char *text)
{
    return Json::parseOrThrow(QByteArray(text));
}

// Absent and empty are different here: pass std::nullopt for a field that is not there. The fixed
// id and time appear literally in the JSON expected for the bare entry, so changing either one
// breaks that comparison.
InteractionLog entry(InteractionKind kind, std::optional<QString> input, std::optional<QString> output)
{
    InteractionLog log;
    log.id = 1;
    log.kind = kind;
    log.inputText = std::move(input);
    log.outputText = std::move(output);
    log.createdAt = 1700000000000;
    return log;
}

} // namespace

// A history entry: its stored JSON form and the texts a history row shows for it.
class HistoryEntryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The entry goes through JSON text and back, not just through a Json::Value, so number
    // formatting and parsing are covered too. The final comparison is of whole entries, which
    // means that a field lost on either side fails it.
    void storedFormRoundTripsWithTheRecordingKey()
    {
        InteractionLog log = entry(InteractionKind::ask, QStringLiteral("问题"), QStringLiteral("**答案**"));
        log.requestId = QStringLiteral("REQ-1");
        log.createdAt = 1712345678901.0;
        log.audioFilename = QStringLiteral("clip-1.opus");
        log.isSynced = true;
        const Json::Value written = log.encode();
        // The stored key differs from the field's name: audioFilename is written as
        // retryAudioFilename. Entries already on disk would lose their recording if the key
        // changed on both sides, and the round trip alone would not notice.
        QCOMPARE(written.at("retryAudioFilename"), Json::Value("clip-1.opus"));
        QVERIFY(!written.contains("audioFilename"));
        // Milliseconds as a plain JSON number, never a date text.
        QCOMPARE(Json::encode(written["createdAt"]), QByteArray("1712345678901"));
        QCOMPARE(InteractionLog::decode(Json::parseOrThrow(Json::encode(written))), log);

        // Absent fields leave their keys out: exactly the four that are always written.
        const Json::Value bare = entry(InteractionKind::dictate, std::nullopt, std::nullopt).encode();
        // Comparing the whole text means that any extra key fails the test, even one with a null
        // value. The false isSynced is written out, not omitted.
        QCOMPARE(Json::encode(bare, {true}), QByteArray(R"({"createdAt":1700000000000,"id":1,"isSynced":false,"kind":"dictate"})"));
    }

    // Required fields are strict: id a whole number, createdAt a number, kind one of the known
    // names in exact case. A null text field counts as absent, but one of the wrong type makes the
    // entire entry unreadable.
    void reading_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("synced");
        QTest::newRow("synced") << QByteArray(R"({"id":1,"kind":"ask","createdAt":5,"isSynced":true})") << true << true;
        QTest::newRow("no isSynced") << QByteArray(R"({"id":1,"kind":"ask","createdAt":5})") << true << false;
        QTest::newRow("null isSynced") << QByteArray(R"({"id":1,"kind":"ask","createdAt":5,"isSynced":null})") << true << false;
        // The sync flag is the lenient one: missing, null or of the wrong type, it reads as false
        // and the entry is kept.
        QTest::newRow("text isSynced") << QByteArray(R"({"id":1,"kind":"ask","createdAt":5,"isSynced":"yes"})") << true << false;
        QTest::newRow("null text is absent") << QByteArray(R"({"id":1,"kind":"variants","createdAt":5,"inputText":null})") << true << false;
        QTest::newRow("kind in capitals") << QByteArray(R"({"id":1,"kind":"Ask","createdAt":5})") << false << false;
        QTest::newRow("unknown kind") << QByteArray(R"({"id":1,"kind":"translate","createdAt":5})") << false << false;
        QTest::newRow("no createdAt") << QByteArray(R"({"id":1,"kind":"ask"})") << false << false;
        QTest::newRow("date text") << QByteArray(R"({"id":1,"kind":"ask","createdAt":"2024-01-01T00:00:00Z"})") << false << false;
        QTest::newRow("fractional id") << QByteArray(R"({"id":1.5,"kind":"ask","createdAt":5})") << false << false;
        QTest::newRow("number as text field") << QByteArray(R"({"id":1,"kind":"ask","createdAt":5,"outputText":3})") << false << false;
    }
    void reading()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, readable);
        QFETCH(bool, synced);
        // Both ways out check the readable column, so an entry that decodes when it should not
        // fails just as one that throws when it should not. For unreadable rows the synced column
        // is not looked at.
        try {
            const InteractionLog log = InteractionLog::decode(Json::parseOrThrow(text));
            QVERIFY(readable);
            QCOMPARE(log.isSynced, synced);
            // Holds for each readable row because none of them carries an input text. A new row
            // that does would fail here.
            QVERIFY(!log.inputText);
        } catch (const Json::DecodingError &) {
            QVERIFY(!readable);
        }
    }

    void displayVerb_data()
    {
        QTest::addColumn<InteractionKind>("kind");
        QTest::addColumn<QString>("sourceVerb");
        QTest::addColumn<QString>("taskLabel");
        QTest::addColumn<QString>("skillName");
        QTest::addColumn<QString>("verb");
        const QString none; // a null QString stands for an absent field
        // A dictation keeps its own word even when a source verb is set.
        QTest::newRow("dictation") << InteractionKind::dictate << QStringLiteral("翻译") << none << none << QStringLiteral("听写");
        // The verb is trimmed first, and 说说 is then recognised as generic and skipped, so the task
        // label is used.
        QTest::newRow("generic verb, real label") << InteractionKind::ask << QStringLiteral("  说说 ") << QStringLiteral("润色") << none << QStringLiteral("润色");
        // A label about creating calendar events is shortened to 日程, and the skill name in the
        // next row leads to the same word.
        QTest::newRow("calendar label") << InteractionKind::ask << QStringLiteral("说说") << QStringLiteral("创建日历事件") << none << QStringLiteral("日程");
        QTest::newRow("schedule skill") << InteractionKind::variants << none << none << QStringLiteral("日程助手") << QStringLiteral("日程");
        QTest::newRow("text processing skill") << InteractionKind::ask << none << none << QStringLiteral("文本处理") << QStringLiteral("说说");
        // Each of the three fields holds a generic value, so the search runs through verb, label
        // and skill and ends at the fallback 说说.
        QTest::newRow("all generic") << InteractionKind::ask << QStringLiteral("single") << QStringLiteral("variants") << QStringLiteral("随便问") << QStringLiteral("说说");
        // A verb of spaces counts as missing. The label is used next, without its surrounding
        // space and line break.
        QTest::newRow("blank then trimmed") << InteractionKind::ask << QStringLiteral("  ") << QStringLiteral(" 翻译\n") << none << QStringLiteral("翻译");
        QTest::newRow("nothing") << InteractionKind::ask << none << none << none << QStringLiteral("说说");
    }
    void displayVerb()
    {
        QFETCH(InteractionKind, kind);
        QFETCH(QString, sourceVerb);
        QFETCH(QString, taskLabel);
        QFETCH(QString, skillName);
        InteractionLog log = entry(kind, std::nullopt, QStringLiteral("x"));
        // Tests for null and not for empty, so a blank string still reaches the entry as a field
        // that is present.
        const auto field = [](const QString &value) { return value.isNull() ? std::nullopt : std::optional<QString>(value); };
        log.sourceVerb = field(sourceVerb);
        log.taskLabel = field(taskLabel);
        log.skillName = field(skillName);
        // QTEST compares with the named column directly, so "verb" needs no QFETCH.
        QTEST(log.displayVerb(), "verb");
    }

    void displayText_data()
    {
        QTest::addColumn<InteractionLog>("log");
        QTest::addColumn<QString>("text");
        // A question that is not blank is shown untouched, leading spaces included, and the answer
        // is ignored.
        QTest::newRow("question as stored") << entry(InteractionKind::ask, QStringLiteral("  几点了？"), QStringLiteral("三点"))
                                            << QStringLiteral("  几点了？");
        // A question of only white space gives way to the answer, flattened to plain text: the
        // heading mark and stars go, the dash becomes a bullet and the link keeps just its label.
        QTest::newRow("blank question shows the flattened answer")
            << entry(InteractionKind::ask, QStringLiteral(" \n"), QStringLiteral("## 标题\n- **粗体** 和 [链接](https://x.example)"))
            << QStringLiteral("标题\n• 粗体 和 链接");
        // The table's separator row disappears and its cells are joined with a middle dot; task
        // boxes become symbols and blank lines are dropped. Inside the code fence nothing is
        // interpreted, so *hi* keeps its stars.
        QTest::newRow("answer with a table, a task list and a code fence")
            << entry(InteractionKind::ask, std::nullopt,
                     QStringLiteral("| 项 | 值 |\n|---|---|\n| a | `1` |\n\n- [x] 完成\n- [ ] 待办\n\n```sh\necho *hi*\n```"))
            << QStringLiteral("项 · 值\na · 1\n☑ 完成\n☐ 待办\necho *hi*");
        QTest::newRow("dictation shows its result") << entry(InteractionKind::dictate, QStringLiteral("in"), QStringLiteral(" 结果 "))
                                                    << QStringLiteral("结果");
        // Here the question "hello" is not blank, yet the result is shown: being a translation
        // comes before the rule that an ask shows its question. The stars stay, as a translation
        // is not treated as Markdown.
        InteractionLog translation = entry(InteractionKind::ask, QStringLiteral("hello"), QStringLiteral("**你好**"));
        translation.taskLabel = QStringLiteral("翻译");
        QTest::newRow("translation shows its result unflattened") << translation << QStringLiteral("**你好**");
        InteractionLog variants = entry(InteractionKind::variants, std::nullopt, QStringLiteral("**版本**"));
        QTest::newRow("variants answer is not markdown") << variants << QStringLiteral("**版本**");
        QTest::newRow("nothing at all") << entry(InteractionKind::ask, std::nullopt, std::nullopt) << QString();
    }
    void displayText()
    {
        QFETCH(InteractionLog, log);
        QTEST(log.displayText(), "text");
    }

    void failedEntryShowsItsMessageInTheInterfaceLanguage()
    {
        // The scope brings its own English table with one entry, keyed by the Chinese message
        // itself, so the test does not depend on the wording of the app's translations.
        TestHelpers::L10nScope english({{QStringLiteral("en"), QStringLiteral(R"("网络连接不佳，请稍后再试" = "Poor connection";)")}},
                                       {QStringLiteral("en")}, AppLanguage::english);
        InteractionLog log = entry(InteractionKind::dictate, std::nullopt, QStringLiteral("网络连接不佳，请稍后再试"));
        log.status = QStringLiteral("failed");
        QCOMPARE(log.displayText(), QStringLiteral("Poor connection"));
        // A dictation has no answer in any case; the ask below is what shows that the failed
        // status takes the answer away.
        QVERIFY(!log.hasAnswer());
        InteractionLog ask = entry(InteractionKind::ask, QStringLiteral("问"), QStringLiteral("网络连接不佳，请稍后再试"));
        ask.status = QStringLiteral("failed");
        QCOMPARE(ask.displayText(), QStringLiteral("Poor connection")); // not the question
        QVERIFY(!ask.hasAnswer() && !ask.isMarkdownAnswer());
    }

    void answerTests()
    {
        QVERIFY(entry(InteractionKind::variants, std::nullopt, QStringLiteral("a")).hasAnswer());
        QVERIFY(!entry(InteractionKind::variants, std::nullopt, QStringLiteral("a")).isMarkdownAnswer());
        QVERIFY(!entry(InteractionKind::dictate, std::nullopt, QStringLiteral("a")).hasAnswer());
        InteractionLog ok = entry(InteractionKind::ask, std::nullopt, QStringLiteral("a"));
        // An explicit "ok" behaves like the absent status of the entries above.
        ok.status = QStringLiteral("ok");
        QVERIFY(ok.hasAnswer() && ok.isMarkdownAnswer());
        QVERIFY(isTranslationEntry(QStringLiteral(" 翻译 "), std::nullopt));
        // A generic verb does not settle the matter: the label is examined as well.
        QVERIFY(isTranslationEntry(QStringLiteral("说说"), QStringLiteral("翻译")));
        QVERIFY(!isTranslationEntry(std::nullopt, std::nullopt));
    }

    void serverLogs()
    {
        // The server's kind stays a plain string rather than an InteractionKind. A null inputText
        // and a missing deviceId both read as absent, and the unknown key "extra" is ignored.
        const ServerInteractionLog log = ServerInteractionLog::decode(json(
            R"({"kind":"ask","createdAt":1700000000123,"clientRequestId":"R","historyEntry":true,"inputText":null,"extra":1})"));
        QCOMPARE(log.kind, QStringLiteral("ask"));
        QCOMPARE(log.createdAt, 1700000000123.0);
        QCOMPARE(log.historyEntry, std::optional<bool>(true));
        QVERIFY(!log.inputText && !log.deviceId);
        // Each of the two literals leaves out one required field, first kind and then createdAt.
        // They must be well-formed JSON, so that the missing field is the reason for the error.
        QVERIFY_THROWS_EXCEPTION(Json::DecodingError, (void)ServerInteractionLog::decode(json(R"({"createdAt":1})")));
        QVERIFY_THROWS_EXCEPTION(Json::DecodingError, (void)ServerInteractionLog::decode(json(R"({"kind":"ask"})")));
    }
};

VELOR_TEST(HistoryEntryTest)
#include "HistoryEntryTest.moc"
