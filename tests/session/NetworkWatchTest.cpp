#include "SessionFixture.h"

#include "support/TestRegistry.h"

#include <QtTest>

using namespace std::chrono_literals;
using Phase = VoiceSessionState::Phase;

// The network watch of a recording: the real backend client's health probes against the fake
// backend's health route (answering, dropping the connection or silent), the gaps between probes
// on the fake clock, the stop for a poor or missing network, and what becomes of the recording.
// Fake time moves only while no probe is in flight (SessionFixture::runFor).
class NetworkWatchTest : public QObject {
    Q_OBJECT

private:
    static void dropHealth(SessionFixture &f)
    {
        f.backend->respond(QStringLiteral("GET"), QStringLiteral("/health"), {{"drop", true}});
    }

    // Runs the recording in quarter seconds until it stops; the fake milliseconds it took.
    static qint64 runUntilStopped(SessionFixture &f, std::chrono::seconds atMost)
    {
        qint64 elapsed = 0;
        while (f.controller->state().phase == Phase::recording && elapsed < qint64(atMost.count()) * 1000) {
            f.runFor(250ms);
            f.waitFor([&] { return !f.controller->networkProbeInFlight(); }, 10000);
            f.settle();
            elapsed += 250;
        }
        return elapsed;
    }

private Q_SLOTS:
    // Online, every probe failing from 10 s on: the round stops at the first failure at or after
    // 30 s; the recording goes into the history and the notice offers it.
    void poorNetworkStopKeepsTheRecording()
    {
        SessionFixture f(true);
        auto &session = f.make();
        int historyShown = 0;
        session.onShowHistory = [&] { ++historyShown; };
        f.startDictation();
        f.runFor(5s);
        QCOMPARE(session.networkWatchStreak().failures, 0);
        dropHealth(f);
        QCOMPARE(runUntilStopped(f, 60s), qint64(25000)); // 30 s since the start
        QVERIFY(f.logs.contains(QStringLiteral("MAC-NET probe failed=connectionLost streak=1 systemOffline=0")));
        QVERIFY(f.logs.contains(QStringLiteral("MAC-NET probe failed=connectionLost streak=11 systemOffline=0")));
        QVERIFY(f.logs.contains(QStringLiteral("MAC-NET stop action=dictate problem=poor recorded=1500ms kept=1")));
        QVERIFY(f.waitFor([&] { return !f.history.rounds.isEmpty(); }));
        f.settle();
        QCOMPARE(session.state(), VoiceSessionState::failed(QStringLiteral("网络连接不佳，已录的内容存在历史里")));
        const LocalHistoryStoring::Round &entry = f.history.rounds.first();
        QCOMPARE(entry.kind, InteractionKind::dictate);
        QCOMPARE(entry.outputText, QStringLiteral("网络连接不佳，可在这里重试"));
        QCOMPARE(entry.status, std::optional<QString>(QStringLiteral("failed")));
        QCOMPARE(entry.audioFilename, std::optional<QString>(QStringLiteral("rec-1.opus")));
        QCOMPARE(entry.sourceVerb, std::optional<QString>());
        QVERIFY(f.log.contains(QStringLiteral("hud.showNotice 网络连接不佳，已录的内容存在历史里 6000")));
        QCOMPARE(f.hud.lastNoticeActionTitle, std::optional<QString>(QStringLiteral("查看历史")));
        f.hud.lastAction();
        QCOMPARE(historyShown, 1);
        QCOMPARE(f.log.last(), QStringLiteral("hud.dismiss"));
        QVERIFY(f.leftoverRecordings().isEmpty());
    }

    // What a network stop does with the recording, with the system reporting no network path from
    // 2 s on: the path change probes at once, and the round stops 10 s after that first failure.
    void offlineStop_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("setup"); // "", "short", "focus", "retentionOff", "emptyStash", "stopFails"
        QTest::addColumn<bool>("kept");
        QTest::addColumn<bool>("keepable"); // the stop line's kept=

