/*
 * Runs whole ask rounds against a scripted /ask reply and checks what comes out: status lines,
 * cards, delivered text, clipboard copies, history and usage notices. Each test sets its caret,
 * calendar, phrases or delivery result on a SessionFixture before make(), then hands an event list
 * to runAsk and reads the outcome only once that returns. Evidence comes from the fixture's call
 * log and its recorded deliveries and rounds, so the expected strings must match the log's wording
 * exactly. The data slots supply the rows that the test of the same name fetches by column name.
 */
#include "SessionFixture.h"

#include "platform/notifications/NotificationCenter.h"

#include "support/TestRegistry.h"

#include <QtTest>

using Phase = VoiceSessionState::Phase;
using Caret = ResultDestinations::Caret;

namespace {

// One server event: ev("hint", {{"text", "x"}}) gives {"event": "hint", "data": {"text": "x"}}.
// The order of these objects in the array given to runAsk is their order in the reply.
Json::Value ev(const char *name, const Json::Value &data)
{
    return {{"event", name}, {"data", data}};
}

// The spoken question as the server heard it. With presentInHud true the server itself asks for a
// card; with the default false the choice is left to the caret and the kind of answer.
Json::Value transcription(bool presentInHud = false)
{
    return ev("transcription", {{"text", "帮我看看"}, {"presentInHud", presentInHud}});
}

// The entries are identical, so a test expecting "calendar 5" also relies on equal events being
// passed on without merging.
Json::Value eventList(int count)
{
    // An explicit array, so that a count of 0 still gives an empty list instead of null.
    Json::Value list = Json::Value::array();
    for (int i = 0; i < count; ++i)
        list.push_back({{"title", "会议"}, {"start", "2026-12-19T09:00:00+08:00"}, {"end", "2026-12-19T10:00:00+08:00"}});
    return list;
}

Json::Value variantsEvent()
{
    return ev("variants", {{"variants", Json::Value::array({Json::Value{{"label", "正式"}, {"text", "您好"}},
                                                               Json::Value{{"label", "随意"}, {"text", "嗨"}}})}});
}

// True once the round has ended within 30 seconds, false on a timeout; callers wrap it in QVERIFY
// because their later checks mean nothing for an unfinished round.
bool runAsk(SessionFixture &f, const Json::Value &events, ShortcutAction action = ShortcutAction::ask)
{
    // The reply is in place before the recording starts, so the request sent by finishRound finds
    // it.
    f.backend->respond(QStringLiteral("POST"), QStringLiteral("/ask"), {{"events", events}});
    f.startDictation(action);
    f.finishRound();
    // Waits for both the idle phase and the end of the processing task, as the tests read the log
    // and history immediately afterwards.
    return f.waitFor([&] { return f.controller->state().phase == Phase::idle && !f.controller->hasProcessingTask(); }, 30000,
                     true);
}

// Counts usage notices from its construction on. Tests build it after make() and before runAsk, so
// the count belongs to the round alone.
struct UsagePosts {
    UsagePosts()
    {
        // The lambda holds a pointer to this object, which must therefore stay where it was built.
        NotificationCenter::defaultCenter().addObserver(QStringLiteral("VelorMacUsageDidChange"), &context,
                                                        [this](const Notification &) { ++count; });
    }
    int count = 0;
    // Ties the observer to a QObject; as a QObject cannot be copied, neither can this struct,
    // which keeps the captured pointer valid.
    QObject context;
};

} // namespace

