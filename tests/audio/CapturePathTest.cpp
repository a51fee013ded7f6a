// The capture path's ladder, one row per case: which path records, the report's engine and
// route, the Bluetooth fall-back to the local microphone, and what a failed start leaves behind.
#include "audio/AudioRecorder.h"
#include "audio/RecorderDefaults.h"

#include "RecorderFixture.h"
#include "support/TestRegistry.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace {

// The device UID, as passed to start() and used to select a queue script, not the name shown to
// the user.
const QString kBluetooth = QStringLiteral("mic.headset");

// Host time for a buffer delivered by hand, taken from the shared clock so that the recorder can
// relate it to its own start.
std::uint64_t hostNow()
{
    return std::uint64_t(Clock::shared().uptime().count());
}

} // namespace

// Each test plays the operating system through the fixture: it scripts queues, engines and
// devices, starts a real AudioRecorder, then reads the start report, the log and the capture
// files.
class CapturePathTest : public QObject {
    Q_OBJECT

    std::unique_ptr<RecorderFixture> f;

    // Table columns hold plain strings, so an empty one stands for no chosen microphone and is
    // turned into nullopt here.
    static std::optional<QString> microphone(const QString &id)
    {
        return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    }

private Q_SLOTS:
    // QtTest runs this before every test function and every table row, so scripts, preferences and
    // capture files never carry over from one case to the next.
    void init() { f = std::make_unique<RecorderFixture>(); }
    // Runs after the test function has returned, so the local AudioRecorder is destroyed while the
    // fixture still exists.
    void cleanup() { f.reset(); }

    void ladder_data()
    {
        QTest::addColumn<QString>("mic");
        QTest::addColumn<bool>("skipQueue");
        QTest::addColumn<bool>("voiceProcessing");
        // 0 lets the queue be created; any other status makes its creation fail.
        QTest::addColumn<int>("queueCreateStatus");
        QTest::addColumn<bool>("noInputFormat");
        QTest::addColumn<bool>("tapRaises");
        QTest::addColumn<bool>("prepareRaises");
        QTest::addColumn<bool>("deviceRefused");
        QTest::addColumn<bool>("recorderFails");
        QTest::addColumn<QString>("engine"); // the report's engine, or the error text
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("label"); // the first-buffer line's engine ("" when no tap)

        QTest::newRow("queue, automatic") << QStringLiteral("") << false << false << 0 << false << false << false << false << false
                                          << QStringLiteral("audio-queue") << QStringLiteral("default") << QStringLiteral("audio-queue");
        QTest::newRow("queue, chosen device") << QStringLiteral("mic.builtin") << false << false << 0 << false << false << false << false
                                              << false << QStringLiteral("audio-queue") << QStringLiteral("selected") << QStringLiteral("audio-queue");
        QTest::newRow("queue switched off") << QStringLiteral("") << true << false << 0 << false << false << false << false << false
                                            << QStringLiteral("fresh") << QStringLiteral("default") << QStringLiteral("fresh");
        // The queue is not switched off in this row, yet the engine records: asking for voice
        // processing is enough to pass the queue over.
        QTest::newRow("voice processing") << QStringLiteral("") << false << true << 0 << false << false << false << false << false
                                          << QStringLiteral("fresh") << QStringLiteral("default") << QStringLiteral("fresh");
        // The engine takes over after the failed queue, and its name differs from plain "fresh" so
        // that the report shows the queue was tried first.
        QTest::newRow("queue fails") << QStringLiteral("") << false << false << -66 << false << false << false << false << false
                                     << QStringLiteral("fresh-after-queue") << QStringLiteral("default") << QStringLiteral("fresh-after-queue");
        // The engine cannot be pointed at the chosen device, so the file recorder takes over. The
        // route still reads "selected" because the choice itself was honoured.
        QTest::newRow("device not applied") << QStringLiteral("mic.builtin") << true << false << 0 << false << false << false << true
                                            << false << QStringLiteral("legacy") << QStringLiteral("selected") << QStringLiteral("");
        QTest::newRow("no input format") << QStringLiteral("") << true << false << 0 << true << false << false << false << false
                                         << QStringLiteral("legacy") << QStringLiteral("default") << QStringLiteral("");
        QTest::newRow("tap raises") << QStringLiteral("") << true << false << 0 << false << true << false << false << false << QStringLiteral("legacy")
                                    << QStringLiteral("default") << QStringLiteral("");
        // Unlike a raising tap, a raising prepare does not move on to the file recorder: the start
        // fails, and the engine column holds the message for the user.
        QTest::newRow("prepare raises") << QStringLiteral("") << true << false << 0 << false << false << true << false << false
                                        << QStringLiteral("麦克风启动失败，请重试") << QStringLiteral("") << QStringLiteral("");
        // All three paths fail in turn, and the error reported is that of the file recorder, the
        // last one tried.
        QTest::newRow("nothing works") << QStringLiteral("") << false << false << -66 << true << false << false << false << true
                                       << QStringLiteral("no recorder") << QStringLiteral("") << QStringLiteral("");
    }