        QTest::newRow("dictation, kept") << "dictate" << "" << true << true;
        QTest::newRow("refine, kept as a dictation") << "refine" << "" << true << true;
        QTest::newRow("under a second") << "dictate" << "short" << false << false;
        QTest::newRow("speaker focus") << "dictate" << "focus" << false << false;
        QTest::newRow("history off") << "dictate" << "retentionOff" << false << false;
        QTest::newRow("the history stored nothing") << "dictate" << "emptyStash" << false << true;
        QTest::newRow("the recorder lost the audio") << "dictate" << "stopFails" << false << true;
    }
    void offlineStop()
    {
        QFETCH(QString, action);
        QFETCH(QString, setup);
        QFETCH(bool, kept);
        QFETCH(bool, keepable);

        SessionFixture f(true);
        f.text->context.selectedText = QStringLiteral("选中的句子");
        if (setup == QLatin1String("short"))
            f.recorder->recordedMs = 900;
        if (setup == QLatin1String("focus"))
            f.speech.profile = QStringLiteral("acct");
        f.history.off = setup == QLatin1String("retentionOff");
        f.history.stashes = setup != QLatin1String("emptyStash");
        f.recorder->autoStop = setup != QLatin1String("stopFails");
        auto &session = f.make();
        f.startDictation(*ShortcutAction::fromRawValue(action));
        f.runFor(2s);
        dropHealth(f);
        f.path.report(NetworkPathStatus::Status::unsatisfied);
        f.settle();
        QVERIFY(f.waitFor([&] { return session.networkWatchStreak().failures == 1; }));
        QCOMPARE(runUntilStopped(f, 30s), qint64(10000));
        if (!f.recorder->autoStop)
            f.recorder->failStop();
        QVERIFY(f.logs.contains(QStringLiteral("MAC-NET probe failed=connectionLost streak=1 systemOffline=1")));
        QVERIFY(f.logs.contains(QStringLiteral("MAC-NET stop action=%1 problem=offline recorded=%2ms kept=%3")
                                    .arg(action)
                                    .arg(f.recorder->recordedMs)
                                    .arg(keepable ? 1 : 0)));
        QVERIFY(f.waitFor([&] { return f.log.filter(QStringLiteral("hud.show")).size() >= 2; }));
        f.settle();

        const QString message = kept ? QStringLiteral("没有网络，已录的内容存在历史里") : QStringLiteral("没有网络，请联网后再试");
        QCOMPARE(session.state(), VoiceSessionState::failed(message));
        QCOMPARE(f.log.contains(QStringLiteral("hud.showNotice %1 6000").arg(message)), kept);
        QCOMPARE(f.log.contains(QStringLiteral("hud.showStatus %1").arg(message)), !kept);
        QCOMPARE(f.log.contains(QStringLiteral("recorder.cancel")), !keepable);
        // A recording worth keeping leaves its line even when the history could not store the audio.
        QCOMPARE(f.history.rounds.size(), keepable ? 1 : 0);
        if (keepable) {
            const LocalHistoryStoring::Round &entry = f.history.rounds.first();
            QCOMPARE(entry.kind, InteractionKind::dictate);
            // The line offers the retry only when it has the recording to retry.
            QCOMPARE(entry.outputText, kept ? QStringLiteral("没有网络，可在这里重试") : QStringLiteral("没有网络"));
            QCOMPARE(entry.status, std::optional<QString>(QStringLiteral("failed")));
            QCOMPARE(entry.sourceVerb, std::optional<QString>());
            QCOMPARE(entry.audioFilename, kept ? std::optional<QString>(QStringLiteral("rec-1.opus")) : std::nullopt);
        }
        QVERIFY(f.waitFor([&] { return f.leftoverRecordings().isEmpty(); }, 5000));
    }

    // One failure, then a success: the streak starts over and the next probe waits 10 s.
    void successResetsTheStreak()
    {
        SessionFixture f(true);
        dropHealth(f);
        auto &session = f.make();
        f.startDictation();
        QVERIFY(f.waitFor([&] { return !session.networkProbeInFlight(); }));
        QCOMPARE(session.networkWatchStreak().failures, 1);
        f.backend->respond(QStringLiteral("GET"), QStringLiteral("/health"), {{"json", {{"ok", true}}}});
        f.runFor(2s);
        QVERIFY(f.waitFor([&] { return !session.networkProbeInFlight(); }));
        f.settle();
        QCOMPARE(session.networkWatchStreak().failures, 0);
        const qsizetype checked = f.requestsTo(QStringLiteral("/health")).size();
        f.runFor(9750ms);
        QCOMPARE(f.requestsTo(QStringLiteral("/health")).size(), checked);
        f.runFor(250ms);
        QVERIFY(f.waitFor([&] { return f.requestsTo(QStringLiteral("/health")).size() == checked + 1; }));
        QVERIFY(session.state().isRecording(ShortcutAction::dictate));
    }

    // A path change while a probe runs is dropped: one probe at a time.
    void pathChangeDuringAProbeIsDropped()
    {
        SessionFixture f(true);
        f.backend->respond(QStringLiteral("GET"), QStringLiteral("/health"), {{"silence", true}});
        auto &session = f.make();
        f.startDictation();
        QVERIFY(f.waitFor([&] { return f.requestsTo(QStringLiteral("/health")).size() == 1; }));
        QVERIFY(session.networkProbeInFlight());
        f.path.report(NetworkPathStatus::Status::satisfied);
        f.settle();
        QCOMPARE(f.requestsTo(QStringLiteral("/health")).size(), 1);
    }

    // A probe that returns after the round was finished changes nothing.
    void probeAfterTheFinishChangesNothing()
    {
        SessionFixture f(true);
        f.backend->respond(QStringLiteral("GET"), QStringLiteral("/health"), {{"silence", true}});
        f.backend->respond(QStringLiteral("POST"), QStringLiteral("/dictate"), {{"json", {{"text", "好了"}}}});
        auto &session = f.make();
        f.startDictation();
        QVERIFY(f.waitFor([&] { return f.requestsTo(QStringLiteral("/health")).size() == 1; }));
        f.finishRound();
        QVERIFY(f.waitFor([&] { return session.state().phase == Phase::idle; }));
        // The silent probe times out on the fake clock, long after its round.
        for (int step = 0; step < 30 && session.networkProbeInFlight(); ++step) {
            f.time.scheduler.advance(250ms);
            f.settle();
        }
        QVERIFY(!session.networkProbeInFlight());
        QVERIFY(!f.logs.contains(QStringLiteral("MAC-NET probe failed")));
        QVERIFY(!f.logs.contains(QStringLiteral("MAC-NET stop")));
        QCOMPARE(session.state(), VoiceSessionState::idle());
        QCOMPARE(f.text->delivered, QStringList{QStringLiteral("好了")});
    }
};

VELOR_TEST(NetworkWatchTest)

#include "NetworkWatchTest.moc"
