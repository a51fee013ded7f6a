// One start of the recorder, over the scripted audio system: adoption, refusal while busy,
// cancel-then-start, the 6 s bound with the clean-up of a late capture, the permission retry and
// the wait for background teardown.
#include "audio/AudioRecorder.h"
#include "audio/AudioRecorderError.h"
#include "audio/RecorderDefaults.h"

#include "core/Async.h"

#include "RecorderFixture.h"
#include "support/TestRegistry.h"

#include <QFileInfo>
#include <QtTest>

using namespace std::chrono_literals;

class RecorderStartTest : public QObject {
    Q_OBJECT

    std::unique_ptr<RecorderFixture> f;

private Q_SLOTS:
    void init() { f = std::make_unique<RecorderFixture>(); }
    void cleanup() { f.reset(); }

    void startAdoptsTheQueueCapture()
    {
        TestHelpers::LogCapture log;
        AudioRecorder recorder;
        QVERIFY(!recorder.recordedMilliseconds());
        SharedTask<AudioStartReport> started = recorder.start(std::nullopt);
        QVERIFY(recorder.isBusy());
        QCOMPARE(recorder.audioLevel(), 0.0);
        QVERIFY(recorder.audioBands().isEmpty());
        QVERIFY(!recorder.hasHeardSignal());
        QVERIFY(finishes(started));
        QCOMPARE(failureText(started), QString());

        const AudioStartReport &report = *started.result();
        QCOMPARE(report.engine, AudioStartReport::Engine::audioQueue);
        QCOMPARE(report.inputRoute, QStringLiteral("default"));
        QCOMPARE(report.microphoneUID, std::optional<QString>(QStringLiteral("mic.builtin")));
        QCOMPARE(report.microphoneName, std::optional<QString>(QStringLiteral("Built-in Microphone")));
        QVERIFY(!report.fellBackToBuiltIn);
        QVERIFY(recorder.isBusy());
        QCOMPARE(recorder.recordedMilliseconds(), std::optional<qint64>(0));
        f->time.clock.advance(1500ms);
        QCOMPARE(recorder.recordedMilliseconds(), std::optional<qint64>(1500));
        // The wall clock going back does not matter.
        f->time.clock.setWallMs(f->time.clock.nowMs() - 3'600'000);
        QCOMPARE(recorder.recordedMilliseconds(), std::optional<qint64>(1500));

        // The first buffer's level reached the meter, with 13 bands.
        QTRY_VERIFY(recorder.audioLevel() > 0);
        QCOMPARE(recorder.audioBands().size(), 13);
        QVERIFY(recorder.hasHeardSignal());
        QCOMPARE(log.tagged(QStringLiteral("MAC-START captured=")).size(), 1);
        QVERIFY(log.tagged(QStringLiteral("MAC-START captured="))
                    .first()
                    .endsWith(QStringLiteral("frames=960 engine=audio-queue")));

        // The capture file: velor-<UUID>.wav in the private folder, ours alone.
        const QStringList files = f->captureFiles();
        QCOMPARE(files.size(), 1);
        QVERIFY(AudioRecorder::isCaptureFileName(files.first()));
        QCOMPARE(QFileInfo(f->home.path() + QStringLiteral("/tmp/") + files.first()).permissions()
                     & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        recorder.cancel();
        f->settle();
        QVERIFY(f->captureFiles().isEmpty());
    }

    void adoption_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("current");
        for (const char *path : {"queue", "engine", "legacy"}) {
            QTest::addRow("%s, current", path) << QString::fromLatin1(path) << true;
            QTest::addRow("%s, cancelled during the start", path) << QString::fromLatin1(path) << false;
        }
    }

