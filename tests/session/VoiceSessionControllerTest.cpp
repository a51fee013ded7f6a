/*
 * Walks a session controller through rounds from the shortcut press to idle, with a fake clock,
 * recorder, HUD and text target. Setting autoStart or autoStop to false keeps a recorder step
 * open, so a test can look at the state in between and then complete or fail the step itself.
 * Timed steps run when f.time is advanced, and f.settle() gives queued work a chance to run before
 * results are compared. Rounds that upload use SessionFixture f(true) with a response registered
 * on the fake backend. f.log lists calls to the fakes in order, while f.logs holds captured log
 * messages.
 */
#include "SessionFixture.h"

#include "support/TestRegistry.h"

#include "network/StreamingURLSession.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

using namespace std::chrono_literals;
using Phase = VoiceSessionState::Phase;

namespace {

// Adds the message to a failed state, so that the expected strings can tell one failure from
// another; the other phases use description() as it is.
QString describe(const VoiceSessionState &state)
{
    return state.phase == Phase::failed ? QStringLiteral("failed(%1)").arg(state.message) : state.description();
}

// Reduces the captured startup messages to their step names, in the order logged, so tests can
// compare the sequence without the measured times. Repeated names are kept, which lets a test
// count them.
QStringList startLines(const TestHelpers::LogCapture &logs)
{
    QStringList lines;
    for (const QString &line : logs.messages(QStringLiteral("ai.velor.mac.startup"))) {
        // "MAC-START action=dictate audioStartBegin=0ms order=micFirst" → "audioStartBegin"
        const QStringList words = line.split(QLatin1Char(' '));
        if (words.size() >= 3)
            lines << words.at(2).section(QLatin1Char('='), 0, 0);
    }
    return lines;
}

} // namespace