// What an ask answer does, tool by tool in their order: a hint, calendar events, variants, a saved
// phrase, an empty answer, and the answer as a card or as text.
class AskAnswerToolsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void hintInsteadOfAnAnswer_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hintShown");
        // A single space and not an empty string, so the row also shows that whitespace counts as
        // no answer.
        QTest::newRow("blank answer: the hint") << " " << true;
        QTest::newRow("an answer: the hint is ignored") << "答案" << false;
    }
    void hintInsteadOfAnAnswer()
    {
        QFETCH(QString, text);
        QFETCH(bool, hintShown);
        SessionFixture f(true);
        f.text->context.caret = Caret::writable;
        f.make();
        // The hint arrives before the answer, so whether to show it can only be settled when the
        // answer's text is known. Its own surrounding spaces must be gone from the status line.
        QVERIFY(runAsk(f, Json::Value::array({transcription(), ev("hint", {{"text", " 请先打开文档 "}}),
                                              ev("answer", {{"text", text.toStdString()}})})));
        QCOMPARE(f.log.contains(QStringLiteral("hud.showStatus 请先打开文档")), hintShown);
        // A round that ends in a hint leaves no history entry.
        QCOMPARE(f.history.rounds.size(), hintShown ? 0 : 1);
        QCOMPARE(f.text->delivered, hintShown ? QStringList{} : QStringList{text});
    }

    // Events are added and the answer's text is neither shown nor stored; the message follows the
    // counts.
    void calendarEvents_data()
    {
        QTest::addColumn<int>("events");
        QTest::addColumn<int>("added");
        QTest::addColumn<int>("notAdded");
        QTest::addColumn<QString>("message");
        QTest::newRow("two of five fail") << 5 << 3 << 2 << "已添加 3 个日程，2 个未添加";
        QTest::newRow("all five") << 5 << 5 << 0 << "已添加 5 个日程";
        // With nothing added the message gives a likely cause instead of counts.
        QTest::newRow("none added") << 5 << 0 << 5 << "没有添加日程，请检查日历权限或时间信息";
    }
    void calendarEvents()
    {
        QFETCH(int, events);
        QFETCH(int, added);
        QFETCH(int, notAdded);
        QFETCH(QString, message);
        SessionFixture f(true);
        // The calendar's outcome is scripted, not derived from the events, so each row's two
        // counts have to add up to its number of events by hand: 3 + 2 = 5.
        f.calendar.outcome = CalendarWriting::Outcome{added, notAdded};
        f.make();
        UsagePosts usage;
        QVERIFY(runAsk(f, Json::Value::array({transcription(),
                                              ev("answer", {{"text", "已经帮你安排"}, {"calendarEvents", eventList(events)}})})));
        // All the events are handed to the calendar, including those the row reports as not added.
        QVERIFY(f.log.contains(QStringLiteral("calendar %1").arg(events)));
        QVERIFY(f.log.contains(QStringLiteral("hud.showStatus ") + message));
        QVERIFY(f.history.rounds.isEmpty());
        QVERIFY(f.text->delivered.isEmpty());
        // One notice for each round, even in the row where no event was added.
        QCOMPARE(usage.count, 1);
    }

    // Variants without a task label are titled "选择回答"; the recording stays for a pick and the
    // clipboard image only when there was one.
    void variantsKeepTheirFiles_data()
    {
        QTest::addColumn<bool>("clipboardImage");
        QTest::newRow("with a clipboard image") << true;
        QTest::newRow("without") << false;
    }
    void variantsKeepTheirFiles()
    {
        QFETCH(bool, clipboardImage);
        SessionFixture f(true);
        f.clipboardImage = clipboardImage;
        auto &session = f.make();
        // The answer's text is empty, yet the round must end in the choice of variants and not in
        // the empty-answer message.
        QVERIFY(runAsk(f, Json::Value::array({transcription(), variantsEvent(), ev("answer", {{"text", ""}})})));
        // The entry reads mode, title, number of variants: 2 for the pair in variantsEvent.
        QVERIFY(f.log.contains(QStringLiteral("hud.showVariants %1 选择回答 2").arg(ShortcutHUDView::rawValue(ShortcutHUDView::Mode::ask))));
        QVERIFY(f.history.rounds.isEmpty());
        const std::optional<CachedVariantsSession> &cached = session.cachedVariantsSession();
        QVERIFY(cached);
        QVERIFY(QFile::exists(cached->audioURL.toLocalFile()));
        QCOMPARE(cached->clipboardImagePath.has_value(), clipboardImage);
        if (clipboardImage)
            QVERIFY(QFile::exists(*cached->clipboardImagePath));
        QCOMPARE(f.leftoverRecordings().size(), 1);

        // Closing drops them.
        session.closeVariants();
        QVERIFY(!session.cachedVariantsSession());
        QVERIFY(f.leftoverRecordings().isEmpty());
        // The cached path went away with the session, so the file is named directly; the name has
        // to match the one the fixture writes.
        if (clipboardImage)
            QVERIFY(!QFile::exists(f.home.path() + QStringLiteral("/clip-1.jpg")));
    }

    void savedPhrase_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");     // the status line, "" for none
        QTest::addColumn<QString>("delivered"); // "" for nothing
        QTest::newRow("found: its trimmed body") << "地址" << "" << "北京市海淀区";
        QTest::newRow("blank name: the answer's text") << "  " << "" << "原来的回答";
        // The spaces around the name are dropped both for the lookup and in the message.
        QTest::newRow("missing") << " 电话 " << "hud.showStatus 没有找到常用语：电话" << "";
    }
    void savedPhrase()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QFETCH(QString, delivered);
        SessionFixture f(true);
        // Stored with leading spaces and a trailing newline, to show that the delivered body is
        // trimmed.
        f.contextData.phrases.insert(QStringLiteral("地址"), QStringLiteral("  北京市海淀区\n"));
        f.text->context.caret = Caret::none; // a text answer would go to the card; a phrase only by the server's word
        f.make();
        QVERIFY(runAsk(f, Json::Value::array({transcription(false),
                                              ev("answer", {{"text", "原来的回答"}, {"snippetName", name.toStdString()}})})));
        if (!shown.isEmpty()) {
            QVERIFY(f.log.contains(shown));
            QVERIFY(f.history.rounds.isEmpty());
            // Leaves before the checks below, which call first() on the history and need at least
            // one round.
            return;
        }
        if (name.trimmed().isEmpty()) {
            // No phrase: the destination rule decides, and the caret says card.
            QVERIFY(f.log.contains(QStringLiteral("hud.finishAnswer copiedTip=1")));
            QCOMPARE(f.history.rounds.first().outputText, delivered);
            return;
        }
        // The phrase reaches the field although the caret says none, and it replaces the answer's
        // own text.
        QCOMPARE(f.text->delivered, QStringList{delivered});
        QVERIFY(f.log.filter(QStringLiteral("copy ")).isEmpty());
        QCOMPARE(f.history.rounds.first().outputText, delivered);
    }

    // A card the server did not ask for puts the plain answer on the clipboard and flashes the
    // copied tip; one it asked for does not.
    void copyFlag_data()
    {
        QTest::addColumn<bool>("presentInHud");
        QTest::newRow("card by the caret") << false;
        QTest::newRow("card by the server") << true;
    }
    void copyFlag()
    {
        QFETCH(bool, presentInHud);
        SessionFixture f(true);
        f.text->context.caret = Caret::none;
        f.make();
        UsagePosts usage;
        QVERIFY(runAsk(f, Json::Value::array({transcription(presentInHud), ev("answer_chunk", {{"delta", "**重点**"}}),
                                              ev("answer", {{"text", "**重点**"}})})));
        // The clipboard gets the text without its Markdown marks: "**重点**" is copied as "重点".
        QCOMPARE(f.log.contains(QStringLiteral("copy 重点")), !presentInHud);
        QVERIFY(f.log.contains(QStringLiteral("hud.finishAnswer copiedTip=%1").arg(int(!presentInHud))));
        QCOMPARE(f.log.filter(QStringLiteral("hud.showStreamingAnswer")).size(), 1); // streamed or not, one card
        // The card's detail is the question as transcribed.
        QCOMPARE(f.hud.lastAnswer->detail, std::optional<QString>(QStringLiteral("帮我看看")));
        QCOMPARE(f.history.rounds.size(), 1);
        QCOMPARE(f.history.rounds.first().status, std::optional<QString>(QStringLiteral("ok")));
        QCOMPARE(usage.count, 1);
    }

    // A translation whose answer goes to the card streams into it; the final answer replaces the
    // streamed text in the same card.
    void streamedCardIsNotOpenedTwice()
    {
        SessionFixture f(true);
        f.text->context.caret = Caret::none;
        f.make();
        QVERIFY(runAsk(f,
                       Json::Value::array({transcription(), ev("answer_chunk", {{"delta", "Good "}}),
                                           ev("answer_chunk", {{"delta", "morning"}}), ev("answer", {{"text", "Good morning!"}})}),
                       ShortcutAction::translate));
        // Comparing the whole filtered list proves two things at once: the card opened a single
        // time, and in translate mode.
        QCOMPARE(f.log.filter(QStringLiteral("hud.showStreamingAnswer")), QStringList{QStringLiteral("hud.showStreamingAnswer ") + ShortcutHUDView::rawValue(ShortcutHUDView::Mode::translate)});
        QCOMPARE(f.log.filter(QStringLiteral("hud.appendAnswerChunk")).size(), 2);
        // Appending the final answer would have left "Good morningGood morning!" here.
        QCOMPARE(f.hud.cardText, QStringLiteral("Good morning!"));
        QCOMPARE(f.history.rounds.first().sourceVerb, std::optional<QString>(QStringLiteral("翻译")));
    }

    // A text answer that could only be copied opens the result card, never the "已复制" line.
    void copiedTextAnswerOpensTheResultCard()
    {
        SessionFixture f(true);
        // A writable caret sends the answer down the text road, so the card checked below comes
        // from the failed insertion and not from the destination rule.
        f.text->context.caret = Caret::writable;
        f.text->result = TextDeliveryResult::copied;
        // The plan announces the same copied result that the delivery then returns.
        f.text->plan = TextDeliveryPlan{true, false, TextDeliveryResult::copied};
        f.make();
        QVERIFY(runAsk(f, Json::Value::array({transcription(), ev("answer", {{"text", "答案"}})})));
        QVERIFY(f.log.contains(QStringLiteral("hud.showResult ") + ShortcutHUDView::rawValue(ShortcutHUDView::Mode::ask)));
        QVERIFY(!f.log.contains(QStringLiteral("hud.showStatus 已复制")));
    }

    void emptyAnswerAfterAStreamedCard()
    {
        SessionFixture f(true);
        f.text->context.caret = Caret::none;
        f.make();
        QVERIFY(runAsk(f, Json::Value::array({transcription(true), ev("answer_chunk", {{"delta", " "}}),
                                              ev("answer", {{"text", " "}})})));
        const QStringList calls = f.log.filter(QRegularExpression(QStringLiteral("^hud\\.(dismiss|showStatus)")));
        // Only the last two calls are compared, because earlier dismissals in the round do not
        // matter. The order does: the card goes first, then the status line appears.
        QCOMPARE(calls.mid(calls.size() - 2), (QStringList{"hud.dismiss", "hud.showStatus 没有听到声音"}));
        QVERIFY(f.history.rounds.isEmpty());
        // The ask's trace line is written even though the round produced nothing.
        QVERIFY(f.logs.contains(QStringLiteral("MAC-ASK action=ask")));
        QVERIFY(f.logs.contains(QStringLiteral("task=- mode=single effort=-")));
    }
};

VELOR_TEST(AskAnswerToolsTest)

#include "AskAnswerToolsTest.moc"
