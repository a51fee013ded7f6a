// The feedback draft and its rules: attaching, when it can be sent, the correction that is sent,
// the record built from a history entry, the correction diff, the record card's duration text,
// the chips' flow, the picker's list, and the request body, byte for byte the canonical form
// Python's json module writes for it (sorted keys, compact, "/" escaped, UTF-8).

#include "app/AppLanguage.h"
#include "app/DateText.h"
#include "core/Json.h"
#include "feedback/FeedbackDraft.h"
#include "feedback/FeedbackRecordCard.h"
#include "feedback/FeedbackRecordPicker.h"
#include "feedback/FeedbackTagFlow.h"
#include "history/InteractionLog.h"

#include "support/L10nScope.h"
#include "support/TestRegistry.h"

#include <QProcess>
#include <QtTest>

#include <functional>

namespace {

using Draft = FeedbackDraft;
using Record = FeedbackDraft::Record;
using Tag = FeedbackDraft::RecordTag;

// The smallest record the cases start from: no request id, input or recording length, so a case
// that needs one sets it itself. The time is in seconds with a fraction, while the request body
// carries whole milliseconds.
Record dictation(const QString &text = QStringLiteral("明天下午三点开会"))
{
    Record record;
    record.kind = Record::Kind::dictate;
    record.text = text;
    record.at = 1'709'647'620.0;
    return record;
}

// The count is of pieces, not of UTF-16 units: 2000 times an emoji is 2000 scalars but a QString
// of size 4000.
QString repeated(const QString &piece, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Python's canonical form of the same JSON: empty when the bytes are that form, else that form.
QByteArray canonicalMismatch(const QByteArray &body)
{
    QProcess python;
    // The script parses the bytes from standard input and writes them again in canonical form,
    // printing nothing when both agree. Escaping "/" over the whole output is sound because a
    // slash in JSON can stand only inside a string.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json,sys\n"
                                 "raw=sys.stdin.buffer.read()\n"
                                 "out=json.dumps(json.loads(raw),sort_keys=True,separators=(',',':'),ensure_ascii=False)"
                                 ".replace('/','\\\\/').encode('utf-8')\n"
                                 "sys.stdout.buffer.write(b'' if out==raw else out)\n")});
    // A Python that is absent or fails must not look like a match, so both failures return a text
    // that is not empty and the caller's check fails with it.
    if (!python.waitForStarted(10000))
        return QByteArrayLiteral("python3 did not start");
    python.write(body);
    // Python reads until the end of its input; without closing the channel it would wait on, and
    // the test would run into the timeout below.
    python.closeWriteChannel();
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return QByteArrayLiteral("python3 failed: ") + python.readAllStandardError();
    return python.readAllStandardOutput();
}

// One row of the body test. The build function fills a new draft, the body is made from it with
// the diagnostics and audio given here, and the check looks at the parsed result after the bytes
// have been compared with Python's.
struct BodyCase {
    const char *name;
    std::function<void(Draft &)> build;
    QMap<QString, QString> diagnostics;
    // No value means there is no recording, while an empty byte array is a recording of zero
    // bytes; both occur in the cases. The largest accepted one, 4,194,304 bytes, becomes 1,398,102
    // Base64 groups of four characters, which is 5,592,408.
    std::optional<QByteArray> audio;
    std::function<void(const Json::Value &)> check;
};

// For keys a case expects to hold a string. A key that should be absent is tested with contains
// instead.
QString text(const Json::Value &json, const char *key)
{
    return QString::fromStdString(json.at(key).get<std::string>());
}

// Passed to the body separately from the draft; the full record case counts these three entries in
// the result.
const QMap<QString, QString> kDiagnostics{{QStringLiteral("platform"), QStringLiteral("Linux")},
                                          {QStringLiteral("osVersion"), QStringLiteral("Debian GNU/Linux 12 (bookworm)")},
                                          {QStringLiteral("screen"), QStringLiteral("1512x982@2")}};