    // A capture that arrives for the current start is adopted; one that arrives after its start
    // was cancelled is cleaned up: queue stopped, engine retired, file recorder stopped, file gone.
    void adoption()
    {
        QFETCH(QString, path);
        QFETCH(bool, current);
        TestHelpers::LogCapture log;
        if (path != QLatin1String("queue"))
            f->preferences->setValue(RecorderDefaults::kSkipAudioQueue, true);
        if (path == QLatin1String("legacy"))
            f->system.setEngineScript(FakeCaptureEngine::Script{.inputFormat = audio::StreamFormat{0, 0}});
        AudioRecorder recorder;
        f->system.devicesGate.close();
        SharedTask<AudioStartReport> started = recorder.start(std::nullopt);
        QTRY_VERIFY(f->system.devicesGate.waiting() >= 1);
        if (!current)
            recorder.cancel();
        f->system.devicesGate.open();
        QVERIFY(finishes(started));
        f->settle();
        if (current) {
            QCOMPARE(failureText(started), QString());
            QVERIFY(recorder.isBusy());
            QCOMPARE(recorder.recordedMilliseconds(), std::optional<qint64>(0));
            QCOMPARE(f->captureFiles().size(), 1);
            recorder.cancel();
            f->settle();
            QVERIFY(f->captureFiles().isEmpty());
            return;
        }
        QCOMPARE(failureText(started), QStringLiteral("录音已取消"));
        QVERIFY(!recorder.isBusy());
        QVERIFY(!recorder.recordedMilliseconds());
        QVERIFY(f->captureFiles().isEmpty());
        if (path == QLatin1String("queue"))
            QVERIFY(f->system.lastQueue()->isDisposed());
        else if (path == QLatin1String("engine"))
            QVERIFY(log.contains(QStringLiteral("MAC-REC retire why=cancelled-during-start verdict=keep frames=0 ran=0ms")));
        else
            QVERIFY(f->system.fileRecorders().isEmpty() || !f->system.fileRecorders().first()->isRecording());
        recorder.dropKeptEngine(nullptr, QStringLiteral("voice-dialog"));
    }

    // A second start while busy is refused; the first one goes on.
    void startWhileBusyIsRefused()
    {
        AudioRecorder recorder;
        SharedTask<AudioStartReport> first = recorder.start(std::nullopt);
        SharedTask<AudioStartReport> second = recorder.start(std::nullopt);
        QVERIFY(second.isDone());
        QCOMPARE(failureText(second), QStringLiteral("录音已在进行中"));
        QVERIFY(finishes(first));
        QCOMPARE(failureText(first), QString());
        SharedTask<AudioStartReport> third = recorder.start(std::nullopt);
        QCOMPARE(failureText(third), QStringLiteral("录音已在进行中"));
        recorder.cancel();
    }

    // Cancel during a start, then start again at once: the new start waits for the old
    // completion; the old capture is cleaned up when it arrives; only then does the new one begin.
    void cancelThenStart()
    {
        TestHelpers::LogCapture log;
        AudioRecorder recorder;
        f->system.queueCreateGate.close();
        SharedTask<AudioStartReport> first = recorder.start(std::nullopt);
        QTRY_COMPARE(f->system.queueCreateGate.waiting(), 1);
        recorder.cancel();
        QVERIFY(!recorder.isBusy());
        SharedTask<AudioStartReport> second = recorder.start(QStringLiteral("mic.builtin"));
        TestHelpers::processEvents(10);
        QCOMPARE(f->system.queues().size(), 0); // the second capture path waits
        QVERIFY(!first.isDone() && !second.isDone());

        f->system.queueCreateGate.open();
        QVERIFY(finishes(first));
        QCOMPARE(failureText(first), QStringLiteral("录音已取消"));
        QVERIFY(finishes(second));
        QCOMPARE(failureText(second), QString());
        QCOMPARE(second.result()->inputRoute, QStringLiteral("selected"));
        f->settle();
        const auto queues = f->system.queues();
        QCOMPARE(queues.size(), 2);
        QVERIFY(queues[0]->isDisposed());
        QVERIFY(!queues[1]->isDisposed());
        QCOMPARE(f->captureFiles().size(), 1); // only the adopted capture's file
        recorder.cancel();
    }

    void startTimesOut_data()
    {
        QTest::addColumn<bool>("lateFirst");
        QTest::newRow("pressed again after the late capture arrived") << true;
        QTest::newRow("pressed again while the first start still hangs") << false;
    }

