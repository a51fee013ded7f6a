#include "SessionFixture.h"

#include "dialog/VoiceAudioArbiter.h"

#include "support/TestRegistry.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace {

QString describe(const VoiceSessionState &state)
{
    return state.description();
}

// The application's stopDictation for the fixture's controller (weakly held, as at launch); the
// arbiter is process-wide, so the hook goes with the test.
struct StopDictationHook {
    explicit StopDictationHook(SessionFixture &f)
    {
        VoiceAudioArbiter::shared().stopDictation = [controller = QPointer<VoiceSessionController>(f.controller.get())] {
            if (controller)
                controller->cancel();
        };
    }
    ~StopDictationHook() { VoiceAudioArbiter::shared().stopDictation = nullptr; }
};

// The calls of the recorder and the HUD that tell what the hand-over did to dictation.
QStringList handOverCalls(const QStringList &log)
{
    QStringList kept;
    for (const QString &call : log) {
        if (call.startsWith(QLatin1String("recorder.")) || call == QLatin1String("hud.dismiss")
            || call.startsWith(QLatin1String("hud.showNotice")) || call.startsWith(QLatin1String("hud.showStatus")))
            kept << call;
    }
    return kept;
}

} // namespace

// Opening the voice dialog takes the microphone from dictation through the arbiter's hooks, which
// the voice session controller fills: whatever round runs ends without undo and delivers nothing,
// the kept warm engine is dropped, and the dialog's wait lasts until the recorder has settled.
class MicrophoneHandOverTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void handOver_data()
    {
        QTest::addColumn<QString>("before");
        QTest::newRow("nothing recorded") << "idle";
        QTest::newRow("microphone still starting") << "starting";
        QTest::newRow("recording") << "recording";
        QTest::newRow("processing") << "processing";
    }
    void handOver()
    {
        QFETCH(QString, before);
        SessionFixture f(true);
        f.backend->respond(QStringLiteral("POST"), QStringLiteral("/dictate"),
                           {{"json", {{"text", "不该出现"}}}, {"delayMs", 300}});
        auto &session = f.make();
        StopDictationHook stopHook(f);
        if (before == QLatin1String("starting")) {
            session.handle(ShortcutAction::dictate);
            f.settle();
        } else if (before != QLatin1String("idle")) {
            f.startDictation();
        }
        if (before == QLatin1String("processing")) {
            f.finishRound();
            QVERIFY(f.waitFor([&] { return f.requestsTo(QStringLiteral("/dictate")).size() == 1; }));
            QVERIFY(session.hasProcessingTask());
        }
        QCOMPARE(describe(session.state()).section(QLatin1Char('('), 0, 0),
                 before == QLatin1String("idle") ? QStringLiteral("idle")
                                                 : before == QLatin1String("processing") ? QStringLiteral("processing")
                                                                                         : QStringLiteral("recording"));

        // The opener: both synchronous hooks, in order, inside one call.
        f.log.clear();
        VoiceAudioArbiter::shared().prepareForVoiceDialog();
        QCOMPARE(describe(session.state()), QStringLiteral("idle"));
        QVERIFY(!session.hasProcessingTask());
        QCOMPARE(handOverCalls(f.log), (QStringList{QStringLiteral("recorder.cancel"), QStringLiteral("hud.dismiss"),
                                                    QStringLiteral("recorder.dropKeptEngine voice-dialog")}));

        // Nothing is being torn down here, so the dialog's wait returns at once.
        SharedTask<void> settled = SharedTask<void>::launch(VoiceAudioArbiter::shared().dictationEngineSettled());
        QVERIFY(settled.isDone());
        QCOMPARE(f.log.constLast(), QStringLiteral("recorder.engineTeardownSettled"));

        // A microphone start that completes late, or an answer that arrives late, brings nothing
        // back: no listening capsule, no undo notice, no text, no history.
        if (before == QLatin1String("starting"))
            f.recorder->completeStart();
        f.time.scheduler.advance(6s);
        f.settle();
        if (before == QLatin1String("processing"))
            QTest::qWait(500); // past the answer's delay
        f.settle();
        QCOMPARE(describe(session.state()), QStringLiteral("idle"));
        QVERIFY(f.log.filter(QStringLiteral("hud.showListening")).isEmpty());
        QVERIFY(f.log.filter(QStringLiteral("hud.showNotice")).isEmpty());
        QVERIFY(f.log.filter(QStringLiteral("hud.showResult")).isEmpty());
        QVERIFY(!session.holdsCancelledRecording());
        QVERIFY(f.text->delivered.isEmpty());
        QVERIFY(f.history.rounds.isEmpty());
        QVERIFY(f.waitFor([&] { return f.leftoverRecordings().isEmpty(); }, 5000));
    }

    // The dialog's wait lasts while the recorder's engine is still starting or stopping.
    void settledWaitsForTheRecorder()
    {
        SessionFixture f;
        f.make();
        auto [teardown, done] = SharedTask<void>::create();
        f.recorder->teardown = teardown;
        SharedTask<void> settled = SharedTask<void>::launch(VoiceAudioArbiter::shared().dictationEngineSettled());
        f.settle();
        QVERIFY(!settled.isDone());
        done.setValue();
        f.settle();
        QVERIFY(settled.isDone());
    }

    // The hooks outlive the controller (they are never cleared); once it is gone they touch
    // nothing, return at once and keep neither the controller's recorder nor its engine alive.
    void hooksHoldTheControllerWeakly()
    {
        SessionFixture f;
        auto recorder = std::make_shared<ScriptedSessionRecorder>(f.log);
        auto [teardown, never] = SharedTask<void>::create(); // the recorder never settles
        recorder->teardown = teardown;
        (void)never;
        const std::weak_ptr<ScriptedSessionRecorder> watched = recorder;
        f.realRecorder = std::move(recorder);
        f.make();
        f.controller.reset();
        f.realRecorder.reset();
        QVERIFY(watched.expired());

        f.log.clear();
        VoiceAudioArbiter &arbiter = VoiceAudioArbiter::shared();
        QVERIFY(arbiter.releaseIdleDictationEngine && arbiter.dictationEngineSettled);
        arbiter.prepareForVoiceDialog();
        SharedTask<void> settled = SharedTask<void>::launch(arbiter.dictationEngineSettled());
        QVERIFY(settled.isDone());
        QVERIFY(f.log.isEmpty());
    }
};

VELOR_TEST(MicrophoneHandOverTest)

#include "MicrophoneHandOverTest.moc"