    void ladder()
    {
        QFETCH(QString, mic);
        QFETCH(bool, skipQueue);
        QFETCH(bool, voiceProcessing);
        QFETCH(int, queueCreateStatus);
        QFETCH(bool, noInputFormat);
        QFETCH(bool, tapRaises);
        QFETCH(bool, prepareRaises);
        QFETCH(bool, deviceRefused);
        QFETCH(bool, recorderFails);
        QFETCH(QString, engine);
        QFETCH(QString, route);
        QFETCH(QString, label);

        TestHelpers::LogCapture log;
        // Preferences and scripts are set before the recorder is created and started, so the whole
        // start sees them.
        f->preferences->setValue(RecorderDefaults::kSkipAudioQueue, skipQueue);
        f->preferences->setValue(RecorderDefaults::kVoiceProcessing, voiceProcessing);
        f->system.setQueueCreateStatus(queueCreateStatus);
        FakeCaptureEngine::Script engineScript;
        // A format of zeros stands for an input that has none to offer, which the engine path must
        // refuse.
        if (noInputFormat)
            engineScript.inputFormat = audio::StreamFormat{0, 0};
        engineScript.installTapRaises = tapRaises;
        engineScript.prepareRaises = prepareRaises;
        engineScript.inputDeviceRefused = deviceRefused;
        f->system.setEngineScript(engineScript);
        f->system.setFileRecorderFails(recorderFails);

        AudioRecorder recorder;
        SharedTask<AudioStartReport> started = recorder.start(microphone(mic));
        QVERIFY(finishes(started));
        // An empty route marks the rows where the start is expected to fail, and there the engine
        // column is the error text.
        if (route.isEmpty()) {
            // No path could start: the last path's error, nothing left behind.
            QCOMPARE(failureText(started), engine);
            QVERIFY(!recorder.isBusy());
            QVERIFY(log.contains(QStringLiteral("MAC-START mic failed (")));
            // Clean-up may still be pending when the start has failed, so let it finish before
            // looking for leftovers.
            f->settle();
            QVERIFY(f->captureFiles().isEmpty());
            QVERIFY(f->system.engines().isEmpty());
            return;
        }
        QCOMPARE(failureText(started), QString());
        const AudioStartReport report = *started.result();
        QCOMPARE(AudioStartReport::rawValue(report.engine), engine);
        QCOMPARE(report.inputRoute, route);
        QVERIFY(!report.fellBackToBuiltIn);
        // Only the queue path reports which microphone it used; the engine and the file recorder
        // leave the UID empty.
        QCOMPARE(report.microphoneUID.has_value(), engine == QLatin1String("audio-queue"));
        if (voiceProcessing)
            QVERIFY(f->system.lastEngine()->voiceProcessing());
        if (engine == QLatin1String("fresh-after-queue"))
            QVERIFY(log.contains(QStringLiteral("MAC-START audio queue failed: ")));

        // Only the engine rows need a buffer pushed through the tap by hand. The legacy rows have
        // an empty label because no tap is running there.
        if (!label.isEmpty() && label != QLatin1String("audio-queue")) {
            QVERIFY(f->system.lastEngine()->deliver(1024, 0.2f));
            QVERIFY(log.tagged(QStringLiteral("MAC-START captured=")).last().endsWith(QStringLiteral("frames=1024 engine=") + label));
            // The buffer was delivered without a host time, so no capture delay can be computed
            // and the line shows -1ms.
            QVERIFY(log.tagged(QStringLiteral("MAC-START captured=")).last().startsWith(QStringLiteral("MAC-START captured=-1ms")));
        }
        if (engine == QLatin1String("legacy"))
            QVERIFY(f->system.fileRecorders().first()->isRecording());

        // One capture file, made at the start and reused by the path that won.
        const QStringList files = f->captureFiles();
        // Exactly one file, even in rows where an earlier path failed first, so a failing path
        // neither leaves its own file nor makes the next one create another.
        QCOMPARE(files.size(), 1);
        QVERIFY(AudioRecorder::isCaptureFileName(files.first()));
        // Cancelling discards the recording, so the capture file has to be gone once things
        // settle.
        recorder.cancel();
        f->settle();
        QVERIFY(f->captureFiles().isEmpty());
    }

