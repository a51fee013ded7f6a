#include "SessionFixture.h"

#include "support/TestRegistry.h"

#include <QtTest>

#include <thread>

namespace {

using Callbacks = AskStreamCallbacks;

// Fires the stream's events from a worker thread, as the network delivery does, then waits until
// everything they posted to the GUI thread has run.
void fireFromWorker(SessionFixture &f, const std::function<void()> &events)
{
    std::thread worker(events);
    worker.join();
    bool drained = false;
    Async::postToGuiThread([&drained] { drained = true; });
    QVERIFY(f.waitFor([&] { return drained; }, 10000));
}

QStringList hudCalls(const SessionFixture &f)
{
    QStringList calls;
    for (const QString &line : f.log) {
        if (line.startsWith(QLatin1String("hud.")))
            calls << line;
    }
    return calls;
}

} // namespace

// The ask stream's handlers, called on a worker thread: what they count, and what reaches the HUD
// (in event order, through GUI-thread tasks).
class AskStreamHandlersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void effectsInEventOrder()
    {
        SessionFixture f;
        auto &session = f.make();
        VoiceSessionController::AskStream stream;
        stream.destinationIsCard = true;
        const Callbacks callbacks = session.makeAskStreamCallbacks(stream);
        f.log.clear();
        fireFromWorker(f, [&] {
            callbacks.onTranscription(QStringLiteral("  明天会下雨吗 \n"));
            callbacks.onMode(QStringLiteral("single"));
            callbacks.onPresentInHud(false); // a card-bound round is armed even by false
            callbacks.onAnswerChunk(QStringLiteral("会"));
            callbacks.onHint(QStringLiteral("正在查天气"));
            callbacks.onAnswerChunk(QStringLiteral("下雨"));
            callbacks.onTaskLabel(QStringLiteral("天气"));
        });
        QCOMPARE(hudCalls(f), (QStringList{QStringLiteral("hud.showStreamingAnswer ") + ShortcutHUDView::rawValue(ShortcutHUDView::Mode::ask), "hud.appendAnswerChunk",
                                           "hud.updateSubtitle 正在查天气", "hud.appendAnswerChunk",
                                           "hud.updateSubtitle 天气 · 思考中"}));
        QCOMPARE(f.hud.lastAnswer->detail, std::optional<QString>(QStringLiteral("明天会下雨吗")));
        QCOMPARE(f.hud.cardText, QStringLiteral("会下雨"));
        QVERIFY(stream.flag->shown);

        const AskStreamStats::Snapshot stats = stream.stats->snapshot();
        QCOMPARE(stats.transcriptionChars, 10);
        QCOMPARE(stats.chunkCount, 2);
        QCOMPARE(stats.chunkChars, 3);
        QCOMPARE(stats.mode, std::optional<QString>(QStringLiteral("single")));
        QCOMPARE(stats.hint, std::optional<QString>(QStringLiteral("正在查天气")));
        QCOMPARE(stats.taskLabel, std::optional<QString>(QStringLiteral("天气")));
        QVERIFY(f.logs.contains(QStringLiteral("MAC-ASK transcription action=ask chars=10")));
    }

    // Chunks before the card is due are counted and never shown, even once it is armed; a round
    // whose answer does not go to the card is armed only by the server's true.
    void chunksBeforeArmingAreCountedOnly_data()
    {
        QTest::addColumn<bool>("destinationIsCard");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("shown"); // the card's text; "-" for no card
        QTest::newRow("text destination, server says false") << false << false << "-";
        QTest::newRow("text destination, server says true") << false << true << "后";
        QTest::newRow("card destination") << true << false << "后";
    }
    void chunksBeforeArmingAreCountedOnly()
    {
        QFETCH(bool, destinationIsCard);
        QFETCH(bool, present);
        QFETCH(QString, shown);

        SessionFixture f;
        auto &session = f.make();
        VoiceSessionController::AskStream stream;
        stream.action = ShortcutAction::translate;
        stream.destinationIsCard = destinationIsCard;
        const Callbacks callbacks = session.makeAskStreamCallbacks(stream);
        f.log.clear();
        fireFromWorker(f, [&] {
            callbacks.onAnswerChunk(QStringLiteral("前"));
            callbacks.onPresentInHud(present);
            callbacks.onAnswerChunk(QStringLiteral("后"));
        });
        QCOMPARE(stream.stats->snapshot().chunkCount, 2);
        QCOMPARE(f.log.filter(QStringLiteral("hud.showStreamingAnswer")).size(), shown == QLatin1String("-") ? 0 : 1);
        if (shown != QLatin1String("-")) {
            QCOMPARE(f.hud.cardText, shown);
            QCOMPARE(f.hud.lastAnswer->mode, ShortcutHUDView::Mode::translate);
            QCOMPARE(f.hud.lastAnswer->detail, std::optional<QString>()); // only a question has a detail line
        }
    }

    // One card per request: a second stream's flag opens its own, the first never twice.
    void oneCardPerRequest()
    {
        SessionFixture f;
        auto &session = f.make();
        VoiceSessionController::AskStream stream;
        stream.flag->armed = true;
        const Callbacks callbacks = session.makeAskStreamCallbacks(stream);
        f.log.clear();
        fireFromWorker(f, [&] {
            for (int i = 0; i < 50; ++i)
                callbacks.onAnswerChunk(QStringLiteral("字"));
        });
        QCOMPARE(f.log.filter(QStringLiteral("hud.showStreamingAnswer")).size(), 1);
        QCOMPARE(f.hud.cardText, QString(50, QChar(0x5B57)));
    }

    void effortWords_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("effort"); // "" for no change
        QTest::newRow("upper case") << "HIGH" << "high";
        QTest::newRow("blanks around") << " low \n" << "low";
        QTest::newRow("unknown word") << "extreme" << "";
    }
    void effortWords()
    {
        QFETCH(QString, word);
        QFETCH(QString, effort);

        SessionFixture f;
        auto &session = f.make();
        VoiceSessionController::AskStream stream;
        stream.durationMs = 4200;
        stream.progressToken = f.hud.showProcessing(ShortcutHUDView::Mode::ask, std::nullopt,
                                                    ThinkingProgressTiming(ThinkingProgressTiming::TaskKind::ask), {});
        const Callbacks callbacks = session.makeAskStreamCallbacks(stream);
        f.log.clear();
        fireFromWorker(f, [&] { callbacks.onEffortDecided(word); });
        QCOMPARE(stream.stats->snapshot().effort, std::optional<QString>(word));
        if (effort.isEmpty()) {
            QVERIFY(f.log.filter(QStringLiteral("hud.updateProgressTiming")).isEmpty());
            return;
        }
        QCOMPARE(f.log.filter(QStringLiteral("hud.updateProgressTiming")), QStringList{"hud.updateProgressTiming current=1"});
        QVERIFY(f.hud.lastTiming);
        QCOMPARE(f.hud.lastTiming->askEffort, ThinkingProgressTiming::askEffortFromRawValue(effort));
        QCOMPARE(f.hud.lastTiming->recordingDurationMs, std::optional<int>(4200));
    }

    // A hint that is already the status line changes nothing; a blank transcription is counted and
    // logged but leaves the question alone.
    void sameHintAndBlankTranscription()
    {
        SessionFixture f;
        auto &session = f.make();
        f.hud.state.setSubtitle(QStringLiteral("正在搜索"));
        VoiceSessionController::AskStream stream;
        stream.flag->question = QStringLiteral("先前的问题");
        const Callbacks callbacks = session.makeAskStreamCallbacks(stream);
        f.log.clear();
        fireFromWorker(f, [&] {
            callbacks.onHint(QStringLiteral("正在搜索"));
            callbacks.onTranscription(QStringLiteral("  "));
        });
        QVERIFY(hudCalls(f).isEmpty());
        QCOMPARE(stream.flag->question, std::optional<QString>(QStringLiteral("先前的问题")));
        QCOMPARE(stream.stats->snapshot().transcriptionChars, 2);
        QVERIFY(f.logs.contains(QStringLiteral("MAC-ASK transcription action=ask chars=2")));
    }

    // The card's Insert reads the answer context when it is pressed, not when the card opened.
    void insertReadsTheContextWhenPressed()
    {
        SessionFixture f;
        auto &session = f.make();
        auto cell = std::make_shared<std::optional<TextContext>>();
        session.presentAnswerCard(QStringLiteral("问题"), ShortcutAction::voiceDialog, cell);
        QCOMPARE(f.hud.lastAnswer->mode, ShortcutHUDView::Mode::ask);
        QCOMPARE(f.hud.lastAnswer->detail, std::optional<QString>()); // a voice dialog has no detail line
        TextContext later;
        later.contextBefore = QStringLiteral("后来的");
        *cell = later;
        f.text->result = TextDeliveryResult::copied;
        f.hud.lastAnswer->onInsert(QStringLiteral("答案"));
        QCOMPARE(f.text->delivered, QStringList{QStringLiteral("答案")});
        QCOMPARE(f.text->deliveredContexts.first()->contextBefore, QStringLiteral("后来的"));
        QVERIFY(f.log.contains(QStringLiteral("hud.showResult ") + ShortcutHUDView::rawValue(ShortcutHUDView::Mode::ask)));
        f.hud.lastAnswer->onCopy(QStringLiteral("答案"));
        QVERIFY(f.log.contains(QStringLiteral("copy 答案")));
    }
};

VELOR_TEST(AskStreamHandlersTest)

#include "AskStreamHandlersTest.moc"
