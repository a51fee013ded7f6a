// Stopping and cancelling on every path, captures that end early, the retire verdict and the life
// of the warm engine, on the fake clock.
#include "audio/AudioRecorder.h"
#include "audio/RecorderDefaults.h"


#include "RecorderFixture.h"
#include "support/WavReader.h"
#include "support/TestRegistry.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Stamps buffers from the same clock the recorder reads. The value is the raw tick count of the
// uptime, so it can be compared with a ListenGate time built from it.
std::uint64_t hostNow()
{
    return std::uint64_t(Clock::shared().uptime().count());
}

} // namespace

// Each test gets a fresh fixture from init, so preferences, scripts and closed gates set in one
// test do not reach the next. The two helpers return values instead of asserting, because QVERIFY
// leaves with a bare return, which only a void function allows.
class StopAndReuseTest : public QObject {
    Q_OBJECT

    std::unique_ptr<RecorderFixture> f;

    // Starts an engine capture (the queue switched off) and returns its report.
    std::optional<AudioStartReport> startEngine(AudioRecorder &recorder)
    {
        // Must be set before the start, and it stays set for the rest of the test, so later starts
        // on the same fixture skip the queue too.
        f->preferences->setValue(RecorderDefaults::kSkipAudioQueue, true);
        SharedTask<AudioStartReport> started = recorder.start(std::nullopt);
        if (!finishes(started) || !started.result())
            return std::nullopt;
        // Returned by value, so the report outlives the task that held it.
        return *started.result();
    }

    // Waits for the stop to end and gives its error text; an empty string means that it succeeded.
    QString stopFailure(AudioRecorder &recorder)
    {
        SharedTask<AudioRecording> stopped = recorder.stop();
        finishes(stopped);
        return failureText(stopped);
    }

private Q_SLOTS:
    void init() { f = std::make_unique<RecorderFixture>(); }
    void cleanup() { f.reset(); }

    // The duration of a queue recording comes from the frames written, not the wall clock.
    void queueStopUsesFrames()
    {
        TestHelpers::LogCapture log;
        AudioRecorder recorder;
        SharedTask<AudioStartReport> started = recorder.start(std::nullopt);
        QVERIFY(finishes(started));
        const auto queue = f->system.lastQueue();
        // The start itself delivered the first 960 frames, which is why the loop begins at 1: 960
        // + 49 × 960 = 48000, one second at 48 kHz.
        for (int i = 1; i < 50; ++i) // 49 more buffers of 960 frames: 48 000 in all
            QVERIFY(queue->deliver(0.3f, hostNow()));
        // Five seconds pass without a buffer. A duration taken from the clock would be at least
        // 5000 ms, not the 1000 ms expected below.
        f->time.clock.advance(5s);
        SharedTask<AudioRecording> stopped = recorder.stop();
        // The recorder is free and its meter is at zero as soon as stop() returns, while the file
        // is still being sealed.
        QVERIFY(!recorder.isBusy());
        QCOMPARE(recorder.audioLevel(), 0.0);
        // The stop holds on for a buffer that reaches its cut-off. None comes, so only the passing
        // of 150 ms lets it finish, and the log line says tailReceived=false.
        f->time.advance(150ms); // no buffer reaches the cut-off
        QVERIFY(finishes(stopped));
        QCOMPARE(failureText(stopped), QString());
        QCOMPARE(stopped.result()->durationMs, qint64(1000));
        QVERIFY(!stopped.result()->interruption);
        QVERIFY(log.contains(QStringLiteral("MAC-REC queue sealed frames=48000 tailReceived=false")));
        const auto wav = readWav(stopped.result()->url.toLocalFile());
        QVERIFY(wav);
        QCOMPARE(wav->samples.size(), std::size_t(48000));
        // The queue is disposed of in the background, so this has to run before isDisposed is
        // checked.
        f->settle();
        QVERIFY(queue->isDisposed());
        // A successful stop leaves the file in place for the caller, so the test removes it.
        QFile::remove(stopped.result()->url.toLocalFile());
    }