QList<BodyCase> bodyCases()
{
    // One scalar but two UTF-16 units, which tells the two ways of counting apart: 1999 letters
    // and this emoji are 2000 scalars and 2001 units, so a cut at 2000 units would leave half a
    // pair. The lambdas below capture it by value because they outlive this function.
    const QString emoji = QStringLiteral("😀");
    return {
        {"text at 2000 scalars is sent whole, trimmed",
         [=](Draft &d) { d.text = QStringLiteral("  \n") + repeated(emoji, 2000) + QStringLiteral(" \n"); }, {}, {},
         [=](const Json::Value &j) {
             // The blanks around the text must go before the limit is applied. Counted along with
             // the emoji, they would push the last ones over 2000.
             QCOMPARE(text(j, "text"), repeated(emoji, 2000));
             QCOMPARE(j.size(), std::size_t(2)); // kind, text
         }},
        {"text at 2001 scalars keeps the first 2000 and never half a pair",
         [=](Draft &d) { d.text = repeated(QStringLiteral("a"), 1999) + emoji + emoji; }, {}, {},
         [=](const Json::Value &j) { QCOMPARE(text(j, "text"), repeated(QStringLiteral("a"), 1999) + emoji); }},
        {"contact of 100 scalars whole", [](Draft &d) { d.contact = repeated(QStringLiteral("c"), 100); }, {}, {},
         [](const Json::Value &j) { QCOMPARE(text(j, "contact").size(), 100); }},
        {"contact of 101 scalars cut", [](Draft &d) { d.contact = QStringLiteral(" ") + repeated(QStringLiteral("c"), 101); }, {}, {},
         [](const Json::Value &j) { QCOMPARE(text(j, "contact"), repeated(QStringLiteral("c"), 100)); }},
        {"blank contact omitted", [](Draft &d) { d.contact = QStringLiteral("  \n "); }, {}, {},
         [](const Json::Value &j) { QVERIFY(!j.contains("contact")); }},
        {"five images, the second over the limit",
         [](Draft &d) {
             // The second image is one byte over the limit. The fourth and fifth are small enough,
             // yet they are not expected to move up into the place it leaves: the result is the
             // first and the third.
             d.images = {QByteArray(10, 'a'), QByteArray(1'500'001, 'b'), QByteArray(20, 'c'), QByteArray(30, 'd'), QByteArray(40, 'e')};
         },
         {}, {},
         [](const Json::Value &j) {
             QCOMPARE(j.at("images").size(), std::size_t(2));
             QCOMPARE(text(j.at("images")[0], "data"), QString::fromLatin1(QByteArray(10, 'a').toBase64()));
             QCOMPARE(text(j.at("images")[1], "data"), QString::fromLatin1(QByteArray(20, 'c').toBase64()));
         }},
        {"an image of exactly 1,500,000 bytes is sent", [](Draft &d) { d.images = {QByteArray(1'500'000, 'x')}; }, {}, {},
         [](const Json::Value &j) { QCOMPARE(j.at("images").size(), std::size_t(1)); }},
        {"tags [format, typo] on a dictation are sent in the offered order",
         [](Draft &d) {
             // Attaching comes before the tags here and in the cases below, because it clears the
             // tags and the correction and switches the audio back on.
             d.attach(dictation());
             d.tags = {Tag::format, Tag::typo};
         },
         {}, {},
         [](const Json::Value &j) { QCOMPARE(j.at("record").at("tags"), Json::Value::array({"typo", "format"})); }},
        {"[wrong] on a dictation sends no tags",
         [](Draft &d) {
             d.attach(dictation());
             // This tag is offered for an ask round, not for a dictation. It is filtered out when
             // the body is made, and as nothing remains, the key is left out instead of carrying
             // an empty array.
             d.tags = {Tag::wrong};
         },
         {}, {}, [](const Json::Value &j) { QVERIFY(!j.at("record").contains("tags")); }},
        {"a failed record sends neither tags nor a correction",
         [](Draft &d) {
             Record failed = dictation(QStringLiteral("网络异常"));
             failed.failed = true;
             d.attach(failed);
             // The draft does hold a tag and a correction that differs from the record's text, so
             // their absence from the body comes from the failed flag alone.
             d.tags = {Tag::typo};
             d.corrected = QStringLiteral("别的");
         },
         {}, {},
         [](const Json::Value &j) {
             const Json::Value &record = j.at("record");
             QVERIFY(!record.contains("tags"));
             QVERIFY(!record.contains("corrected"));
             QCOMPARE(record.at("failed"), Json::Value(true));
         }},
        {"audio of 4,194,304 bytes is sent", [](Draft &d) { d.attach(dictation()); }, {}, QByteArray(4'194'304, '\x01'),
         [](const Json::Value &j) { QCOMPARE(text(j.at("audio"), "data").size(), 5'592'408); }},
        {"audio of 4,194,305 bytes is not", [](Draft &d) { d.attach(dictation()); }, {}, QByteArray(4'194'305, '\x01'),
         [](const Json::Value &j) { QVERIFY(!j.contains("audio")); }},
        {"empty audio is not", [](Draft &d) { d.attach(dictation()); }, {}, QByteArray(),
         [](const Json::Value &j) { QVERIFY(!j.contains("audio")); }},
        {"audio without a record is not", [](Draft &d) { d.text = QStringLiteral("x"); }, {}, QByteArray(100, '\x01'),
         [](const Json::Value &j) { QVERIFY(!j.contains("audio")); }},
        {"audio switched off is not",
         [](Draft &d) {
             d.attach(dictation());
             // A record is attached and the audio is far below the limit, which leaves this switch
             // as the one reason for sending none.
             d.includeAudio = false;
         },
         {}, QByteArray(100, '\x01'), [](const Json::Value &j) { QVERIFY(!j.contains("audio")); }},
        {"recordingMs 0 omitted, at 1.9999 ms sent as 1",
         [](Draft &d) {
             // Both values sit at an edge. A length of 0 counts as unknown and is omitted; the
             // time of 1.9999 ms is cut down to 1, where rounding would give 2.
             Record record = dictation();
             record.recordingMs = 0;
             record.at = 1.9999 / 1000.0;
             d.attach(record);
         },
         {}, {},
         [](const Json::Value &j) {
             QVERIFY(!j.at("record").contains("recordingMs"));
             QCOMPARE(j.at("record").at("at"), Json::Value(1));
         }},
        {"diagnostics switched off",
         [](Draft &d) {
             d.text = QStringLiteral("x");
             // The case passes diagnostics that are not empty, so the missing key shows that the
             // switch wins over what the caller supplies.
             d.includeDiagnostics = false;
         },
         kDiagnostics, {}, [](const Json::Value &j) { QVERIFY(!j.contains("diagnostics")); }},
        {"a full record: every key, escapes and raw text",
         [](Draft &d) {
             Record record;
             record.kind = Record::Kind::translate;
             record.requestId = QStringLiteral("req/42");
             record.at = 1'709'647'620.123;
             // A quote, a tab, a slash, a line feed, a control character and letters outside
             // ASCII: each group is written by a different rule of the canonical form, and the
             // comparison with Python covers them in one string.
             record.text = QStringLiteral("Hello \"world\"\t/ 你好\n\u0001é");
             record.input = QStringLiteral("你好，世界 / ✓");
             record.recordingMs = 2300;
             d.attach(record);
             d.kind = Draft::Kind::bug;
             d.text = QStringLiteral("  译文 https://example.com/a  ");
             d.contact = QStringLiteral("me@example.com");
             // One tag twice and both in the wrong order. A translation offers mistranslated
             // before language, so the body is expected to hold these two in that order, each
             // once.
             d.tags = {Tag::language, Tag::mistranslated, Tag::language};
             d.corrected = QStringLiteral("  Hello world / 你好 ");
         },
         kDiagnostics, {},
         [](const Json::Value &j) {
             QCOMPARE(text(j, "kind"), QStringLiteral("bug"));
             QCOMPARE(text(j, "text"), QStringLiteral("译文 https://example.com/a"));
             const Json::Value &record = j.at("record");
             QCOMPARE(text(record, "kind"), QStringLiteral("translate"));
             QCOMPARE(text(record, "requestId"), QStringLiteral("req/42"));
             // The seconds 1,709,647,620.123 arrive as whole milliseconds, with the fraction kept
             // as the last three digits.
             QCOMPARE(record.at("at"), Json::Value(1'709'647'620'123));
             QCOMPARE(record.at("recordingMs"), Json::Value(2300));
             QCOMPARE(text(record, "corrected"), QStringLiteral("Hello world / 你好"));
             QCOMPARE(record.at("tags"), Json::Value::array({"mistranslated", "language"}));
             QCOMPARE(j.at("diagnostics").size(), std::size_t(3));
         }},
    };
}

} // namespace