// The round from the shortcut to the settled state on the fake clock: the state-change handling,
// the dispatch table and busy presses, the refusals of a start, the chime order, finish, the
// processing road's choices, empty answers, missed insertions and the two cancels that must never
// let a result through.
class VoiceSessionControllerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stateEqualityIsByPayload()
    {
        // Two failures with different messages are unequal, and a shared action does not make
        // recording and processing equal. description() hides the first difference: it reads
        // "failed" and leaves the text out.
        QVERIFY(VoiceSessionState::failed(QStringLiteral("a")) != VoiceSessionState::failed(QStringLiteral("b")));
        QVERIFY(VoiceSessionState::recording(ShortcutAction::dictate) == VoiceSessionState::recording(ShortcutAction::dictate));
        QVERIFY(VoiceSessionState::recording(ShortcutAction::dictate) != VoiceSessionState::processing(ShortcutAction::dictate));
        QCOMPARE(VoiceSessionState::failed(QStringLiteral("x")).description(), QStringLiteral("failed"));
        QCOMPARE(VoiceSessionState::processing(ShortcutAction::refine).description(), QStringLiteral("processing(refine)"));
    }

    // Entering recording, moving to processing, settling, and a failure after a failure.
    void stateChangesSettleAndRunThePendingCardOnce()
    {
        // The settle counter is followed through the whole sequence: it stays 0 while recording
        // and processing, becomes 1 at the failed stop, 2 at the failed start, 3 when cancel()
        // clears that failure, and stays 3 on a cancel in idle.
        SessionFixture f;
        auto &session = f.make();
        f.startDictation();
        QCOMPARE(describe(session.state()), QStringLiteral("recording(dictate)"));
        QCOMPARE(session.settledCount(), 0);
        // Sounds off: the early chime's attempt came before the ticket was stored, so the ticket
        // stays until the next move.
        QVERIFY(session.holdsStartTicket());

        // A miss reported while recording waits for the settle; recording → processing keeps it.
        session.makeMissedInsertionHandler(QStringLiteral("lost"), ShortcutHUDView::Mode::dictate)();
        // The handler ran at once, but with the session still busy the card is merely noted; it
        // has to survive the move to processing and open on the settle.
        QVERIFY(session.hasPendingMissedCard());
        f.recorder->autoStop = false;
        session.finish(ShortcutAction::dictate);
        QCOMPARE(describe(session.state()), QStringLiteral("processing(dictate)"));
        QVERIFY(!session.holdsStartTicket()); // the move cancelled it
        QCOMPARE(session.settledCount(), 0);
        QVERIFY(session.hasPendingMissedCard());

        // The stop fails: failed(message) settles once and opens the card once.
        f.recorder->failStop();
        // finish() waits 30 ms on the fake clock before it stops the recorder, so the prepared
        // failure takes effect only once that time has passed.
        f.time.scheduler.advance(30ms);
        f.settle();
        QCOMPARE(session.state().phase, Phase::failed);
        QCOMPARE(session.settledCount(), 1);
        QVERIFY(!session.hasPendingMissedCard());
        QCOMPARE(f.hud.log().filter(QStringLiteral("hud.showResult")).size(), 1);

        // Another failure with another text is a move; cancel() in idle changes nothing more.
        f.recorder->autoStart = false;
        // handle() is used directly because this start must be left open and then fail, instead of
        // being brought to a running recording by startDictation().
        session.handle(ShortcutAction::dictate);
        f.recorder->failStart(AudioRecorderError::Code::alreadyRecording);
        f.settle();
        QCOMPARE(session.state().phase, Phase::failed);
        QCOMPARE(session.settledCount(), 2);
        // A failed start or stop leaves the session in failed, unlike a failed upload, which goes
        // on to idle in the same turn. It takes this cancel() to reach idle, and the move counts
        // as a settle.
        session.cancel();
        QCOMPARE(session.settledCount(), 3); // failed → idle
        session.cancel();
        QCOMPARE(session.settledCount(), 3); // idle → idle: nothing runs
        QCOMPARE(f.hud.log().filter(QStringLiteral("hud.showResult")).size(), 1);
    }

    void dispatch_data()
    {
        // The calls column is what the press itself adds, in order. A press with another action
        // during a recording cancels the recorder before starting it again; the same action stops
        // it; a press while processing touches only the HUD subtitle.
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("press");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QStringList>("calls");

        const auto dictate = QStringLiteral("dictate");
        const auto refine = QStringLiteral("refine");
        QTest::newRow("idle starts") << "idle" << dictate << "recording(dictate)" << QStringList{"recorder.start", "segmentStarted"};
        QTest::newRow("failed starts") << "failed" << dictate << "recording(dictate)" << QStringList{"recorder.start", "segmentStarted"};
        QTest::newRow("same action finishes") << "recording(dictate)" << dictate << "processing(dictate)" << QStringList{"recorder.stop"};
        QTest::newRow("refine replaces dictate") << "recording(dictate)" << refine << "recording(refine)"
                                                 << QStringList{"recorder.cancel", "recorder.start", "segmentStarted"};
        QTest::newRow("dictate replaces refine") << "recording(refine)" << dictate << "recording(dictate)"
                                                 << QStringList{"recorder.cancel", "recorder.start", "segmentStarted"};
        QTest::newRow("ask starts") << "idle" << QStringLiteral("ask") << "recording(ask)"
                                    << QStringList{"recorder.start", "segmentStarted"};
        QTest::newRow("translate replaces a dictation") << "recording(dictate)" << QStringLiteral("translate")
                                                        << "recording(translate)"
                                                        << QStringList{"recorder.cancel", "recorder.start", "segmentStarted"};
        QTest::newRow("busy press") << "processing(dictate)" << refine << "processing(dictate)"
                                    << QStringList{"hud.updateSubtitle 正在处理上一段，再按一次取消"};
    }
    void dispatch()
    {
        QFETCH(QString, before);
        QFETCH(QString, press);
        QFETCH(QString, after);
        QFETCH(QStringList, calls);

        SessionFixture f;
        // Refine rows need it: a refinement with a blank selection is refused and would never
        // reach recording.
        f.text->context.selectedText = QStringLiteral("selected words");
        auto &session = f.make();
        // With the stop unanswered, the processing rows stay in processing long enough for the
        // press and the checks.
        f.recorder->autoStop = false;
        if (before == QLatin1String("failed")) {
            session.handle(ShortcutAction::dictate);
            f.recorder->failStart(AudioRecorderError::Code::captureFailed);
            f.settle();
        } else if (before != QLatin1String("idle")) {
            const auto action = before.contains(QLatin1String("refine")) ? ShortcutAction::refine : ShortcutAction::dictate;
            f.startDictation(action);
            if (before.startsWith(QLatin1String("processing")))
                session.finish(action);
        }
        // Compares just the word before the bracket, as "recording" from "recording(dictate)",
        // because "failed(...)" carries a message that the row does not name.
        QCOMPARE(describe(session.state()).section(QLatin1Char('('), 0, 0), before.section(QLatin1Char('('), 0, 0));

        f.log.clear();
        session.handle(*ShortcutAction::fromRawValue(press));
        f.settle();
        QCOMPARE(describe(session.state()), after);
        // Builds the comparable list in place. recorder.start may have more text behind its name,
        // so it is matched by its beginning and stored as the bare name. Calls other than the ones
        // tested for here are left out, so that unrelated HUD calls cannot break the order check.
        const QStringList interesting = [&] {
            QStringList kept;
            for (const QString &call : f.log) {
                if (call.startsWith(QLatin1String("recorder.start")))
                    kept << QStringLiteral("recorder.start");
                else if (call == QLatin1String("recorder.stop") || call == QLatin1String("recorder.cancel")
                         || call == QLatin1String("segmentStarted") || call.startsWith(QLatin1String("hud.updateSubtitle")))
                    kept << call;
            }
            return kept;
        }();
        QCOMPARE(interesting, calls);
    }

    void busyPresses_data()
    {
        // Counts from the first busy press. Up to and including 3000 ms the second press cancels;
        // at 3100 ms the hint is gone and the press counts as a first one again.
        QTest::addColumn<int>("secondPressMs");
        QTest::addColumn<bool>("cancels");
        QTest::newRow("2.9 s") << 2900 << true;
        QTest::newRow("3.0 s, the window is inclusive") << 3000 << true;
        QTest::newRow("3.1 s, after the hint came down") << 3100 << false;
    }
    void busyPresses()
    {
        QFETCH(int, secondPressMs);
        QFETCH(bool, cancels);
        SessionFixture f;
        auto &session = f.make();
        f.recorder->autoStop = false;
        f.startDictation();
        session.finish(ShortcutAction::dictate);
        f.hud.state.setSubtitle(QStringLiteral("思考中"));

        // The second press is due first among the calls of its instant.
        Scheduler::shared().after(std::chrono::milliseconds(secondPressMs), nullptr,
                                  [&session] { session.handle(ShortcutAction::dictate); });
        // The second press was scheduled above, before this first one sets the timer that takes
        // the hint down after 3 s. In the 3000 ms row both fall due together and the press runs
        // first; scheduled the other way round, the hint would come down before it and the press
        // would no longer cancel.
        session.handle(ShortcutAction::dictate);
        QCOMPARE(f.hud.state.subtitle().value_or(QString()), QStringLiteral("正在处理上一段，再按一次取消"));
        // Moves the clock in steps of 100 ms, 29, 30 or 31 of them, and lets queued work run after
        // each. All three times are multiples of 100, so the last step lands exactly on the second
        // press.
        for (int elapsed = 0; elapsed < secondPressMs; elapsed += 100) {
            f.time.scheduler.advance(100ms);
            f.settle();
        }
        if (cancels) {
            QCOMPARE(describe(session.state()), QStringLiteral("idle"));
            QVERIFY(f.log.contains(QStringLiteral("hud.showStatus 已取消")));
        } else {
            QCOMPARE(describe(session.state()), QStringLiteral("processing(dictate)"));
            // One hint for each press: the late second press finds no open window and shows the
            // hint anew instead of cancelling.
            QCOMPARE(f.log.filter(QStringLiteral("hud.updateSubtitle 正在处理上一段")).size(), 2);
            QVERIFY(f.log.contains(QStringLiteral("hud.updateSubtitle 思考中"))); // the restore at 3 s
        }
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("text");
        // Separates early refusals from late ones. Consent, the offline locale and the network are
        // checked before the round gets its new identity; the selection is checked after, so those
        // refusals have already moved the round id and the trigger tick.
        QTest::addColumn<bool>("roundMoved");

        QTest::newRow("no consent") << "noConsent" << "dictate" << "请先在 Velor 完成数据使用同意" << false;
        QTest::newRow("offline locale without on-device speech") << "offlineLocale" << "dictate" << "离线听写暂不可用，可在语音设置中关闭" << false;
        QTest::newRow("no network") << "offline" << "dictate" << "没有网络，请联网后再试" << false;
        QTest::newRow("refine, blank selection") << "blank" << "refine" << "请先选中要修改的文本" << true;
        // The length limit is inclusive: 3000 passes and 3001 is refused. A cached remote value
        // takes the place of 3000, so 600 passes and 601 is refused. Units are QString elements,
        // that is UTF-16 code units.
        QTest::newRow("refine, 3001 units") << "3001" << "refine" << "选中的内容较长，请分段处理" << true;
        QTest::newRow("refine, 601 units over a remote 600") << "remote601" << "refine" << "选中的内容较长，请分段处理" << true;
        QTest::newRow("refine, 3000 units starts") << "3000" << "refine" << "" << true;
        QTest::newRow("refine, 600 units under a remote 600 starts") << "remote600" << "refine" << "" << true;
        QTest::newRow("no network, short offline policy starts") << "offlineShort" << "dictate" << "" << true;
    }
    void refusals()
    {
        QFETCH(QString, setup);
        QFETCH(QString, action);
        QFETCH(QString, text);
        QFETCH(bool, roundMoved);

        SessionFixture f;
        f.text->context.selectedText = QStringLiteral("words");
        if (setup == QLatin1String("noConsent"))
            f.preferences->setValue(QStringLiteral("velor.mac.dataConsentAccepted"), false);
        if (setup == QLatin1String("offlineLocale"))
            f.preferences->setValue(QStringLiteral("mac.voice.offlineLocale"), QStringLiteral("zh-CN"));
        // The prefix covers "offline" and "offlineShort"; "offlineLocale" shares it but has to
        // keep its network, so that the missing on-device speech is what refuses it.
        if (setup.startsWith(QLatin1String("offline")) && setup != QLatin1String("offlineLocale"))
            f.path.report(NetworkPathStatus::Status::unsatisfied);
        if (setup == QLatin1String("offlineShort")) {
            f.speech.available = true;
            f.speech.policy = LocalVoice::ShortPolicy{QStringLiteral("zh-CN"), 5000};
        }
        if (setup == QLatin1String("blank"))
            f.text->context.selectedText = QStringLiteral("  \n ");
        if (setup == QLatin1String("3001") || setup == QLatin1String("3000"))
            f.text->context.selectedText = QString(setup.toInt(), QLatin1Char('x'));
        // Cutting the six letters of "remote" leaves the length: "remote601" gives 601 characters
        // against the cached limit of 600. The configuration is stored before f.make(), so the
        // session can find it whenever it reads the cache.
        if (setup.startsWith(QLatin1String("remote"))) {
            RemoteConfig config;
            config.cursorContext = RemoteCursorContextConfig{std::nullopt, 600, std::nullopt};
            RemoteConfig::storeCached(config);
            f.text->context.selectedText = QString(setup.mid(6).toInt(), QLatin1Char('x'));
        }
        auto &session = f.make();
        const QUuid round = session.roundID();
        session.handle(*ShortcutAction::fromRawValue(action));
        f.settle();

        // An empty text marks a row that is allowed to start; the checks below are for refusals.
        if (text.isEmpty()) {
            QCOMPARE(session.state().phase, Phase::recording);
            return;
        }
        QCOMPARE(f.log.filter(QStringLiteral("hud.showStatus")), QStringList{QStringLiteral("hud.showStatus ") + text});
        QCOMPARE(describe(session.state()), QStringLiteral("idle"));
        // A refusal must leave no trace of a started recording: the recorder was not asked, and no
        // text context is kept, even where the selection had to be read first.
        QCOMPARE(f.recorder->starts, 0);
        QCOMPARE(session.roundID() != round, roundMoved);
        QCOMPARE(session.triggerTick(), roundMoved ? 1 : 0);
        QVERIFY(!session.recordingTextContext());
    }

    void chimeOrder_data()
    {
        QTest::addColumn<bool>("chimeFirst");
        QTest::addColumn<QStringList>("lines");
        // With the microphone first, capture begins before the chime, the insertion snapshot and
        // the HUD. With the chime first, audioStartBegin comes after hudShown, and this order has
        // no chimeIssued line at all.
        QTest::newRow("micFirst") << false
                                  << QStringList{"begin", "audioStartBegin", "chimeIssued", "insertionSnapshot", "hudShown", "hudReady"};
        QTest::newRow("chimeFirst") << true << QStringList{"begin", "insertionSnapshot", "hudShown", "audioStartBegin", "hudReady"};
    }
    void chimeOrder()
    {
        QFETCH(bool, chimeFirst);
        QFETCH(QStringList, lines);
        SessionFixture f;
        f.setSounds(true);
        f.preferences->setValue(QStringLiteral("VelorDictateChimeFirst"), chimeFirst);
        auto &session = f.make();
        session.handle(ShortcutAction::dictate);
        // Read before the event loop runs again, so these steps and their order have to come from
        // within handle() itself.
        QCOMPARE(startLines(f.logs), lines);
        QVERIFY(f.recorder->gate); // sounds on: the recorder gets a listen gate
        f.settle();
        // One start chime either way, issued before the capture opens.
        QVERIFY(f.waitFor([&] { return f.logs.contains(QStringLiteral("chimeAttempted")); }));
        // chimeAttempted shows that a chime was tried in both orders; chimeIssued is written in
        // the microphone-first order only, hence 0 or 1.
        QCOMPARE(startLines(f.logs).count(QStringLiteral("chimeIssued")), chimeFirst ? 0 : 1);
    }

    // The chime sounds 0.5 s after the round began with 20 ms of output latency: audio counts
    // from 0.75 s; a gate the recorder already settled stays where it was.
    void listenGateFollowsTheChime_data()
    {
        QTest::addColumn<bool>("settled");
        QTest::newRow("open") << false;
        QTest::newRow("settled") << true;
    }
    void listenGateFollowsTheChime()
    {
        QFETCH(bool, settled);
        SessionFixture f;
        f.setSounds(true);
        std::atomic<bool> release{false};
        auto &session = f.make();
        // The fake clock stands still until it is advanced, so this reading is also the moment at
        // which handle() begins the round. It is in nanoseconds, like the gate's hostTime.
        const std::uint64_t roundStart = std::uint64_t(Clock::shared().uptime().count());
        // Hold the chime's play call until the clock reads 0.5 s after the start.
        f.sounds->queue().async([&release] {
            while (!release.load())
                QThread::msleep(1);
        });
        // The chime's play call queues up behind the waiting job, so the gate first gets a
        // provisional time and is corrected once the chime has played.
        session.handle(ShortcutAction::dictate);
        QVERIFY(f.recorder->gate);
        const std::uint64_t initial = f.recorder->gate->hostTime;
        // Both comparisons add instead of subtracting: the values are unsigned, and a difference
        // below zero would wrap round to a huge number.
        const auto near = [](std::uint64_t value, std::uint64_t expected) {
            return value + 1000 >= expected && value <= expected + 1000; // within a microsecond
        };
        // Before the chime has sounded the gate stands at 230 ms after the start. Later the
        // chime's real time counts: 500 ms of waiting + 20 ms of latency + the same 230 ms = 750
        // ms.
        QVERIFY(near(initial, roundStart + 230'000'000ULL));
        if (settled) {
            // The flag is set under the gate's lock and before the chime is released, so the later
            // correction finds it and leaves hostTime alone.
            std::lock_guard locker(f.recorder->gate->lock);
            f.recorder->gate->settled = true;
        }
        // The clock has to move before the release: the chime takes its time once it may play, and
        // in the other order it could still see the start of the round.
        f.time.clock.advance(500ms);
        release = true;
        f.settle();
        std::lock_guard locker(f.recorder->gate->lock);
        if (settled)
            QCOMPARE(f.recorder->gate->hostTime, initial);
        else
            QVERIFY2(near(f.recorder->gate->hostTime, roundStart + 750'000'000ULL),
                     qPrintable(QString::number(qint64(f.recorder->gate->hostTime - roundStart))));
    }

    void microphoneHint_data()
    {
        // Empty means that no earlier microphone is remembered. Otherwise the remembered list of
        // inputs is "mic.a" alone, so the hint is due if either the microphone or the list differs
        // from the last time.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<bool>("shown");
        QTest::newRow("first start") << QString() << QStringList{"mic.a"} << false;
        QTest::newRow("same microphone") << "mic.a" << QStringList{"mic.a"} << false;
        QTest::newRow("other microphone") << "mic.b" << QStringList{"mic.a"} << true;
        QTest::newRow("inputs changed") << "mic.a" << QStringList{"mic.a", "mic.usb"} << true;
    }
    void microphoneHint()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, inputs);
        QFETCH(bool, shown);
        SessionFixture f;
        if (!stored.isEmpty()) {
            f.preferences->setValue(QStringLiteral("VelorMicHintLastUID"), stored);
            f.preferences->setValue(QStringLiteral("VelorMicHintLastInputs"), QStringList{QStringLiteral("mic.a")});
        }
        f.recorder->localInputs = inputs;
        auto &session = f.make();
        session.handle(ShortcutAction::dictate);
        AudioStartReport report;
        report.microphoneUID = QStringLiteral("mic.a");
        report.microphoneName = QStringLiteral("USB Mic");
        f.recorder->completeStart(report);
        f.settle();
        // The hint depends on reading the inputs, which need not have happened when settle()
        // returns. Once the counter shows the one read, another settle lets its result reach the
        // HUD.
        QVERIFY(f.waitFor([&] { return f.recorder->inputReads.load() == 1; }));
        f.settle();
        // The microphone in use is remembered in every row, with or without a hint, so the next
        // start compares against it.
        QCOMPARE(f.preferences->stringValue(QStringLiteral("VelorMicHintLastUID")), std::optional<QString>(QStringLiteral("mic.a")));
        QCOMPARE(f.log.contains(QStringLiteral("hud.updateSubtitle 正在使用「USB Mic」")), shown);
        if (shown) {
            f.time.scheduler.advance(3000ms);
            f.settle();
            QCOMPARE(f.log.last(), QStringLiteral("hud.updateSubtitle -")); // dictation has no recording subtitle
        }
    }

    void finishWithoutSoundsOrDuration_data()
    {
        QTest::addColumn<bool>("recording");
        QTest::addColumn<QStringList>("lines");
        // stopSoundQueued is logged with sounds off too, so the line does not mean that something
        // was heard. A round whose start never completed has no duration and skips it.
        QTest::newRow("sounds off") << true << QStringList{"begin", "stopSoundQueued", "hudShown"};
        QTest::newRow("no recorded duration") << false << QStringList{"begin", "hudShown"};
    }
    void finishWithoutSoundsOrDuration()
    {
        QFETCH(bool, recording);
        QFETCH(QStringList, lines);
        SessionFixture f;
        auto &session = f.make();
        session.handle(ShortcutAction::dictate);
        if (recording)
            f.recorder->completeStart();
        f.settle();
        f.logs.clear();
        f.recorder->autoStop = false;
        session.finish(ShortcutAction::dictate);
        QCOMPARE(startLines(f.logs), lines);
        QVERIFY(f.logs.contains(recording ? QStringLiteral("recordedMs=1500") : QStringLiteral("recordedMs=-1")));
        QCOMPARE(describe(session.state()), QStringLiteral("processing(dictate)"));
        QCOMPARE(f.log.filter(QStringLiteral("hud.showProcessing")).filter(QStringLiteral("思考中")).size(), 1);
        f.settle();
        // The list is read under its lock. None may have played, not even in the row that logs
        // stopSoundQueued.
        std::lock_guard locker(f.playersLock);
        for (const auto &player : f.players)
            QCOMPARE(player->plays, 0);
    }

    // A cancel during the 30 ms pause: the file is deleted once the recorder hands it over, nothing
    // is processed.
    void cancelDuringThePauseDeletesTheRecording()
    {
        // The order matters: the cancel comes before the 30 ms are over, and the recorder hands
        // its file over last. By then no round is waiting for the file, so the cancelled one still
        // has to delete it.
        SessionFixture f;
        auto &session = f.make();
        f.startDictation();
        f.recorder->autoStop = false;
        session.finish(ShortcutAction::dictate);
        session.cancelProcessing();
        f.time.scheduler.advance(30ms);
        f.settle();
        f.recorder->completeStop();
        QVERIFY(f.waitFor([&] { return f.leftoverRecordings().isEmpty(); }));
        QVERIFY(f.history.rounds.isEmpty());
        QVERIFY(f.text->delivered.isEmpty());
        QCOMPARE(describe(session.state()), QStringLiteral("idle"));
    }

    // With the user's offline dictation on, the device dictates every round, online or not, and
    // nothing is uploaded. A short one under the account's short offline policy goes to the
    // service while it can be reached; the device dictates it only without a network path or once
    // its upload failed for the connection. What the device cannot make out stays in the history
    // with its recording, for a retry.
    void localRoad_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<qint64>("durationMs");
        QTest::addColumn<QString>("network"); // "online", "offline" (no path), "unreachable" (the upload is cut)
        QTest::addColumn<bool>("heard");      // the device makes out words
        QTest::addColumn<QString>("road");    // "service", "device", "kept"
        QTest::addColumn<bool>("asked");      // the device was asked for a transcript
        QTest::newRow("offline locale, online: the device") << "offlineLocale" << qint64(20000) << "online" << true << "device" << true;
        // Even online, a device dictation that yields nothing is not handed to the service; the
        // recording is kept instead.
        QTest::newRow("offline locale, online, nothing made out: kept") << "offlineLocale" << qint64(20000) << "online" << false << "kept" << true;
        QTest::newRow("short policy, online: the service") << "short" << qint64(5000) << "online" << true << "service" << false;
        QTest::newRow("offline locale, no network: the device") << "offlineLocale" << qint64(20000) << "offline" << true << "device" << true;
        QTest::newRow("short policy at its limit, no network: the device") << "short" << qint64(5000) << "offline" << true << "device" << true;
        QTest::newRow("short policy, upload cut: the device") << "short" << qint64(5000) << "unreachable" << true << "device" << true;
        // The limit of 5000 ms is inclusive: a recording of 5000 ms may be dictated on the device,
        // one of 5001 ms may not, and then the device is not even asked.
        QTest::newRow("one millisecond longer, upload cut: kept") << "short" << qint64(5001) << "unreachable" << true << "kept" << false;
        QTest::newRow("no network, nothing made out: kept") << "offlineLocale" << qint64(20000) << "offline" << false << "kept" << true;
    }
    void localRoad()
    {
        QFETCH(QString, setup);
        QFETCH(qint64, durationMs);
        QFETCH(QString, network);
        QFETCH(bool, heard);
        QFETCH(QString, road);
        QFETCH(bool, asked);
        SessionFixture f(true);
        f.speech.available = true;
        if (heard)
            f.speech.transcript = QStringLiteral("本地文字");
        Entitlements limits;
        // The account has the offline feature in every row; what differs is whether the user's
        // offline locale or the short policy applies.
        limits.features = std::map<QString, QString>{{QStringLiteral("offlineDictation"), QStringLiteral("on")}};
        f.stats.limits = limits;
        if (setup == QLatin1String("offlineLocale"))
            f.preferences->setValue(QStringLiteral("mac.voice.offlineLocale"), QStringLiteral("zh-CN"));
        else
            f.speech.policy = LocalVoice::ShortPolicy{QStringLiteral("zh-CN"), 5000};
        if (network == QLatin1String("unreachable"))
            f.backend->respond(QStringLiteral("POST"), QStringLiteral("/dictate"), {{"drop", true}});
        else
            f.backend->respond(QStringLiteral("POST"), QStringLiteral("/dictate"), {{"json", {{"text", "云端"}, {"requestId", "R1"}}}});
        // Reported before the start, which would refuse an ordinary dictation; both setups can
        // dictate on the device and therefore still begin.
        if (network == QLatin1String("offline"))
            f.path.report(NetworkPathStatus::Status::unsatisfied);
        auto &session = f.make();
        f.recorder->recordedMs = durationMs;
        f.startDictation();
        QCOMPARE(session.state().phase, Phase::recording); // never refused for the network
        f.finishRound();
        QVERIFY(f.waitFor([&] { return f.history.rounds.size() == 1 && session.state().phase == Phase::idle; }, 30000, true));

        const QList<FakeBackend::Request> uploads = f.requestsTo(QStringLiteral("/dictate"));
        // A cut upload is tried more than once; offline dictation never uploads.
        QCOMPARE(uploads.isEmpty(), network == QLatin1String("offline") || setup == QLatin1String("offlineLocale"));
        QCOMPARE(f.speech.transcribed.size(), asked ? 1 : 0);
        const LocalHistoryStoring::Round &entry = f.history.rounds.first();
        if (road == QLatin1String("service")) {
            QCOMPARE(f.text->delivered, QStringList{QStringLiteral("云端")});
            QCOMPARE(entry.offlineLocale, std::nullopt);
        } else if (road == QLatin1String("device")) {
            QCOMPARE(f.text->delivered, QStringList{QStringLiteral("本地文字")});
            QCOMPARE(entry.status, std::optional<QString>(QStringLiteral("ok")));
            QCOMPARE(entry.offlineLocale, std::optional<QString>(QStringLiteral("zh-CN")));
        } else {
            QVERIFY(f.text->delivered.isEmpty());
            QCOMPARE(entry.status, std::optional<QString>(QStringLiteral("failed")));
        }
        if (road != QLatin1String("service"))
            QVERIFY(entry.audioFilename.has_value()); // kept with the history, which can send it again
        QVERIFY(f.leftoverRecordings().isEmpty());
    }

    // What a dictation and a refinement send, read back by the fake backend's multipart parser.
    void dictateFieldMapping_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("dictate") << "dictate";
        QTest::newRow("refine") << "refine";
    }
    void dictateFieldMapping()
    {
        QFETCH(QString, action);
        SessionFixture f(true);
        QVERIFY(f.backend->isRunning());
        f.backend->respond(QStringLiteral("POST"), QStringLiteral("/dictate"), {{"json", {{"text", "结果"}, {"requestId", "R2"}}}});
        f.text->context.contextBefore = QStringLiteral("前文");
        f.text->context.contextAfter = QStringLiteral("后文");
        f.text->context.selectedText = QStringLiteral("选中的句子");
        f.frontmost = RunningApplication{4242, QStringLiteral("gedit"), QStringLiteral("gedit"), QStringLiteral("/usr/bin")};
        auto &session = f.make();
        f.recorder->recordedMs = 2300;
        f.startDictation(*ShortcutAction::fromRawValue(action));
        f.finishRound();
        QVERIFY(f.waitFor([&] { return session.state().phase == Phase::idle; }));

        const QList<FakeBackend::Request> requests = f.requestsTo(QStringLiteral("/dictate"));
        QCOMPARE(requests.size(), 1);
        const FakeBackend::Request &request = requests.first();
        QCOMPARE(request.path, QStringLiteral("/dictate"));
        QCOMPARE(request.part(QStringLiteral("duration_ms"))->content, QByteArray("2300"));
        QVERIFY(request.part(QStringLiteral("audio")));
        QVERIFY(!request.part(QStringLiteral("stream")));
        const auto context = Json::parse(request.part(QStringLiteral("context"))->content);
        QVERIFY(context);
        // A dictation sends the text around the cursor and no refineFor; a refinement sends the
        // selection as refineFor and no surrounding text. value_or makes a missing field and an
        // empty one count alike.
        const bool dictate = action == QLatin1String("dictate");
        QCOMPARE(Json::optional<QString>(*context, "contextBefore").value_or(QString()), dictate ? QStringLiteral("前文") : QString());
        QCOMPARE(Json::optional<QString>(*context, "contextAfter").value_or(QString()), dictate ? QStringLiteral("后文") : QString());
        QCOMPARE(Json::optional<QString>(*context, "refineFor").value_or(QString()), dictate ? QString() : QStringLiteral("选中的句子"));
        QCOMPARE(Json::optional<QString>(*context, "frontmostAppBundleId").value_or(QString()), QStringLiteral("gedit"));

        QCOMPARE(f.text->delivered, QStringList{QStringLiteral("结果")});
        QCOMPARE(f.history.rounds.size(), 1);
        // Holds for the refinement too: it is stored under the dictate kind and without a source
        // verb.
        QCOMPARE(f.history.rounds.first().kind, InteractionKind::dictate);
        QCOMPARE(f.history.rounds.first().requestId, std::optional<QString>(QStringLiteral("R2")));
        QVERIFY(!f.history.rounds.first().sourceVerb);
        QVERIFY(f.leftoverRecordings().isEmpty());
    }

    // The answer loses its control characters before anything sees it: the field gets what
    // history keeps; an answer of nothing else is an empty one.
    void controlCharactersLeaveTheAnswer_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("delivered"); // empty: nothing delivered, nothing kept
        // Only the control characters themselves go, not the sequence they introduce: ESC is
        // removed but the printable "[2J" behind it stays, which gives "abcd[2J!". In the next row
        // \r goes while \t and \n stay.
        QTest::newRow("NUL, escape sequence, bell") << QStringLiteral("ab") + QChar(u'\0') + QStringLiteral("cd\x1b[2J\x07!")
                                                    << QStringLiteral("abcd[2J!");
        QTest::newRow("tab and newline stay") << QStringLiteral("a\tb\r\nc") << QStringLiteral("a\tb\nc");
        QTest::newRow("only control characters") << QStringLiteral("\x1b\x07\r") << QString();
    }
    void controlCharactersLeaveTheAnswer()
    {
        QFETCH(QString, answer);
        QFETCH(QString, delivered);
        SessionFixture f(true);
        // A std::string carries its length, so the NUL in the first row reaches the JSON value; a
        // plain C string would end at "ab".
        f.backend->respond(QStringLiteral("POST"), QStringLiteral("/dictate"), {{"json", {{"text", answer.toStdString()}}}});
        auto &session = f.make();
        f.startDictation(ShortcutAction::dictate);
        f.finishRound();
        QVERIFY(f.waitFor([&] { return session.state().phase == Phase::idle; }));
        if (delivered.isEmpty()) {
            QVERIFY(f.log.contains(QStringLiteral("hud.showStatus 没听清，请再说一次")));
            QVERIFY(f.text->delivered.isEmpty());
            QVERIFY(f.history.rounds.isEmpty());
            return;
        }
        QCOMPARE(f.text->delivered, QStringList{delivered});
        QCOMPARE(f.history.rounds.size(), 1);
        QCOMPARE(f.history.rounds.first().outputText, delivered);
    }

    void emptyResults_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("message");
        QTest::newRow("dictate") << "dictate" << "没听清，请再说一次";
        QTest::newRow("refine") << "refine" << "没有听到声音";
    }
    void emptyResults()
    {
        QFETCH(QString, action);
        QFETCH(QString, message);
        SessionFixture f(true);
        // Whitespace alone counts as an empty answer, although the string has three characters.
        f.backend->respond(QStringLiteral("POST"), QStringLiteral("/dictate"), {{"json", {{"text", " \n "}}}});
        f.text->context.selectedText = QStringLiteral("abc");
        auto &session = f.make();
        f.startDictation(*ShortcutAction::fromRawValue(action));
        f.finishRound();
        QVERIFY(f.waitFor([&] { return session.state().phase == Phase::idle; }));
        QVERIFY(f.log.contains(QStringLiteral("hud.showStatus ") + message));
        QVERIFY(f.text->delivered.isEmpty());
        QVERIFY(f.history.rounds.isEmpty());
    }

    // A server failure shows its own text, keeps the recording for a retry (and says so) and stores
    // a failed round.
    void backendFailureShowsItsText()
    {
        SessionFixture f(true);
        f.backend->respond(QStringLiteral("POST"), QStringLiteral("/dictate"),
                           {{"status", 500}, {"json", {{"error", {{"code", "internal"}, {"message", "服务暂时不可用"}}}}}});
        auto &session = f.make();
        QStringList states;
        QObject watching; // goes before `states`
        QObject::connect(&session, &VoiceSessionController::stateChanged, &watching,
                         [&] { states << describe(session.state()); });
        f.startDictation();
        f.finishRound();
        QVERIFY(f.waitFor([&] { return states.contains(QStringLiteral("idle")); }));
        // The failure is published and settled in one turn.
        QCOMPARE(states, (QStringList{QStringLiteral("recording(dictate)"), QStringLiteral("processing(dictate)"),
                                      QStringLiteral("failed(服务暂时不可用)"), QStringLiteral("idle")}));
        QVERIFY(f.log.contains(QStringLiteral("hud.showStatus 服务暂时不可用")));
        QVERIFY(f.hud.lastStatusKept); // a screen reader hears where the recording is
        QCOMPARE(f.history.rounds.size(), 1);
        QCOMPARE(f.history.rounds.first().status, std::optional<QString>(QStringLiteral("failed")));
        QCOMPARE(f.history.rounds.first().audioFilename, std::optional<QString>(QStringLiteral("rec-1.opus")));
        QVERIFY(f.leftoverRecordings().isEmpty());
    }

    void missedInsertion_data()
    {
        QTest::addColumn<QString>("when");
        // Cards are counted twice, right after the miss and once the session has settled: a card
        // now means that it opened at once, a card later that it was held back until the settle.
        QTest::addColumn<int>("cardsNow");
        QTest::addColumn<int>("cardsAfterSettle");
        QTest::addColumn<bool>("logged");
        QTest::newRow("after the round settled") << "settled" << 1 << 1 << false;
        QTest::newRow("while the same round processes") << "pending" << 0 << 1 << false;
        QTest::newRow("two misses leave one card") << "twice" << 0 << 1 << false;
        QTest::newRow("after a new round began") << "newRound" << 0 << 0 << true;
        QTest::newRow("made while idle, reported while recording") << "idleHandler" << 0 << 0 << true;
    }
    void missedInsertion()
    {
        QFETCH(QString, when);
        QFETCH(int, cardsNow);
        QFETCH(int, cardsAfterSettle);
        QFETCH(bool, logged);
        SessionFixture f;
        auto &session = f.make();
        std::function<void()> handler;
        if (when == QLatin1String("idleHandler")) {
            // The handler keeps the identity of the round that was current when it was made. The
            // start gives the session a new one, so the miss is logged and opens no card, even
            // though a recording is running.
            handler = session.makeMissedInsertionHandler(QStringLiteral("text"), ShortcutHUDView::Mode::dictate);
            // The same round identity records again only through a start, which makes a new one;
            // the log line is what matters here.
            f.startDictation();
        } else {
            f.startDictation();
            f.recorder->autoStop = false;
            session.finish(ShortcutAction::dictate);
            handler = session.makeMissedInsertionHandler(QStringLiteral("text"), ShortcutHUDView::Mode::dictate);
            // The handler is made anew after the cancel, so that it belongs to the settled session
            // and its card can open at once.
            if (when == QLatin1String("settled")) {
                session.cancelProcessing();
                handler = session.makeMissedInsertionHandler(QStringLiteral("text"), ShortcutHUDView::Mode::dictate);
            }
            if (when == QLatin1String("newRound")) {
                // No second recording is started; cancel() is enough to make the handler stale, so
                // its miss ends in the log line.
                session.cancel();
            }
        }
        handler();
        // The second miss arrives while the first is still pending; one settle then opens a single
        // card.
        if (when == QLatin1String("twice"))
            session.makeMissedInsertionHandler(QStringLiteral("second"), ShortcutHUDView::Mode::dictate)();
        QCOMPARE(f.log.filter(QStringLiteral("hud.showResult")).size(), cardsNow);
        if (session.state().isRecordingOrProcessing())
            session.cancelProcessing();
        QCOMPARE(f.log.filter(QStringLiteral("hud.showResult")).size(), cardsAfterSettle);
        QCOMPARE(f.logs.contains(QStringLiteral("MAC-TEXT insertion missed after a new round started")), logged);
    }

    // A cancel while the request runs (the voice dialog's stopDictation) stops the processing: the
    // answer is never pasted or stored.
    void cancelStopsProcessing()
    {
        // The answer is held back for 400 ms, which leaves room to cancel while the request is
        // under way.
        SessionFixture f(true);
        f.backend->respond(QStringLiteral("POST"), QStringLiteral("/dictate"),
                           {{"json", {{"text", "太晚了"}}}, {"delayMs", 400}});
        auto &session = f.make();
        f.startDictation();
        f.finishRound();
        // The cancel may come only after the request has arrived at the backend; earlier, it would
        // test an upload that never began.
        QVERIFY(f.waitFor([&] { return f.requestsTo(QStringLiteral("/dictate")).size() == 1; }));
        QVERIFY(session.hasProcessingTask());
        session.cancel();
        QVERIFY(!session.hasProcessingTask());
        QVERIFY(f.waitFor([&] { return f.leftoverRecordings().isEmpty(); }));
        f.settle();
        QVERIFY(f.text->delivered.isEmpty());
        QVERIFY(f.history.rounds.isEmpty());
        QCOMPARE(describe(session.state()), QStringLiteral("idle"));
    }

    // An answer that arrives in the turn in which cancelProcessing() runs (here: from the network
    // manager's own finished signal, before the request's awaiter resumes) is dropped: no paste,
    // no card, no history.
    void answerInTheCancelledTurnIsDropped()
    {
        SessionFixture f(true);
        f.backend->respond(QStringLiteral("POST"), QStringLiteral("/dictate"), {{"json", {{"text", "不该出现"}}}});
        auto &session = f.make();
        f.startDictation();
        // Lets the cancel run once and tells the wait below that the moment was reached; without
        // it the test could pass with the answer never having come.
        bool cancelled = false;
        const auto connection = QObject::connect(&f.client->streaming().session(), &QNetworkAccessManager::finished, &session,
                                                 [&](QNetworkReply *reply) {
                                                     if (!cancelled && reply->url().path() == QLatin1String("/dictate")) {
                                                         cancelled = true;
                                                         session.cancelProcessing();
                                                     }
                                                 });
        f.finishRound();
        QVERIFY(f.waitFor([&] { return cancelled && f.leftoverRecordings().isEmpty(); }));
        f.settle();
        // The lambda refers to a local variable, so the connection is cut while that variable
        // still exists.
        QObject::disconnect(connection);
        QVERIFY(f.text->delivered.isEmpty());
        QVERIFY(f.history.rounds.isEmpty());
        QVERIFY(f.log.contains(QStringLiteral("hud.showStatus 已取消")));
        QVERIFY(!f.log.contains(QStringLiteral("hud.showResult dictate")));
        QCOMPARE(describe(session.state()), QStringLiteral("idle"));
    }
};

// Q_OBJECT sits in a class defined in a source file, so the .moc has to be included after the
// class; otherwise its meta-object, through which Qt Test finds the test slots, is undefined.
VELOR_TEST(VoiceSessionControllerTest)

#include "VoiceSessionControllerTest.moc"