    void stopWithoutCapture()
    {
        AudioRecorder recorder;
        // With nothing started, a stop fails at once; the second half of the test expects the same
        // error while a start is pending.
        QCOMPARE(stopFailure(recorder), QStringLiteral("当前没有录音"));
        // A pending start is no longer pending after a stop.
        f->system.queueCreateGate.close();
        // The closed gate holds the start inside queue creation, so the stop below meets a start
        // that has no capture yet.
        SharedTask<AudioStartReport> started = recorder.start(std::nullopt);
        QVERIFY(recorder.isBusy());
        // The stop reports that nothing is being recorded, yet it also cancels the pending start,
        // which ends with its own cancelled error once the gate opens.
        QCOMPARE(stopFailure(recorder), QStringLiteral("当前没有录音"));
        QVERIFY(!recorder.isBusy());
        f->system.queueCreateGate.open();
        QVERIFY(finishes(started));
        QCOMPARE(failureText(started), QStringLiteral("录音已取消"));
        // The capture completes only after its start was cancelled. Its file must be gone once the
        // background clean-up has run.
        f->settle();
        QVERIFY(f->captureFiles().isEmpty());
    }

    // A queue capture that recorded nothing (all of it was the start chime) fails to stop, and
    // its file is gone.
    void queueWithNothingFails()
    {
        TestHelpers::LogCapture log;
        // The gate opens far ahead of the present host time, and the test advances the clock by
        // 150 ms only. The buffer stamped with hostNow() therefore falls before the gate and is
        // left out of the recording.
        auto gate = std::make_shared<ListenGate>(hostNow() + 10'000'000'000);
        // Without the automatic first buffer, the test controls the stamp of the only buffer this
        // queue gets.
        f->system.setQueueScript(QStringLiteral("*"), FakeInputQueue::Script{.deliverOnStart = false});
        AudioRecorder recorder;
        SharedTask<AudioStartReport> started = recorder.start(std::nullopt, gate);
        // The queue is created some time after start() returns, so lastQueue() can still be null
        // here and is tested before it is used.
        QTRY_VERIFY(f->system.lastQueue() && f->system.lastQueue()->isRunning());
        QVERIFY(f->system.lastQueue()->deliver(0.3f, hostNow()));
        QVERIFY(finishes(started));
        SharedTask<AudioRecording> stopped = recorder.stop();
        f->time.advance(150ms);
        QVERIFY(finishes(stopped));
        QCOMPARE(failureText(stopped), QStringLiteral("停止录音失败"));
        // The log says it in the program's words, not the user's interface text.
        QVERIFY(log.contains(QStringLiteral("MAC-REC audio queue finish failed: Nothing is being recorded")));
        f->settle();
        QVERIFY(f->captureFiles().isEmpty());
    }

    // A queue capture cut short by the server keeps its audio and says why.
    void interruptedQueueKeepsAudio()
    {
        AudioRecorder recorder;
        SharedTask<AudioStartReport> started = recorder.start(std::nullopt);
        QVERIFY(finishes(started));
        const auto queue = f->system.lastQueue();
        // A second buffer on top of the one from the start: 2 × 960 = 1920 frames, or 40 ms at 48
        // kHz.
        QVERIFY(queue->deliver(0.3f, hostNow()));
        // Route change reason 2 maps to routeDisconnected, the cause the recording has to carry.
        queue->interrupt({audio::InterruptionEvent::Kind::routeChange, 2});
        // The capture has already ended, so no 150 ms are advanced here, unlike in the other queue
        // stops. The stop succeeds and hands over what was written before the interruption.
        SharedTask<AudioRecording> stopped = recorder.stop();
        QVERIFY(finishes(stopped));
        QCOMPARE(failureText(stopped), QString());
        QCOMPARE(stopped.result()->durationMs, qint64(40));
        QVERIFY(stopped.result()->interruption
                == std::optional(AudioInterruptionCause(AudioInterruptionCause::routeDisconnected)));
        QCOMPARE(readWav(stopped.result()->url.toLocalFile())->samples.size(), std::size_t(1920));
        QFile::remove(stopped.result()->url.toLocalFile());
    }

    void retireVerdicts_data()
    {
        QTest::addColumn<bool>("voiceProcessing");
        QTest::addColumn<bool>("noKeptEngine");
        QTest::addColumn<bool>("configurationChange");
        QTest::addColumn<bool>("delivers");
        QTest::addColumn<int>("runMs");
        QTest::addColumn<QString>("verdict");
        QTest::newRow("keep") << false << false << false << true << 2000 << QStringLiteral("keep");
        // This row and the next mark the limit for an engine that delivers nothing: at 1400 ms it
        // is still kept, at 1500 ms it is destroyed.
        QTest::newRow("silent for 1.4 s: kept") << false << false << false << false << 1400 << QStringLiteral("keep");
        QTest::newRow("silent for 1.5 s") << false << false << false << false << 1500 << QStringLiteral("destroy(noFrames)");
        QTest::newRow("switched off") << false << true << false << true << 100 << QStringLiteral("destroy(disabled)");
        // Keeping is switched off here as well, so the row also fixes the order of the reasons:
        // voiceProcessing is reported before disabled.
        QTest::newRow("voice processing wins") << true << true << false << true << 100 << QStringLiteral("destroy(voiceProcessing)");
        QTest::newRow("configuration changed") << false << false << true << true << 100 << QStringLiteral("destroy(invalidated)");
    }

    void retireVerdicts()
    {
        QFETCH(bool, voiceProcessing);
        QFETCH(bool, noKeptEngine);
        QFETCH(bool, configurationChange);
        QFETCH(bool, delivers);
        QFETCH(int, runMs);
        QFETCH(QString, verdict);
        TestHelpers::LogCapture log;
        // Both preferences are written before the recorder exists, so they hold for the whole
        // capture.
        f->preferences->setValue(RecorderDefaults::kVoiceProcessing, voiceProcessing);
        f->preferences->setValue(RecorderDefaults::kNoKeptEngine, noKeptEngine);
        AudioRecorder recorder;
        QVERIFY(startEngine(recorder));
        FakeCaptureEngine *engine = f->system.lastEngine();
        if (delivers)
            QVERIFY(engine->deliver(1024, 0.2f));
        // Comes while the capture is running, so it shows up only later, as the invalidated
        // verdict at the stop.
        if (configurationChange)
            engine->fireConfigurationChange();
        f->time.clock.advance(std::chrono::milliseconds(runMs));
        TestHelpers::processEvents();
        SharedTask<AudioRecording> stopped = recorder.stop();
        // An engine stop is done when the call returns, with no tail to wait for as on the queue
        // path.
        QVERIFY(stopped.isDone());
        QCOMPARE(failureText(stopped), QString());
        // Here the duration follows the clock, not the frames: 1024 frames at 48 kHz are about 21
        // ms, yet the first row expects 2000 ms.
        QCOMPARE(stopped.result()->durationMs, qint64(runMs));
        // The whole list is compared, so a stop must log one verdict and no more.
        QCOMPARE(log.tagged(QStringLiteral("MAC-REC retire")),
                 QStringList{QStringLiteral("MAC-REC retire why=stop verdict=%1 frames=%2 ran=%3ms")
                                 .arg(verdict)
                                 .arg(delivers ? 1024 : 0)
                                 .arg(runMs)});
        QCOMPARE(recorder.hasKeptEngine(), verdict == QLatin1String("keep"));
        const auto wav = readWav(stopped.result()->url.toLocalFile());
        QVERIFY(wav);
        // An engine that delivered nothing still stops with success and leaves a readable file
        // with no samples, whereas an empty queue recording fails.
        QCOMPARE(wav->samples.size(), std::size_t(delivers ? 1024 : 0));
        QFile::remove(stopped.result()->url.toLocalFile());
        // Runs for the destroy rows too, where no engine is left to drop. For the keep rows it
        // tears the warm engine down before the fixture goes.
        recorder.dropKeptEngine(nullptr, QStringLiteral("voice-dialog"));
        f->settle();
    }

    // A kept engine is refitted off the GUI thread and the next start uses it warm.
    void keptEngineIsReused()
    {
        TestHelpers::LogCapture log;
        AudioRecorder recorder;
        QVERIFY(startEngine(recorder));
        QVERIFY(f->system.lastEngine()->deliver(1024, 0.2f));
        SharedTask<AudioRecording> stopped = recorder.stop();
        QVERIFY(recorder.hasKeptEngine());
        f->settle();
        // Time moves in two steps with a settle after each, so that work started by the first
        // second is in place before the next one passes. The ready line is expected only after
        // both.
        f->time.advance(1000ms);
        f->settle();
        f->time.advance(1000ms);
        f->settle();
        QVERIFY(log.contains(QStringLiteral("MAC-REC kept engine ready refit=0ms idleInputRunning=no engineRunning=false")));
        FakeCaptureEngine *engine = f->system.lastEngine();
        // One tap from the first start and one from the refit. The count must still be 2 after the
        // warm start.
        QCOMPARE(engine->installTapCount(), 2); // the refit put the tap back

        const auto report = startEngine(recorder);
        QVERIFY(report);
        QCOMPARE(report->engine, AudioStartReport::Engine::kept);
        QCOMPARE(f->system.enginesCreated(), 1);
        QCOMPARE(engine->installTapCount(), 2); // no new tap
        // A start takes the engine out of the kept slot, so the idle rules do not apply to it
        // while it records.
        QVERIFY(!recorder.hasKeptEngine());
        QVERIFY(engine->deliver(1024, 0.2f));
        // The first start logged a captured line as well, so the last one is the one to look at.
        QVERIFY(log.tagged(QStringLiteral("MAC-START captured=")).last().endsWith(QStringLiteral("engine=kept")));
        // Cancelling an engine capture may keep the engine.
        recorder.cancel();
        // The frames count from the second start only, without the 1024 of the first recording,
        // and ran=0ms because the clock has not moved since that start.
        QVERIFY(log.contains(QStringLiteral("MAC-REC retire why=cancel verdict=keep frames=1024 ran=0ms")));
        QVERIFY(recorder.hasKeptEngine());
        QFile::remove(stopped.result()->url.toLocalFile());
    }

    // The cause picks the branch that provokes the drop, and why is the reason expected in the
    // log.
    void keptEngineDrops_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("why");
        QTest::newRow("ten idle minutes") << QStringLiteral("idle") << QStringLiteral("idle-timeout");
        QTest::newRow("wake from sleep") << QStringLiteral("didWake") << QStringLiteral("did-wake");
        QTest::newRow("sleep") << QStringLiteral("willSleep") << QStringLiteral("will-sleep");
        QTest::newRow("screens sleep") << QStringLiteral("screensDidSleep") << QStringLiteral("screens-sleep");
        QTest::newRow("session switch") << QStringLiteral("sessionDidResignActive") << QStringLiteral("session-resign");
        QTest::newRow("configuration change") << QStringLiteral("config") << QStringLiteral("config-change");
        QTest::newRow("device changed before the refit") << QStringLiteral("stale") << QStringLiteral("stale-before-refit");
        QTest::newRow("input running while idle") << QStringLiteral("input") << QStringLiteral("idle-input-running");
        QTest::newRow("engine keeps running") << QStringLiteral("running") << QStringLiteral("stillRunning");
        QTest::newRow("voice dialog") << QStringLiteral("dialog") << QStringLiteral("voice-dialog");
    }