// Qt Test runs each private slot as a test, except those ending in _data, which fill the rows for
// the slot of the same name. The slots share no state: each builds its own draft, record or log,
// so they can be run alone and in any order.
class FeedbackDraftTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void newDraft()
    {
        // The defaults matter to the other tests, which set just the fields they are about and
        // rely on the rest being empty and both switches being on.
        const Draft draft;
        QCOMPARE(draft.kind, Draft::Kind::bug);
        QVERIFY(draft.text.isEmpty() && !draft.record && draft.tags.isEmpty() && !draft.corrected);
        QVERIFY(draft.includeAudio && draft.includeDiagnostics);
        QVERIFY(draft.contact.isEmpty() && draft.images.isEmpty());
    }

    void attach_data()
    {
        // The kinds travel as int, since a column type has to be known to Qt's meta type system;
        // the test casts them back.
        QTest::addColumn<int>("kindBefore");
        QTest::addColumn<bool>("withRecord");
        QTest::addColumn<int>("kindAfter");
        QTest::newRow("detaching keeps idea") << int(Draft::Kind::idea) << false << int(Draft::Kind::idea);
        QTest::newRow("attaching makes an idea a bug report") << int(Draft::Kind::idea) << true << int(Draft::Kind::bug);
        QTest::newRow("attaching to other") << int(Draft::Kind::other) << true << int(Draft::Kind::bug);
    }
    void attach()
    {
        QFETCH(int, kindBefore);
        QFETCH(bool, withRecord);
        QFETCH(int, kindAfter);
        Draft draft;
        draft.kind = Draft::Kind(kindBefore);
        // The record is assigned directly instead of attached, because attaching would turn the
        // kind into a bug report before the step under test. The fields around it get values that
        // differ from the defaults, so a reset can be seen.
        draft.record = dictation();
        draft.tags = {Tag::typo};
        draft.corrected = QStringLiteral("x");
        draft.includeAudio = false;
        draft.text = QStringLiteral("kept");
        // An empty optional detaches the record. Both ways clear the tags and the correction and
        // switch the audio on again, as these belong to the record that leaves; the text belongs
        // to the draft and stays.
        draft.attach(withRecord ? std::optional(dictation(QStringLiteral("另一条"))) : std::nullopt);
        QCOMPARE(int(draft.kind), kindAfter);
        // Detaching leaves the kind alone: an idea without a record is still an idea, while
        // attaching turns an idea or other into a bug report.
        QCOMPARE(draft.record.has_value(), withRecord);
        QVERIFY(draft.tags.isEmpty());
        QVERIFY(!draft.corrected);
        QVERIFY(draft.includeAudio);
        QCOMPARE(draft.text, QStringLiteral("kept"));
    }

    void canSend_data()
    {
        QTest::addColumn<bool>("withRecord");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("canSend");
        // An attached record is enough by itself. Without one the text must hold something besides
        // white space.
        QTest::newRow("record, empty text") << true << "" << true;
        QTest::newRow("no record, blank text") << false << " \n\t" << false;
        QTest::newRow("no record, empty") << false << "" << false;
        QTest::newRow("no record, text") << false << " a " << true;
    }
    void canSend()
    {
        QFETCH(bool, withRecord);
        QFETCH(QString, text);
        QFETCH(bool, canSend);
        Draft draft;
        if (withRecord)
            draft.attach(dictation());
        draft.text = text;
        QCOMPARE(draft.canSend(), canSend);
    }

    void effectiveCorrection_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QString>("recordText");
        // An invalid QVariant stands for no correction at all, which is a different input from a
        // correction made of blanks; both have to give no result.
        QTest::addColumn<QVariant>("corrected"); // QString, or invalid for none
        QTest::addColumn<QVariant>("effective");
        const int dictate = int(Record::Kind::dictate);
        // Here " abd \n" is trimmed to "abd", which differs from "abc" and is returned in its
        // trimmed form.
        QTest::newRow("a real change, trimmed") << dictate << false << "abc" << QVariant(" abd \n") << QVariant("abd");
        // Both sides are trimmed before they are compared, so " abc" and "abc  " are the same text
        // and there is nothing to send.
        QTest::newRow("only blanks around the same text") << dictate << false << " abc" << QVariant("abc  ") << QVariant();
        QTest::newRow("blank correction") << dictate << false << "abc" << QVariant("   ") << QVariant();
        QTest::newRow("no correction") << dictate << false << "abc" << QVariant() << QVariant();
        QTest::newRow("an ask round is never corrected") << int(Record::Kind::ask) << false << "abc" << QVariant("x") << QVariant();
        QTest::newRow("a failed round is never corrected") << dictate << true << "abc" << QVariant("x") << QVariant();
        QTest::newRow("a record without text") << dictate << false << "" << QVariant("x") << QVariant();
        QTest::newRow("a translation") << int(Record::Kind::translate) << false << "hi" << QVariant("hello") << QVariant("hello");
    }
    void effectiveCorrection()
    {
        QFETCH(int, kind);
        QFETCH(bool, failed);
        QFETCH(QString, recordText);
        QFETCH(QVariant, corrected);
        QFETCH(QVariant, effective);
        Record record = dictation(recordText);
        record.kind = Record::Kind(kind);
        record.failed = failed;
        Draft draft;
        draft.attach(record);
        if (corrected.isValid())
            draft.corrected = corrected.toString();
        const std::optional<QString> expected = effective.isValid() ? std::optional(effective.toString()) : std::nullopt;
        QCOMPARE(draft.effectiveCorrection(), expected);
        // This depends on the record alone: the row with a blank correction has a correctable
        // record and still no effective correction.
        QCOMPARE(record.isCorrectable(), !failed && kind != int(Record::Kind::ask) && !recordText.isEmpty());
    }

    void tagOptions()
    {
        Record record = dictation();
        // The order of these lists is part of the contract, not just their content, since the body
        // sends the chosen tags in it.
        QCOMPARE(record.tagOptions(), (QList<Tag>{Tag::typo, Tag::missing, Tag::extra, Tag::meaning, Tag::format}));
        record.kind = Record::Kind::ask;
        QCOMPARE(record.tagOptions(), (QList<Tag>{Tag::wrong, Tag::ignored, Tag::verbose}));
        record.kind = Record::Kind::translate;
        QCOMPARE(record.tagOptions(), (QList<Tag>{Tag::mistranslated, Tag::unnatural, Tag::language}));
        // The kind is still translate here, so the failed flag is shown to override the options of
        // the kind.
        record.failed = true;
        QVERIFY(record.tagOptions().isEmpty());
        // Wire values in and out, exactly.
        QCOMPARE(Draft::tagFromRawValue(QStringLiteral("mistranslated")), std::optional(Tag::mistranslated));
        // Raw values are matched exactly: a capital letter here and a trailing blank two lines on
        // each give no value.
        QCOMPARE(Draft::tagFromRawValue(QStringLiteral("Typo")), std::nullopt);
        QCOMPARE(Draft::kindFromRawValue(QStringLiteral("idea")), std::optional(Draft::Kind::idea));
        QCOMPARE(Draft::recordKindFromRawValue(QStringLiteral("translate ")), std::nullopt);
        QCOMPARE(Draft::rawValue(Tag::ignored), QStringLiteral("ignored"));
        // Labels follow the current language, so it is fixed for the rest of this test.
        TestHelpers::L10nScope english(AppLanguage::english);
        QCOMPARE(Draft::label(Tag::verbose), QStringLiteral("Too Wordy"));
    }

    void recordFromLog_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QString>("taskLabel");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("sourceLabel");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("recordKind");
        QTest::addColumn<bool>("hasInput");
        QTest::addColumn<bool>("hasAudio");
        QTest::newRow("dictation with its recording") << "dictate" << "" << "" << "ok" << false << true << "dictate" << true << true;
        // The verb is trimmed before it is compared, and it turns an entry of kind dictate into a
        // translation. The row below reaches the same result from kind ask through the task label.
        QTest::newRow("translation by its verb") << "dictate" << " 翻译\n" << "" << "ok" << false << true << "translate" << true << true;
        QTest::newRow("translation by its task label") << "ask" << "" << "翻译" << "ok" << false << false << "translate" << true << false;
        QTest::newRow("an answer") << "ask" << "说说" << "" << "ok" << false << false << "ask" << true << false;
        QTest::newRow("variants count as ask") << "variants" << "" << "" << "ok" << false << false << "ask" << true << false;
        // The output of a failed round is still taken as the record's text, but its input is
        // dropped. The recording stays available.
        QTest::newRow("failed: no input") << "dictate" << "" << "" << "failed" << false << true << "dictate" << false << true;
        // A source label marks an entry from another device. The path is passed in as kept, and
        // the record still has to ignore it.
        QTest::newRow("another device's: no recording") << "dictate" << "" << "" << "ok" << true << true << "dictate" << true << false;
    }
    void recordFromLog()
    {
        QFETCH(QString, kind);
        QFETCH(QString, verb);
        QFETCH(QString, taskLabel);
        QFETCH(QString, status);
        QFETCH(bool, sourceLabel);
        QFETCH(bool, kept);
        QFETCH(QString, recordKind);
        QFETCH(bool, hasInput);
        QFETCH(bool, hasAudio);
        InteractionLog log;
        log.id = 7;
        log.kind = *InteractionKinds::fromRawValue(kind);
        log.requestId = QStringLiteral("req-7");
        log.inputText = QStringLiteral("原文");
        log.outputText = QStringLiteral("  结果  ");
        // The log counts milliseconds and the record seconds: 1,709,647,620,500 becomes
        // 1,709,647,620.5.
        log.createdAt = 1'709'647'620'500.0;
        // An empty column leaves the field unset, so the rows test an absent verb and label and
        // not an empty string.
        if (!verb.isEmpty())
            log.sourceVerb = verb;
        if (!taskLabel.isEmpty())
            log.taskLabel = taskLabel;
        log.status = status;
        // Every row has a file name, so a name alone does not give the record audio; that takes a
        // path from the caller and no source label.
        log.audioFilename = QStringLiteral("rec-7.opus");
        if (sourceLabel)
            log.sourceLabel = QStringLiteral("MacBook");
        const std::optional<QString> path = kept ? std::optional(QStringLiteral("/data/retry-audio/rec-7.opus")) : std::nullopt;
        const Record record = Record::fromLog(log, path);
        QCOMPARE(Draft::rawValue(record.kind), recordKind);
        QCOMPARE(record.failed, status == QLatin1String("failed"));
        QCOMPARE(record.requestId, std::optional(QStringLiteral("req-7")));
        QCOMPARE(record.at, std::optional(1'709'647'620.5));
        QCOMPARE(record.text, QStringLiteral("结果"));
        QCOMPARE(record.input.has_value(), hasInput);
        // The length of the recording is not filled in from the log.
        QVERIFY(!record.recordingMs);
        QCOMPARE(record.audioPath.has_value(), hasAudio);
    }

    void caption()
    {
        Record record = dictation();
        // The time is built in the local zone and then turned into seconds, so the caption shows
        // 14:07 in whatever zone the test runs.
        record.at = double(QDateTime(QDate(2024, 3, 5), QTime(14, 7)).toMSecsSinceEpoch()) / 1000.0;
        {
            // The block ends this language before the English one begins, so the two scopes do not
            // overlap.
            TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
            QCOMPARE(record.caption(), QStringLiteral("3月5日 14:07 · 听写"));
        }
        TestHelpers::L10nScope english(AppLanguage::english);
        record.kind = Record::Kind::translate;
        QCOMPARE(record.caption(), QStringLiteral("Mar 5 14:07 · Translate"));
        // Without a time the separator goes too, and just the kind remains.
        record.at.reset();
        QCOMPARE(record.caption(), QStringLiteral("Translate"));
    }

    void correctionDiff_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("corrected");
        // The four parts in order: common prefix, removed, inserted, common suffix. Prefix,
        // removed and suffix together make up the base.
        QTest::addColumn<QStringList>("parts");
        QTest::newRow("abc/axc") << "abc" << "axc" << QStringList{"a", "b", "x", "c"};
        // The prefix is taken first and uses up both letters of "aa". The suffix may not claim
        // them again, so one "a" is removed and the suffix is empty.
        QTest::newRow("aaa/aa") << "aaa" << "aa" << QStringList{"aa", "a", "", ""};
        // The two spellings of é count as equal, and the prefix is returned in the spelling of the
        // base.
        QTest::newRow("é precomposed vs combining") << QStringLiteral("caf\u00E9") << QStringLiteral("cafe\u0301")
                                                     << QStringList{QStringLiteral("caf\u00E9"), "", "", ""};
        QTest::newRow("empty base") << "" << "new" << QStringList{"", "", "new", ""};
        QTest::newRow("identical") << "同样" << "同样" << QStringList{"同样", "", "", ""};
        QTest::newRow("an appended part") << "明天开会" << "明天开会吧" << QStringList{"明天开会", "", "吧", ""};
        // Comparison goes by whole visible characters. By code points the plain thumb would join
        // the prefix and the skin tone alone would be removed, tearing the emoji apart.
        QTest::newRow("a skin tone is one character") << QStringLiteral("ok👍🏽") << QStringLiteral("ok👍")
                                                       << QStringList{"ok", QStringLiteral("👍🏽"), QStringLiteral("👍"), ""};
    }
    void correctionDiff()
    {
        QFETCH(QString, base);
        QFETCH(QString, corrected);
        QFETCH(QStringList, parts);
        const Draft::Diff diff = Draft::correctionDiff(base, corrected);
        QCOMPARE((QStringList{diff.prefix, diff.removed, diff.inserted, diff.suffix}), parts);
    }

    void durationText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        // Rounding comes before the split into minutes and seconds: 59.5 becomes 60 and then 1:00.
        // Split first, it could read 0:60.
        QTest::newRow("59.5 rounds up") << 59.5 << "1:00";
        QTest::newRow("59.4 rounds down") << 59.4 << "0:59";
        QTest::newRow("61") << 61.0 << "1:01";
        // Minutes do not roll over into hours: 3725 is 62 times 60 plus 5.
        QTest::newRow("3725") << 3725.0 << "62:05";
        QTest::newRow("0") << 0.0 << "0:00";
        QTest::newRow("negative") << -3.0 << "0:00";
    }
    void durationText()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(FeedbackRecordCard::durationText(seconds), text);
    }

    void recordText()
    {
        // The green comes back below in two notations: 0x24, 0x8A and 0x3D are 36, 138 and 61.
        const QColor red(0xD7, 0x00, 0x15), green(0x24, 0x8A, 0x3D);
        // User text is escaped, and a diff strikes the removed middle through.
        const QString plain = FeedbackRecordCard::recordText(QStringLiteral("<b>a</b>"), std::nullopt, red, green);
        QVERIFY(plain.contains(QStringLiteral("&lt;b&gt;a&lt;/b&gt;")));
        // The shared "a" and "c" stay outside the marked spans; just "b" is struck through and "x"
        // gets the colour and background of an insertion.
        const QString diff = FeedbackRecordCard::recordText(QStringLiteral("abc"), QStringLiteral("axc"), red, green);
        QVERIFY(diff.contains(QStringLiteral("line-through\">b</span>")));
        QVERIFY(diff.contains(QStringLiteral("#248a3d;background-color:rgba(36,138,61,0.14)\">x</span>")));
        // Appending only: nothing struck through.
        QVERIFY(!FeedbackRecordCard::recordText(QStringLiteral("ab"), QStringLiteral("abc"), red, green).contains(QStringLiteral("line-through")));
    }

    void tagFlow_data()
    {
        QTest::addColumn<QVariant>("width"); // double, or invalid for an open proposal
        QTest::addColumn<QList<QSizeF>>("items");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QList<QPointF>>("places");
        QTest::newRow("no chips") << QVariant(300.0) << QList<QSizeF>{} << QSizeF(0, 0) << QList<QPointF>{};
        // Each chip starts a row of its own, at 0, 20 + 8 = 28 and 28 + 20 + 8 = 56, which makes
        // the height 76. The chip of 150 overflows, but the reported width stays at the proposed
        // 100.
        QTest::newRow("a chip wider than the row stays alone")
            << QVariant(100.0) << QList<QSizeF>{{40, 20}, {150, 20}, {30, 20}} << QSizeF(100, 76)
            << QList<QPointF>{{0, 0}, {0, 28}, {0, 56}};
        // Two chips take 40 + 8 + 40 = 88, and a third would need 136, so it wraps. Its row starts
        // at 30 + 8 = 38, below the taller chip, and the height is 48.
        QTest::newRow("mixed heights: the row is as tall as its tallest")
            << QVariant(100.0) << QList<QSizeF>{{40, 20}, {40, 30}, {40, 10}} << QSizeF(88, 48)
            << QList<QPointF>{{0, 0}, {48, 0}, {0, 38}};
        // Nothing wraps: the width is 40 + 8 + 50 + 8 + 60 = 166 and the height is that of the
        // tallest chip.
        QTest::newRow("open width: one row") << QVariant() << QList<QSizeF>{{40, 20}, {50, 24}, {60, 20}} << QSizeF(166, 24)
                                            << QList<QPointF>{{0, 0}, {48, 0}, {106, 0}};
    }
    void tagFlow()
    {
        QFETCH(QVariant, width);
        QFETCH(QList<QSizeF>, items);
        QFETCH(QSizeF, size);
        QFETCH(QList<QPointF>, places);
        // The gap of 8 applies between chips and between rows, and the expected sizes and places
        // in the table depend on it.
        const FeedbackTagFlow flow{8};
        const std::optional<double> proposal = width.isValid() ? std::optional(width.toDouble()) : std::nullopt;
        QCOMPARE(flow.sizeThatFits(proposal, items), size);
        // Placing needs a rectangle, so an open proposal gets one 1e9 wide, in which these chips
        // stay on one row as they did when measured.
        QCOMPARE(flow.placeSubviews(QRectF(0, 0, proposal.value_or(1e9), 0), items), places);
    }

    void pickerEntries_data()
    {
        QTest::addColumn<int>("held");
        QTest::addColumn<int>("listed");
        QTest::newRow("120 → the 50 newest") << 120 << 50;
        QTest::newRow("50 → all") << 50 << 50;
        QTest::newRow("none") << 0 << 0;
    }
    void pickerEntries()
    {
        QFETCH(int, held);
        QFETCH(int, listed);
        QList<InteractionLog> logs;
        for (int i = 0; i < held; ++i) {
            InteractionLog log;
            // The logs of a pair have the same time and differ in their id, which lets indexOf
            // below find the right one of the two.
            log.id = i;
            // Shuffled times, and pairs of equal times.
            log.createdAt = 1'700'000'000'000.0 + double((i * 37) % held / 2) * 1000.0;
            logs.append(log);
        }
        const QList<InteractionLog> entries = FeedbackRecordPicker::entries(logs);
        QCOMPARE(entries.size(), listed);
        // Starting at the second entry covers the empty list as well, since the loop then does not
        // run.
        for (qsizetype i = 1; i < entries.size(); ++i) {
            QVERIFY(entries[i - 1].createdAt >= entries[i].createdAt);
            // Equal times keep the model's order.
            if (entries[i - 1].createdAt == entries[i].createdAt)
                QVERIFY(logs.indexOf(entries[i - 1]) < logs.indexOf(entries[i]));
        }
        // With no logs there is no first entry to look at.
        if (held > 0) {
            double newest = 0;
            for (const InteractionLog &log : logs)
                newest = std::max(newest, log.createdAt);
            // Descending order and the count would also hold for the 50 oldest logs; finding the
            // newest time at the front rules that out.
            QCOMPARE(entries.first().createdAt, newest);
        }
    }

    void pickerMeta()
    {
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        InteractionLog log;
        log.kind = InteractionKind::dictate;
        log.status = QStringLiteral("failed");
        // A dictation is the ordinary case and gets no kind label, even when it failed; the
        // failure is reported in a field of its own.
        QCOMPARE(FeedbackRecordPicker::metaOf(log).kindLabel, QString());
        QVERIFY(FeedbackRecordPicker::metaOf(log).failed);
        log.status = QStringLiteral("ok");
        log.kind = InteractionKind::variants;
        QCOMPARE(FeedbackRecordPicker::metaOf(log).kindLabel, QStringLiteral("说说"));
        log.kind = InteractionKind::ask;
        // The task label names the entry here, although its kind is ask.
        log.taskLabel = QStringLiteral("翻译");
        QCOMPARE(FeedbackRecordPicker::metaOf(log).kindLabel, QStringLiteral("翻译"));
    }

    void body_data()
    {
        // A row carries an index into the case list instead of the case, whose functions would
        // need a registered meta type.
        QTest::addColumn<int>("row");
        const QList<BodyCase> cases = bodyCases();
        for (int i = 0; i < cases.size(); ++i)
            QTest::newRow(cases[i].name) << i;
    }
    void body()
    {
        QFETCH(int, row);
        // The list is built anew for each row and is gone after this statement, so the case is
        // copied out of it.
        const BodyCase c = bodyCases()[row];
        Draft draft;
        c.build(draft);
        const QByteArray bytes = draft.jsonBody(c.diagnostics, c.audio);
        QVERIFY(!bytes.isEmpty());
        // The comparison is made on the raw bytes, before parsing, because key order, spacing and
        // escapes are lost once the JSON is a value.
        const QByteArray mismatch = canonicalMismatch(bytes);
        // Both sides are cut to 600 bytes, as a body with audio runs to millions of characters.
        QVERIFY2(mismatch.isEmpty(), (QByteArrayLiteral("ours:   ") + bytes.left(600) + "\npython: " + mismatch.left(600)).constData());
        const std::optional<Json::Value> json = Json::parse(bytes);
        QVERIFY(json && json->is_object());
        c.check(*json);
        // A failed QCOMPARE or QVERIFY inside the check returns from that lambda and not from this
        // slot, so the slot has to ask and stop by itself.
        if (QTest::currentTestFailed())
            return;
        // The kind and the text are always there.
        QVERIFY(json->contains("kind") && json->contains("text"));
    }
};

VELOR_TEST(FeedbackDraftTest)
#include "FeedbackDraftTest.moc"
