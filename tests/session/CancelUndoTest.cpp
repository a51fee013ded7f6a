#include "SessionFixture.h"

#include "support/TestRegistry.h"

#include <QtTest>

using namespace std::chrono_literals;
using Phase = VoiceSessionState::Phase;

// The cancel with undo on the fake clock: which cancels keep the recording, the 5 s window, the
// undo that processes the kept recording with the context of its start, and the three fates of a
// kept recording. The recordings folder is empty after every scenario.
class CancelUndoTest : public QObject {
    Q_OBJECT

private:
    // A dictation recording `recordedMs`, cancelled by the user.
    static void recordAndCancel(SessionFixture &f, qint64 recordedMs)
    {
        f.recorder->recordedMs = recordedMs;
        f.startDictation();
        f.controller->cancelByUser();
        f.settle();
    }

    // The notice's undo button: the HUD runs its action; the undo follows on the next turn.
    static void pressUndo(SessionFixture &f)
    {
        QVERIFY(f.hud.lastAction);
        f.hud.lastAction();
        f.settle();
    }

    static void expectNothingLeft(SessionFixture &f)
    {
        f.drain();
        QVERIFY(f.waitFor([&] { return f.leftoverRecordings().isEmpty(); }, 5000));
    }

private Q_SLOTS:
    void threshold_data()
    {
        QTest::addColumn<qint64>("recordedMs");
        QTest::addColumn<bool>("undo");
        QTest::newRow("0.9 s: a plain cancel") << qint64(900) << false;
        QTest::newRow("1.0 s: undo offered") << qint64(1000) << true;
    }
    void threshold()
    {
        QFETCH(qint64, recordedMs);
        QFETCH(bool, undo);
        SessionFixture f(true);
        f.make();
        recordAndCancel(f, recordedMs);
        QCOMPARE(f.controller->state(), VoiceSessionState::idle());
        QVERIFY(f.logs.contains(QStringLiteral("MAC-CANCEL user action=dictate undo=%1").arg(undo ? 1 : 0)));
        QVERIFY(f.logs.contains(QStringLiteral("session cancelByUser action=dictate undo=%1 recordedMs=%2").arg(undo ? 1 : 0).arg(recordedMs)));
        QCOMPARE(f.controller->holdsCancelledRecording(), undo);
        QCOMPARE(f.log.contains(QStringLiteral("hud.showNotice 已取消 5000")), undo);
        QCOMPARE(f.log.contains(QStringLiteral("recorder.stop")), undo);
        QCOMPARE(f.log.contains(QStringLiteral("recorder.cancel")), !undo);
        if (!undo)
            QVERIFY(f.log.contains(QStringLiteral("hud.dismiss")));
        expectNothingLeft(f);
    }

    // Undo within the window processes the kept recording with the context of its start.
    void undoProcessesWithTheStartContext()
    {
        SessionFixture f(true);
        f.backend->respond(QStringLiteral("POST"), QStringLiteral("/dictate"), {{"json", {{"text", "找回来了"}}}});
        f.text->context.contextBefore = QStringLiteral("开始时的前文");
        auto &session = f.make();
        recordAndCancel(f, 2000);
        f.text->context.contextBefore = QStringLiteral("后来的前文");
        f.time.scheduler.advance(4900ms);
        f.settle();
        pressUndo(f);
        QVERIFY(f.logs.contains(QStringLiteral("MAC-CANCEL undo action=dictate")));
        const QStringList thinking = f.log.filter(QStringLiteral("hud.showProcessing"));
        QCOMPARE(thinking.size(), 1);
        QVERIFY2(thinking.first().endsWith(QStringLiteral(" 思考中")), qPrintable(thinking.first()));
        QVERIFY(f.waitFor([&] { return session.state().phase == Phase::idle && !f.text->delivered.isEmpty(); }));
        const QList<FakeBackend::Request> requests = f.requestsTo(QStringLiteral("/dictate"));
        QCOMPARE(requests.size(), 1);
        const auto context = Json::parse(requests.first().part(QStringLiteral("context"))->content);
        QVERIFY(context);
        QCOMPARE(Json::optional<QString>(*context, "contextBefore").value_or(QString()), QStringLiteral("开始时的前文"));
        QVERIFY(!session.holdsCancelledRecording());
        expectNothingLeft(f);
    }

    // After 5 s the recording is gone and a late undo does nothing.
    void windowExpires()
    {
        SessionFixture f;
        auto &session = f.make();
        recordAndCancel(f, 1500);
        QCOMPARE(f.leftoverRecordings().size(), 1);
        f.time.scheduler.advance(5000ms);
        f.settle();
        QVERIFY(!session.holdsCancelledRecording());
        QVERIFY(f.waitFor([&] { return f.leftoverRecordings().isEmpty(); }, 5000));
        pressUndo(f);
        QCOMPARE(session.state(), VoiceSessionState::idle());
        QVERIFY(f.log.filter(QStringLiteral("hud.showProcessing")).isEmpty());
        expectNothingLeft(f);
    }

    // A new round during the window deletes the kept recording at its start; the undo of the old
    // notice then does nothing.
    void newRoundDiscards()
    {
        SessionFixture f;
        auto &session = f.make();
        recordAndCancel(f, 1500);
        const QString kept = f.recorder->lastFile;
        f.startDictation();
        QVERIFY(!session.holdsCancelledRecording());
        QVERIFY(f.waitFor([&] { return !QFile::exists(kept); }, 5000));
        QVERIFY(session.state().isRecording(ShortcutAction::dictate));
        expectNothingLeft(f);
    }

    // Two quick cancels: the first recording goes when the second is kept.
    void secondCancelReplacesTheFirst()
    {
        SessionFixture f;
        auto &session = f.make();
        recordAndCancel(f, 1500);
        const QString first = f.recorder->lastFile;
        f.startDictation();
        f.controller->cancelByUser();
        f.settle();
        QVERIFY(session.holdsCancelledRecording());
        QVERIFY(f.waitFor([&] { return !QFile::exists(first); }, 5000));
        QCOMPARE(f.leftoverRecordings().size(), 1);
        expectNothingLeft(f);
    }

    // Cancelling the resumed round before the kept stop has yielded deletes the recording instead
    // of processing it.
    void cancelResumedRoundBeforeItsStop()
    {
        SessionFixture f(true);
        auto &session = f.make();
        f.recorder->autoStop = false;
        recordAndCancel(f, 1500);
        pressUndo(f);
        QVERIFY(session.state().isProcessing(ShortcutAction::dictate));
        session.cancelProcessing();
        f.recorder->completeStop();
        f.settle();
        QVERIFY(f.waitFor([&] { return f.leftoverRecordings().isEmpty(); }, 5000));
        QVERIFY(f.requestsTo(QStringLiteral("/dictate")).isEmpty());
        QVERIFY(f.history.rounds.isEmpty());
        expectNothingLeft(f);
    }

    // A kept recording whose stop fails: the undone round fails with the error's message.
    void undoOfAFailedStop()
    {
        SessionFixture f;
        auto &session = f.make();
        f.recorder->autoStop = false;
        recordAndCancel(f, 1500);
        pressUndo(f);
        f.recorder->failStop();
        f.settle();
        QCOMPARE(session.state().phase, Phase::failed);
        expectNothingLeft(f);
    }
};

VELOR_TEST(CancelUndoTest)

#include "CancelUndoTest.moc"