    void keptEngineDrops()
    {
        QFETCH(QString, cause);
        QFETCH(QString, why);
        TestHelpers::LogCapture log;
        // The script has to be set before the engine is created. This cause has no branch further
        // down: the settle after the stop is enough for the running engine to be noticed and
        // dropped.
        if (cause == QLatin1String("running"))
            f->system.setEngineScript(FakeCaptureEngine::Script{.keepsRunningAfterStop = true});
        AudioRecorder recorder;
        QVERIFY(startEngine(recorder));
        QVERIFY(f->system.lastEngine()->deliver(1024, 0.2f));
        FakeCaptureEngine *engine = f->system.lastEngine();
        SharedTask<AudioRecording> stopped = recorder.stop();
        QVERIFY(recorder.hasKeptEngine());
        f->settle();

        if (cause == QLatin1String("idle")) {
            // One second short of ten minutes the engine is still there; the next second makes 600
            // and drops it.
            f->time.advance(599s);
            f->settle();
            QVERIFY(recorder.hasKeptEngine());
            f->time.advance(1s);
        } else if (cause == QLatin1String("config")) {
            engine->fireConfigurationChange();
        } else if (cause == QLatin1String("stale")) {
            audio::DeviceSnapshot devices = f->system.devices();
            // Only the default output differs, and it changes before the first second has passed.
            // The refit then finds other devices than those the engine was kept with and gives the
            // engine up.
            devices.defaultOutput = audio::OutputDevice{8, 44100};
            f->system.setDevices(devices);
            f->time.advance(1s);
        } else if (cause == QLatin1String("input")) {
            // The first second covers the refit. The input still running after a further second is
            // what gets the engine dropped.
            f->system.setProcessInputRunning(true);
            f->time.advance(1s);
            f->settle();
            f->time.advance(1s);
        } else if (cause == QLatin1String("dialog")) {
            recorder.dropKeptEngine(nullptr, QStringLiteral("voice-dialog"));
        } else if (cause == QLatin1String("didWake")) {
            Q_EMIT f->session.didWake();
        } else if (cause == QLatin1String("willSleep")) {
            Q_EMIT f->session.willSleep();
        } else if (cause == QLatin1String("screensDidSleep")) {
            Q_EMIT f->session.screensDidSleep();
        } else if (cause == QLatin1String("sessionDidResignActive")) {
            Q_EMIT f->session.sessionDidResignActive();
        }
        f->settle();
        // Waits instead of checking once, since the drop may need another turn of the event loop.
        QTRY_VERIFY(!recorder.hasKeptEngine());
        // Exactly one line is allowed, so a cause must not drop the engine twice or be logged
        // under a second reason.
        QCOMPARE(log.tagged(QStringLiteral("MAC-REC kept engine dropped")),
                 QStringList{QStringLiteral("MAC-REC kept engine dropped why=") + why});
        if (cause == QLatin1String("running"))
            QVERIFY(log.contains(QStringLiteral("MAC-REC engine still running after stop → not kept")));
        // Torn down in the background.
        f->settle();
        // The list is tested first because the engine may already be destroyed, and lastEngine()
        // would then have nothing to return. If it does still exist, it must have lost its tap.
        QVERIFY(f->system.engines().isEmpty() || !f->system.lastEngine()->hasTap());
        QFile::remove(stopped.result()->url.toLocalFile());
    }

