/*
 * Drives whole ask rounds through a session fixture with a scripted backend, then acts on the
 * variants they leave behind. A test scripts the answers, lets roundWithVariants fill the cache,
 * and calls the HUD's stored callbacks to ask for another set or pick one. Results are read from
 * the recorded requests, the HUD log, the cached session and the history. Scripts must be in place
 * before the round starts, and the log is cleared between steps so that a check sees just the
 * lines of its own step.
 */
#include "SessionFixture.h"

#include "support/TestRegistry.h"

#include <QtTest>

using namespace std::chrono_literals;
using Phase = VoiceSessionState::Phase;

namespace {

// Keeps the order of the list and any repeated names, so a caller writes the events in the
// sequence the answer should carry them.
Json::Value events(std::initializer_list<std::pair<const char *, Json::Value>> list)
{
    Json::Value array = Json::Value::array();
    for (const auto &[name, data] : list)
        array.push_back({{"event", name}, {"data", data}});
    return array;
}

// Builds an answer with a transcription, the variants and an empty final text. Without a task
// label the key is left out altogether, and the session then titles the variants "选择回答"; a delay
// of 0 is likewise left out.
Json::Value variantsAnswer(std::initializer_list<const char *> texts, std::optional<const char *> taskLabel = std::nullopt,
                           int delayMs = 0)
{
    Json::Value list = Json::Value::array();
    for (const char *text : texts)
        list.push_back({{"label", ""}, {"text", text}});
    Json::Value transcription{{"text", "帮我回个消息"}};
    if (taskLabel)
        transcription["taskLabel"] = *taskLabel;
    Json::Value answer{{"events", events({{"transcription", transcription}, {"variants", {{"variants", list}}},
                                          {"answer", {{"text", ""}}}})}};
    if (delayMs > 0)
        answer["delayMs"] = delayMs;
    return answer;
}

// HUD log lines carry the raw value of the mode, so expected lines are built from it instead of
// repeating the text.
QString askMode()
{
    return ShortcutHUDView::rawValue(ShortcutHUDView::Mode::ask);
}

// Runs an ask round whose answer (the first scripted one) offers variants.
bool roundWithVariants(SessionFixture &f)
{
    f.startDictation(ShortcutAction::ask);
    f.finishRound();
    // Being idle is not enough, since a round can end without variants; the cached session shows
    // that they arrived. The result is returned so that callers can stop at a failed setup.
    return f.waitFor([&] { return f.controller->state().phase == Phase::idle && f.controller->cachedVariantsSession(); },
                     30000, true);
}

// Empty when the request has no context part, so a caller can tell that apart from a context that
// lacks a field.
std::optional<Json::Value> contextOf(const FakeBackend::Request &request)
{
    const std::optional<FakeBackend::Request::Part> part = request.part(QStringLiteral("context"));
    return part ? Json::parse(part->content) : std::nullopt;
}

} // namespace