    // A capture path that answers late: the caller gets startTimedOut after 6 s, the recorder is
    // not busy meanwhile, and the late capture is cleaned up when it arrives. The next start,
    // whether it comes before or after that, records: its buffers reach its file.
    void startTimesOut()
    {
        QFETCH(bool, lateFirst);
        TestHelpers::LogCapture log;
        AudioRecorder recorder;
        f->system.queueCreateGate.holdNext();
        SharedTask<AudioStartReport> started = recorder.start(std::nullopt);
        QTRY_COMPARE(f->system.queueCreateGate.waiting(), 1);
        f->time.advance(5999ms);
        QVERIFY(!started.isDone());
        f->time.advance(1ms);
        QVERIFY(started.isDone());
        QCOMPARE(failureText(started), QStringLiteral("麦克风启动超时，请重试"));
        QVERIFY(!recorder.isBusy());
        QVERIFY(log.contains(QStringLiteral("MAC-START mic start timed out after 6000ms → giving up this round")));

        const auto lateArrives = [&] {
            f->system.queueCreateGate.open();
            QTRY_VERIFY(log.contains(QStringLiteral("MAC-START timed-out start finally returned; cleaned up")));
            f->settle();
            QVERIFY(f->system.lastQueue()->isDisposed());
        };
        if (lateFirst) {
            lateArrives();
            QVERIFY(f->captureFiles().isEmpty());
            QVERIFY(!recorder.isBusy());
        }

        SharedTask<AudioStartReport> again = recorder.start(std::nullopt);
        QVERIFY(finishes(again));
        QCOMPARE(failureText(again), QString());
        const std::shared_ptr<FakeInputQueue> queue = f->system.lastQueue();
        if (!lateFirst) {
            lateArrives();
            QVERIFY(!queue->isDisposed());
            QVERIFY(recorder.isBusy());
        }
        QCOMPARE(f->captureFiles().size(), 1);
        for (int i = 1; i < 50; ++i) // 49 more buffers of 960 frames: a second in all
            QVERIFY(queue->deliver(0.3f, std::nullopt));
        QTRY_VERIFY(recorder.audioLevel() > 0);
        SharedTask<AudioRecording> stopped = recorder.stop();
        f->time.advance(150ms);
        QVERIFY(finishes(stopped));
        QCOMPARE(failureText(stopped), QString());
        QCOMPARE(stopped.result()->durationMs, qint64(1000));
        QFile::remove(stopped.result()->url.toLocalFile());
    }

    void permission_data()
    {
        QTest::addColumn<bool>("granted");
        QTest::addColumn<QString>("failure");
        QTest::newRow("granted") << true << QString();
        QTest::newRow("refused") << false << QStringLiteral("需要麦克风权限");
    }

    // Access not yet decided: the start asks once; on consent a second capture path runs.
    void permission()
    {
        QFETCH(bool, granted);
        QFETCH(QString, failure);
        f->system.setAuthorization(audio::MicrophoneAuthorization::notDetermined);
        f->system.setAccessAnswer(granted);
        AudioRecorder recorder;
        SharedTask<AudioStartReport> started = recorder.start(std::nullopt);
        QVERIFY(finishes(started));
        QCOMPARE(failureText(started), failure);
        QCOMPARE(f->system.accessRequests(), 1);
        QCOMPARE(AudioRecorder::microphoneAuthorized(), granted);
        QCOMPARE(recorder.isBusy(), granted);
        QCOMPARE(f->system.queues().size(), granted ? 1 : 0);
        recorder.cancel();
    }

    void deniedAccessIsNotAskedAgain()
    {
        f->system.setAuthorization(audio::MicrophoneAuthorization::denied);
        AudioRecorder recorder;
        SharedTask<AudioStartReport> started = recorder.start(std::nullopt);
        QVERIFY(finishes(started));
        QCOMPARE(failureText(started), QStringLiteral("需要麦克风权限"));
        QCOMPARE(f->system.accessRequests(), 0);
        QVERIFY(!recorder.isBusy());
        QVERIFY(f->captureFiles().isEmpty());
    }