    // A start within the ten minutes takes the engine; its expiry no longer fires.
    void startCancelsTheExpiry()
    {
        TestHelpers::LogCapture log;
        AudioRecorder recorder;
        QVERIFY(startEngine(recorder));
        SharedTask<AudioRecording> first = recorder.stop();
        f->settle();
        f->time.advance(300s);
        QVERIFY(startEngine(recorder));
        // 300 s idle plus 400 s recording make 700 s since the engine was first kept. An expiry
        // still set from that stop would have fired at 600 s and logged a drop.
        f->time.advance(400s);
        QVERIFY(log.tagged(QStringLiteral("MAC-REC kept engine dropped")).isEmpty());
        // Needed for the keep below: after 400 s without a frame the cancel would find a silent
        // engine, far over the 1.5 s limit, and destroy it.
        QVERIFY(f->system.lastEngine()->deliver(1024, 0.2f));
        recorder.cancel();
        QVERIFY(recorder.hasKeptEngine());
        // The lifecycle observers are there once, however many engines were kept.
        Q_EMIT f->session.didWake();
        // No events are processed in between, so the drop has to be logged within the signal
        // itself.
        QCOMPARE(log.tagged(QStringLiteral("MAC-REC kept engine dropped")).size(), 1);
        QFile::remove(first.result()->url.toLocalFile());
    }