    // The default input is a Bluetooth headset and a built-in microphone exists: automatic
    // records from the built-in one.
    void automaticAvoidsBluetoothDefault()
    {
        TestHelpers::LogCapture log;
        // The final true makes the headset the system's default input, which is the condition for
        // avoiding it.
        f->addInput(FakeDevices::input(2, kBluetooth, QStringLiteral("Headset"), audio::Transport::bluetooth, 16000), true);
        AudioRecorder recorder;
        SharedTask<AudioStartReport> started = recorder.start(QStringLiteral("automatic"));
        QVERIFY(finishes(started));
        QCOMPARE(started.result()->inputRoute, QStringLiteral("builtin-not-bluetooth"));
        QCOMPARE(started.result()->microphoneUID, std::optional<QString>(QStringLiteral("mic.builtin")));
        QVERIFY(log.contains(QStringLiteral("MAC-START default input is bluetooth → local mic remembered=0")));
        recorder.cancel();
        // The same recorder is started again below, so the cancelled recording must be fully wound
        // down first.
        f->settle();

        // Once the built-in microphone is the remembered local input, the line says so.
        f->preferences->setValue(RecorderDefaults::kLastLocalInputUID, QStringLiteral("mic.builtin"));
        SharedTask<AudioStartReport> again = recorder.start(QStringLiteral("automatic"));
        QVERIFY(finishes(again));
        // The capture still holds the line from the first start, but that one ends in remembered=0
        // and cannot satisfy this check.
        QVERIFY(log.contains(QStringLiteral("MAC-START default input is bluetooth → local mic remembered=1")));
        recorder.cancel();
    }

    // A chosen Bluetooth microphone that delivers nothing within 3 s: it goes on cool-down and the
    // local microphone records instead.
    void bluetoothFallsBackToLocal()
    {
        TestHelpers::LogCapture log;
        // The headset is added without becoming the default, so it is used here only because
        // start() names it.
        f->addInput(FakeDevices::input(2, kBluetooth, QStringLiteral("Headset"), audio::Transport::bluetooth, 16000));
        // The queue starts and runs normally but never hands over a buffer, so only the timeout
        // can reveal the problem.
        f->system.setQueueScript(kBluetooth, FakeInputQueue::Script{.deliverOnStart = false});
        AudioRecorder recorder;
        SharedTask<AudioStartReport> started = recorder.start(kBluetooth);
        QTRY_VERIFY(f->system.lastQueue() && f->system.lastQueue()->isRunning());
        QTRY_COMPARE(f->time.scheduler.nextDelay(), std::optional(3000ms));
        // Stops 1 ms short of the limit to show that the start is still waiting, then the next
        // step crosses 3000 ms exactly.
        f->time.advance(2999ms);
        QVERIFY(!started.isDone());
        f->time.advance(1ms);
        QVERIFY(finishes(started));
        QCOMPARE(failureText(started), QString());
        const AudioStartReport report = *started.result();
        QCOMPARE(report.engine, AudioStartReport::Engine::audioQueue);
        QCOMPARE(report.inputRoute, QStringLiteral("builtin-fallback"));
        QVERIFY(report.fellBackToBuiltIn);
        QCOMPARE(report.microphoneUID, std::optional<QString>(QStringLiteral("mic.builtin")));
        QCOMPARE(report.microphoneName, std::optional<QString>(QStringLiteral("Built-in Microphone")));
        // The whole start is measured, so the 3000 ms spent on the silent headset are included.
        // The local queue adds nothing in fake time.
        QCOMPARE(report.startMs, 3000);
        QVERIFY(log.contains(QStringLiteral("MAC-START bluetooth mic gave no audio in 3000ms → local mic")));
        // The first queue belongs to the headset and must be disposed before the report, or it
        // would keep holding the device; the second one records from the built-in microphone.
        QCOMPARE(f->system.queues().size(), 2);
        QVERIFY(f->system.queues().first()->isDisposed());
        QCOMPARE(f->system.queues().last()->device(), QStringLiteral("mic.builtin"));
        QCOMPARE(f->captureFiles().size(), 1);

        // For the next 180 s the headset is passed over.
        QCOMPARE(AudioRecorder::resolveInput(kBluetooth).reason, QStringLiteral("builtin-cooldown"));
        // At exactly 180 s the headset is eligible again, so the end of the cool-down is not part
        // of it.
        f->time.clock.advance(180s);
        QCOMPARE(AudioRecorder::resolveInput(kBluetooth).reason, QStringLiteral("selected"));
        recorder.cancel();
    }