    void teardownSettled()
    {
        TestHelpers::LogCapture log;
        AudioRecorder recorder;
        SharedTask<void> nothing = SharedTask<void>::launch(recorder.engineTeardownSettled());
        QVERIFY(nothing.isDone());
        QVERIFY(log.tagged(QStringLiteral("MAC-REC engine teardown")).isEmpty());

        // A teardown that takes 3 s: the wait gives up after 1 s.
        recorder.chainBackgroundStop(SharedTask<void>::launch(Async::sleepFor(3000ms)));
        SharedTask<void> waited = SharedTask<void>::launch(recorder.engineTeardownSettled());
        f->time.advance(999ms);
        QVERIFY(!waited.isDone());
        f->time.advance(1ms);
        QVERIFY(waited.isDone());
        QCOMPARE(log.tagged(QStringLiteral("MAC-REC engine teardown")),
                 QStringList{QStringLiteral("MAC-REC engine teardown wait timed out after 1000ms")});
        f->time.advance(2000ms);

        // Once it is done the wait is immediate.
        log.clear();
        SharedTask<void> settled = SharedTask<void>::launch(recorder.engineTeardownSettled());
        TestHelpers::processEvents();
        QVERIFY(settled.isDone());
        QCOMPARE(log.tagged(QStringLiteral("MAC-REC engine teardown")),
                 QStringList{QStringLiteral("MAC-REC engine teardown settled waited=0ms")});
    }

    // The next start waits at most 1 s for the previous recording's teardown.
    void startWaitsBoundedForPreviousTeardown()
    {
        TestHelpers::LogCapture log;
        AudioRecorder recorder;
        recorder.chainBackgroundStop(SharedTask<void>::launch(Async::sleepFor(5000ms)));
        SharedTask<AudioStartReport> started = recorder.start(std::nullopt);
        TestHelpers::processEvents();
        QCOMPARE(f->system.queues().size(), 0);
        f->time.advance(1000ms);
        QVERIFY(log.contains(QStringLiteral("MAC-START previous capture still closing after 1000ms → starting anyway")));
        QVERIFY(finishes(started));
        QCOMPARE(failureText(started), QString());
        recorder.cancel();
        f->time.advance(4000ms);
    }

    // A before-start action that never finishes delays the start by 0.3 s only.
    void beforeStartIsBounded()
    {
        AudioRecorder recorder;
        auto never = []() -> QCoro::Task<> { co_await Async::sleepFor(std::chrono::hours(1)); };
        SharedTask<AudioStartReport> started = recorder.start(std::nullopt, {}, {}, never, Clock::shared().uptimeSeconds());
        TestHelpers::processEvents();
        QCOMPARE(f->system.queues().size(), 0);
        f->time.advance(300ms);
        QVERIFY(finishes(started));
        // Truncated, from seconds as doubles: 299 or 300.
        QVERIFY(started.result()->issuedMs >= 299 && started.result()->issuedMs <= 300);
        recorder.cancel();
        f->time.advance(std::chrono::hours(1));
    }

    // A level update that arrives after the capture stopped leaves the meter at zero.
    void lateLevelIsDropped()
    {
        AudioRecorder recorder;
        SharedTask<AudioStartReport> started = recorder.start(std::nullopt);
        QVERIFY(finishes(started));
        QTRY_VERIFY(recorder.audioLevel() > 0);
        f->system.lastQueue()->deliver(0.5f, std::uint64_t(Clock::shared().uptime().count()));
        recorder.cancel(); // before the update reached the GUI thread
        TestHelpers::processEvents(10);
        QCOMPARE(recorder.audioLevel(), 0.0);
        QVERIFY(recorder.audioBands().isEmpty());
        QVERIFY(!recorder.hasHeardSignal());
    }
};

VELOR_TEST(RecorderStartTest)
#include "RecorderStartTest.moc"