    void engineEndedEarly_data()
    {
        QTest::addColumn<bool>("recorded");
        QTest::newRow("with audio") << true;
        QTest::newRow("without audio") << false;
    }

    // An engine that stopped by itself (its device went away): what it recorded is the
    // recording; with nothing recorded the file is removed.
    void engineEndedEarly()
    {
        QFETCH(bool, recorded);
        TestHelpers::LogCapture log;
        AudioRecorder recorder;
        QVERIFY(startEngine(recorder));
        FakeCaptureEngine *engine = f->system.lastEngine();
        if (recorded) {
            QVERIFY(engine->deliver(1024, 0.2f));
            QVERIFY(engine->deliver(1024, 0.2f));
        }
        // This is what makes the verdict destroy(invalidated) when the engine is retired, and it
        // comes before the engine stops.
        engine->fireConfigurationChange();
        engine->stopBySelf();
        // The recorder no longer counts as busy, although nobody has called stop(). The recording
        // is still there for the stop that follows.
        QVERIFY(!recorder.isBusy());
        SharedTask<AudioRecording> stopped = recorder.stop();
        QVERIFY(stopped.isDone());
        QVERIFY(log.contains(QStringLiteral("MAC-REC retire why=engine-not-running verdict=destroy(invalidated)")));
        if (recorded) {
            QCOMPARE(failureText(stopped), QString());
            // Counted from frames, unlike an ordinary engine stop: 2 × 1024 = 2048 frames give
            // 2048 × 1000 / 48000 = 42 ms after integer division.
            QCOMPARE(stopped.result()->durationMs, qint64(2048 * 1000 / 48000));
            QVERIFY(stopped.result()->interruption
                    == std::optional(AudioInterruptionCause(AudioInterruptionCause::routeDisconnected)));
            QCOMPARE(readWav(stopped.result()->url.toLocalFile())->samples.size(), std::size_t(2048));
            QFile::remove(stopped.result()->url.toLocalFile());
        } else {
            // With no frames the stop fails just as it does on an idle recorder, and the test
            // deletes nothing, so the recorder must have removed the file.
            QCOMPARE(failureText(stopped), QStringLiteral("当前没有录音"));
            QVERIFY(f->captureFiles().isEmpty());
        }
        QVERIFY(!recorder.hasKeptEngine());
    }