// Answer variants against the fake backend: another set asked for with the round's recording and
// context, its retries and failures, a redo that outlives its variants, and picking one.
class AnswerVariantsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refreshTwiceAsksOnce()
    {
        SessionFixture f(true);
        // The 500 ms delay on the second answer keeps the redo under way while the test calls the
        // action again and checks the refreshing flag.
        f.backend->script(QStringLiteral("POST"), QStringLiteral("/ask"),
                          Json::Value::array({variantsAnswer({"好的", "收到"}), variantsAnswer({"没问题", "可以"}, "回复消息", 500)}));
        // The selection is there for the first request to carry; the redo is later expected to
        // leave it out of its context.
        f.text->context.selectedText = QStringLiteral("选中的话");
        f.text->context.selectionEvidence = SelectionEvidence::readOnly;
        f.clipboardImage = true;
        f.preferences->setValue(SettingsKeys::kAppContextEnabledKey, false);
        auto &session = f.make();
        QVERIFY(roundWithVariants(f));
        QVERIFY(f.log.contains(QStringLiteral("hud.showVariants %1 选择回答 2").arg(askMode())));

        // Drops the lines of the first round, so the exact comparison below counts the processing
        // messages of the redo alone.
        f.log.clear();
        f.hud.lastMore();
        f.hud.lastMore(); // one redo at a time
        QVERIFY(session.isRefreshingVariants());
        // Comparing the whole filtered list, and not just looking for the line, shows that the
        // second call put up no message of its own.
        QCOMPARE(f.log.filter(QStringLiteral("hud.showProcessing")),
                 QStringList{QStringLiteral("hud.showProcessing %1 正在准备新的回答").arg(askMode())});
        QVERIFY(f.waitFor([&] { return !session.isRefreshingVariants(); }));
        QCOMPARE(session.state().phase, Phase::idle); // the controller stayed idle

        const QList<FakeBackend::Request> asks = f.requestsTo(QStringLiteral("/ask"));
        // One request for the round and one for the redo: the second call of the action sent
        // nothing.
        QCOMPARE(asks.size(), 2);
        const FakeBackend::Request &redo = asks.at(1);
        QCOMPARE(redo.partDefects, 0);
        // A redo reuses what the round gathered, so its request carries neither of the screen
        // fields.
        QVERIFY(!redo.part(QStringLiteral("forceScreen")));
        QVERIFY(!redo.part(QStringLiteral("canCaptureScreen")));
        // The recording is sent again byte for byte, which requires its file to outlive the round
        // for as long as the variants are cached.
        QCOMPARE(redo.part(QStringLiteral("audio"))->content, asks.at(0).part(QStringLiteral("audio"))->content);
        QCOMPARE(redo.part(QStringLiteral("clipboardImage"))->content, QByteArray("CLIP")); // kept with the cache
        QVERIFY(contextOf(asks.at(0))->contains("selectedText"));
        QVERIFY(!contextOf(redo)->contains("selectedText"));
        // The redo counts as a request of its own. Its id replaces the old one in the cache, and
        // the usage report at the end depends on that.
        QVERIFY(redo.headers.value(QStringLiteral("x-request-id")) != asks.at(0).headers.value(QStringLiteral("x-request-id")));

        // The title now comes from the redo's task label, where the first set used the fallback.
        QVERIFY(f.log.contains(QStringLiteral("hud.showVariants %1 回复消息 2").arg(askMode())));
        const std::optional<CachedVariantsSession> &cached = session.cachedVariantsSession();
        QCOMPARE(cached->variants.first().text, QStringLiteral("没问题"));
        QCOMPARE(cached->requestId, std::optional<QString>(redo.headers.value(QStringLiteral("x-request-id"))));
        QVERIFY(f.logs.contains(QStringLiteral("MAC-ASK redoVariants action=ask")));

        // A later pick reports its usage with the redo's request id.
        f.hud.lastPick(cached->variants.first());
        QVERIFY(f.waitFor([&] { return !f.requestsTo(QStringLiteral("/me/usage/log")).isEmpty(); }));
        const Json::Value report = *Json::parse(f.requestsTo(QStringLiteral("/me/usage/log")).first().body);
        QCOMPARE(Json::require<QString>(report, "request_id"), redo.headers.value(QStringLiteral("x-request-id")));
        QCOMPARE(Json::require<QString>(report, "kind"), QStringLiteral("variants"));
    }

    // A busy server is asked again after the delay it names (fake time), with the same stats.
    void busyRedoIsRetriedAfterTheDelay()
    {
        SessionFixture f(true);
        // Three answers in order: the first set, a 429 naming a delay of 2 seconds, and a set with
        // one variant. The redo uses up the last two.
        f.backend->script(QStringLiteral("POST"), QStringLiteral("/ask"),
                          Json::Value::array({variantsAnswer({"好的", "收到"}),
                                              Json::Value{{"status", 429},
                                                          {"json", {{"error", "server_busy"}}},
                                                          {"headers", {{"Retry-After", "2"}}}},
                                              variantsAnswer({"没问题"})}));
        auto &session = f.make();
        QVERIFY(roundWithVariants(f));
        f.hud.lastMore();
        // The retry must be scheduled before fake time moves, or the advance would pass without
        // releasing it. "Retry-After: 2" shows up as 2000 ms.
        QVERIFY(f.waitFor([&] { return f.logs.contains(QStringLiteral("MAC-NET ask retry reason=serverBusy delayMs=2000")); }));
        // Stops one millisecond short; settling afterwards gives a request sent too early the
        // chance to appear, and the count must still be 2.
        f.time.scheduler.advance(1999ms);
        f.settle();
        QCOMPARE(f.requestsTo(QStringLiteral("/ask")).size(), 2);
        f.time.scheduler.advance(1ms);
        QVERIFY(f.waitFor([&] { return !session.isRefreshingVariants(); }));
        QCOMPARE(f.requestsTo(QStringLiteral("/ask")).size(), 3);
        // A single new variant is enough to replace the old two.
        QCOMPARE(session.cachedVariantsSession()->variants.size(), 1);
        // The last answer has no task label, so the title is the fallback again.
        QCOMPARE(session.cachedVariantsSession()->title, std::optional<QString>(QStringLiteral("选择回答")));
    }

    // No new variants, or a failure: the old ones under "换一批失败，可继续选择", the cache kept;
    // a refused session asks for the sign-in and shows nothing.
    void failedRedo_data()
    {
        // The flag shown stands for both expectations: true means the old variants come back and
        // no sign-in is requested, false means the reverse.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("shown");
        QTest::newRow("an answer without variants") << "plain" << true;
        QTest::newRow("a dropped connection") << "drop" << true;
        QTest::newRow("unauthorized") << "401" << false;
    }
    void failedRedo()
    {
        QFETCH(QString, answer);
        QFETCH(bool, shown);
        SessionFixture f(true);
        Json::Value redo;
        // The plain answer succeeds as a request but has no variants event, so it is the content
        // and not the transport that makes this redo fail.
        if (answer == QLatin1String("plain"))
            redo = {{"events", events({{"answer", {{"text", "只有一个回答"}}}})}};
        else if (answer == QLatin1String("drop"))
            redo = {{"drop", true}};
        else
            redo = {{"status", 401}};
        f.backend->script(QStringLiteral("POST"), QStringLiteral("/ask"), Json::Value::array({variantsAnswer({"好的", "收到"}), redo}), true);
        auto &session = f.make();
        QVERIFY(roundWithVariants(f));
        // The id is taken beforehand to prove that the same cached session survives, and not a new
        // one with equal texts.
        const QUuid before = session.cachedVariantsSession()->id;
        f.log.clear();
        f.hud.lastMore();
        QVERIFY(f.waitFor([&] { return !session.isRefreshingVariants(); }, 60000, true));
        // The 2 at the end of the line is the number of old variants offered again.
        QCOMPARE(f.log.contains(QStringLiteral("hud.showVariants %1 换一批失败，可继续选择 2").arg(askMode())), shown);
        QCOMPARE(f.log.contains(QStringLiteral("authenticationRequired")), !shown);
        QCOMPARE(session.cachedVariantsSession()->id, before);
        QCOMPARE(session.cachedVariantsSession()->variants.first().text, QStringLiteral("好的"));
    }

    // A redo that outlives its variants (a new round discarded them and their files) ends quietly:
    // the new round's capsule keeps its actions. The redo is held at the busy server's retry, which
    // waits on fake time, while the new round starts.
    void staleRedoShowsNothing()
    {
        SessionFixture f(true);
        f.backend->script(QStringLiteral("POST"), QStringLiteral("/ask"),
                          Json::Value::array({variantsAnswer({"好的", "收到"}),
                                              Json::Value{{"status", 429},
                                                          {"json", {{"error", "server_busy"}}},
                                                          {"headers", {{"Retry-After", "2"}}}},
                                              variantsAnswer({"没问题"}, "新标题")}));
        auto &session = f.make();
        QVERIFY(roundWithVariants(f));
        // The path is copied now because the new round discards the cached session that holds it.
        const QString audio = session.cachedVariantsSession()->audioURL.toLocalFile();
        f.hud.lastMore();
        QVERIFY(f.waitFor([&] { return f.logs.contains(QStringLiteral("MAC-NET ask retry reason=serverBusy delayMs=2000")); }));
        f.startDictation(ShortcutAction::dictate);
        QVERIFY(!session.cachedVariantsSession());
        QVERIFY(!QFile::exists(audio));
        // The new round has already written its own HUD lines; clearing them leaves just what the
        // returning redo might add.
        f.log.clear();
        // Reaches the 2000 ms of the retry, so the redo is sent and answered while the dictation
        // is recording.
        f.time.scheduler.advance(2000ms);
        QVERIFY(f.waitFor([&] { return !session.isRefreshingVariants(); }));
        f.settle();
        QCOMPARE(f.requestsTo(QStringLiteral("/ask")).size(), 3); // the redo did come back
        // Any show, update or dismiss line would mean the old redo touched the capsule that now
        // belongs to the new round. On failure the full log is printed.
        QVERIFY2(f.log.filter(QRegularExpression(QStringLiteral("^hud\\.(show|update|dismiss)"))).isEmpty(),
                 qPrintable(f.log.join(QLatin1Char('\n'))));
        QCOMPARE(session.state(), VoiceSessionState::recording(ShortcutAction::dictate));
        // The cancel and confirm actions must still be attached, otherwise the recording could no
        // longer be ended from the capsule.
        QVERIFY(f.hud.lastListening && f.hud.lastListening->onCancel && f.hud.lastListening->onConfirm);
        // The late set titled "新标题" must not be cached either, since its round is gone.
        QVERIFY(!session.cachedVariantsSession());
    }

    // Both texts have white space around them: "  收到 \n" is delivered as "收到", while " \n" has
    // nothing left after trimming and delivers nothing.
    void pick_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("delivered");
        QTest::newRow("a variant") << "  收到 \n" << true;
        QTest::newRow("a blank variant") << " \n" << false;
    }
    void pick()
    {
        QFETCH(QString, text);
        QFETCH(bool, delivered);
        SessionFixture f(true);
        f.backend->respond(QStringLiteral("POST"), QStringLiteral("/ask"), variantsAnswer({"好的", "收到"}, "回复"));
        auto &session = f.make();
        QVERIFY(roundWithVariants(f));
        const QString audio = session.cachedVariantsSession()->audioURL.toLocalFile();
        f.log.clear();
        // The variant is built by hand, so its text can hold white space that the scripted answers
        // do not have.
        f.hud.lastPick(Variant{QString(), text});
        // The cached session and its recording go as soon as the pick returns, without waiting,
        // and this holds for the blank variant too.
        QVERIFY(!session.cachedVariantsSession());
        QVERIFY(!QFile::exists(audio));
        if (!delivered) {
            // The log was cleared before the pick, so closing the HUD is the one thing a blank
            // variant causes there.
            QCOMPARE(f.log, QStringList{"hud.dismiss"});
            QVERIFY(f.text->delivered.isEmpty());
            return;
        }
        QCOMPARE(f.text->delivered, QStringList{QStringLiteral("收到")});
        // The history entry is written after the text is delivered, so it has to be waited for.
        QVERIFY(f.waitFor([&] { return f.history.rounds.size() == 1; }));
        const LocalHistoryStoring::Round &entry = f.history.rounds.first();
        QCOMPARE(entry.kind, InteractionKind::ask);
        // The input text stays empty although the answer carried a transcription.
        QCOMPARE(entry.inputText, std::optional<QString>());
        QCOMPARE(entry.outputText, QStringLiteral("收到"));
        QCOMPARE(entry.taskLabel, std::optional<QString>(QStringLiteral("回复")));
        QVERIFY(entry.requestId.has_value());
        // The recording reached the history through its copy, which is gone afterwards.
        QCOMPARE(entry.audioFilename.has_value(), true);
        // The pick deletes the original recording at once, while the history is written later, so
        // the history needs a copy. The size noted when it was stashed shows that the copy had
        // content before it was removed.
        const QString copy = f.history.stashed.last();
        QVERIFY(QFileInfo(copy).fileName().startsWith(QLatin1String("velor-vpick-")));
        QVERIFY(copy.endsWith(QLatin1String(".wav")));
        QVERIFY(f.history.stashedSizes.last() > 0);
        QVERIFY(!QFile::exists(copy));
    }
};

// Registers the class; as it is defined in a source file, its moc output has to be included below.
VELOR_TEST(AnswerVariantsTest)

#include "AnswerVariantsTest.moc"