    // The same without a local microphone: the engine records from the headset.
    void bluetoothWithoutLocalUsesTheEngine()
    {
        // setDevices replaces the whole snapshot, including the fixture's built-in microphone,
        // which leaves nothing local to fall back to.
        audio::DeviceSnapshot devices;
        devices.listReadable = true;
        devices.inputs = {FakeDevices::input(2, kBluetooth, QStringLiteral("Headset"), audio::Transport::bluetooth, 16000)};
        // Refers to the headset by the device number given to it in the line above.
        devices.defaultInput = 2;
        f->system.setDevices(devices);
        f->system.setQueueScript(kBluetooth, FakeInputQueue::Script{.deliverOnStart = false});
        AudioRecorder recorder;
        SharedTask<AudioStartReport> started = recorder.start(kBluetooth);
        QTRY_VERIFY(f->system.lastQueue() && f->system.lastQueue()->isRunning());
        // The start goes on after the queue runs: advance only once its wait for a first buffer
        // is on the clock, or the wait would start after the time went by and never end.
        QTRY_COMPARE(f->time.scheduler.nextDelay(), std::optional(3000ms));
        f->time.advance(3000ms);
        QVERIFY(finishes(started));
        QCOMPARE(failureText(started), QString());
        QCOMPARE(started.result()->engine, AudioStartReport::Engine::freshAfterQueue);
        QCOMPARE(started.result()->inputRoute, QStringLiteral("selected"));
        // The engine took over from the queue, but the microphone is still the chosen one, so this
        // does not count as a fall-back.
        QVERIFY(!started.result()->fellBackToBuiltIn);
        // Reports the time lost waiting for a first buffer from the queue, here the full 3000 ms
        // limit.
        QCOMPARE(started.result()->waitMs, 3000);
        QCOMPARE(f->system.lastEngine()->device(), kBluetooth);
        recorder.cancel();
    }

    // A wired microphone that delivers nothing in 1 s: straight to the engine, no fall-back.
    void silentQueueFallsToEngine()
    {
        // No microphone is chosen in this test, so the silent script goes on the built-in one,
        // which is the default input.
        f->system.setQueueScript(QStringLiteral("mic.builtin"), FakeInputQueue::Script{.deliverOnStart = false});
        AudioRecorder recorder;
        SharedTask<AudioStartReport> started = recorder.start(std::nullopt);
        QTRY_VERIFY(f->system.lastQueue() && f->system.lastQueue()->isRunning());
        // The limit is 1000 ms for this microphone against 3000 ms for a Bluetooth one, so the
        // transport decides how long a start waits.
        QTRY_COMPARE(f->time.scheduler.nextDelay(), std::optional(1000ms));
        f->time.advance(1000ms);
        QVERIFY(finishes(started));
        QCOMPARE(started.result()->engine, AudioStartReport::Engine::freshAfterQueue);
        QCOMPARE(started.result()->inputRoute, QStringLiteral("default"));
        QCOMPARE(started.result()->waitMs, 1000);
        QCOMPARE(f->captureFiles().size(), 1);
        // Delivers a buffer with a host time through the engine's tap, to show that the path taken
        // after the fall really feeds the recorder.
        QVERIFY(f->system.lastEngine()->deliver(1024, 0.4f, hostNow()));
        // Polled rather than checked once, because the level may be updated only after the event
        // loop has run.
        QTRY_VERIFY(recorder.audioLevel() > 0);
        recorder.cancel();
    }
};

// Registers the class with the test runner. The moc include after it is needed because a Q_OBJECT
// class is defined in this source file rather than in a header.
VELOR_TEST(CapturePathTest)
#include "CapturePathTest.moc"