    void legacyRecorder_data()
    {
        QTest::addColumn<bool>("stopsBySelf");
        QTest::addColumn<int>("frames");
        QTest::addColumn<QString>("failure");
        QTest::newRow("stopped by the user") << false << 8000 << QString();
        QTest::newRow("stopped by itself with audio") << true << 8000 << QString();
        QTest::newRow("stopped by itself without audio") << true << 0 << QStringLiteral("当前没有录音");
    }

    // The file recorder: metered at 1/60 s; one that stopped by itself leaves no stale state and
    // no stray file behind.
    void legacyRecorder()
    {
        QFETCH(bool, stopsBySelf);
        QFETCH(int, frames);
        QFETCH(QString, failure);
        f->preferences->setValue(RecorderDefaults::kSkipAudioQueue, true);
        // An input format of zeros leaves the engine path with nothing to record from. With the
        // queue switched off as well, the start falls through to the file recorder.
        f->system.setEngineScript(FakeCaptureEngine::Script{.inputFormat = audio::StreamFormat{0, 0}});
        AudioRecorder recorder;
        SharedTask<AudioStartReport> started = recorder.start(std::nullopt);
        QVERIFY(finishes(started));
        QCOMPARE(started.result()->engine, AudioStartReport::Engine::legacy);
        FakeFileRecorder *file = f->system.fileRecorders().first();
        QVERIFY(file->meteringEnabled());
        // -28 comes out as half scale. The -70 and 3 set later lie beyond the two ends and land on
        // 0.0 and 1.0.
        file->setAveragePower(-28.0f);
        // 1/60 s is about 16.7 ms, so 17 is the smallest whole number of milliseconds that lets a
        // metering tick pass.
        f->time.advance(17ms);
        QCOMPARE(recorder.audioLevel(), 0.5);
        // This path reads an average power and no samples, so there is nothing to make bands from.
        QVERIFY(recorder.audioBands().isEmpty());
        file->setAveragePower(-70.0f);
        f->time.advance(17ms);
        QCOMPARE(recorder.audioLevel(), 0.0);
        file->setAveragePower(3.0f);
        f->time.advance(17ms);
        QCOMPARE(recorder.audioLevel(), 1.0);

        file->writeFrames(std::size_t(frames), 0.1f);
        if (stopsBySelf) {
            file->stopBySelf();
            QVERIFY(!recorder.isBusy());
        }
        f->time.clock.advance(500ms);
        SharedTask<AudioRecording> stopped = recorder.stop();
        QVERIFY(stopped.isDone());
        QCOMPARE(failureText(stopped), failure);
        // The last metered level was 1.0, so this shows that the stop resets the meter, in the
        // failing row too.
        QCOMPARE(recorder.audioLevel(), 0.0);
        if (failure.isEmpty()) {
            // Stopped by the user, the length is clock time: 3 × 17 ms of metering plus 500 ms is
            // 551. Stopped by itself it is the audio written, 8000 frames at 16 kHz, which is 500
            // ms.
            QCOMPARE(stopped.result()->durationMs, stopsBySelf ? qint64(500) : qint64(551));
            QCOMPARE(stopped.result()->interruption.has_value(), stopsBySelf);
            QFile::remove(stopped.result()->url.toLocalFile());
        }
        // In the failing row the test has removed nothing, so an empty folder means that the
        // recorder cleaned up by itself.
        QVERIFY(f->captureFiles().isEmpty());
        // Nothing stale: the recorder starts again.
        f->system.setEngineScript({});
        // The queue is still switched off, so this start goes to the engine, which has a usable
        // input format again.
        SharedTask<AudioStartReport> again = recorder.start(std::nullopt);
        QVERIFY(finishes(again));
        QCOMPARE(failureText(again), QString());
        recorder.cancel();
    }
};

VELOR_TEST(StopAndReuseTest)
#include "StopAndReuseTest.moc"
