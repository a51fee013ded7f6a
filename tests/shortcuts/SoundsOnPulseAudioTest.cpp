/*
 * Runs the interaction sounds and the lowering of the output level during a recording against a
 * real PulseAudio server. The tests drive the audio classes in this process and judge them from
 * outside, by what pactl reports or by a recording of the sink's monitor. The server and the
 * shared engine and muter outlive a single test, so init() and cleanup() put the default sink, the
 * level and the muter back around each one. Changes arrive asynchronously, so checks poll unless a
 * queue barrier or a finished call has settled the matter. Two tests start this executable again
 * as a child, which learns its role from an environment variable.
 */
#include "shortcuts/ChimeEngine.h"
#include "shortcuts/InteractionSoundOutput.h"
#include "shortcuts/SystemAudioMuter.h"

#include "settings/SettingsKeys.h"

#include "platform/audio/AudioOutput.h"
#include "platform/files/StandardLocations.h"
#include "platform/preferences/Preferences.h"
#include "platform/session/UserIdle.h"

#include "support/PulseTestAudio.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cmath>
#include <cstring>

using namespace std::chrono_literals;
using Output = InteractionSoundOutput;
using Muter = SystemAudioMuter;

namespace {

// Blocks for up to 10 s. A program that is missing or too slow gives an empty string, and the exit
// code is not looked at, so callers see a failure only as text that does not match.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString pactl(const QStringList &arguments)
{
    return run(QStringLiteral("pactl"), arguments);
}

// "yes" or "no" as `pactl list sink-inputs` says whether this process's "Velor sounds" stream is
// corked; empty when there is no such stream.
QString ourSoundsCorked()
{
    // Other processes on the same server can have a stream of the same name, so the process id has
    // to match as well.
    const QString pid = QString::number(QCoreApplication::applicationPid());
    // Each piece after the split describes one stream. The text before the first marker names none
    // and fails the check below.
    for (const QString &input : pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")}).split(QStringLiteral("Sink Input #"))) {
        if (!input.contains(QStringLiteral("media.name = \"Velor sounds\""))
            || !input.contains(QStringLiteral("application.process.id = \"%1\"").arg(pid)))
            continue;
        const auto match = QRegularExpression(QStringLiteral("Corked: (yes|no)")).match(input);
        // A stream without a readable state gives "?", which keeps it apart from the empty answer
        // for no stream at all.
        return match.hasMatch() ? match.captured(1) : QStringLiteral("?");
    }
    return {};
}

// The first channel's level in percent, as `pactl get-sink-volume` prints it.
int sinkPercent(const QString &sink)
{
    const QString text = pactl({QStringLiteral("get-sink-volume"), sink});
    // The first number between a slash and a percent sign is taken: "front-left: 32768 / 50% /
    // -18.06 dB" gives 50. A sink that does not exist prints nothing that matches and gives -1,
    // which no expected level equals.
    const auto match = QRegularExpression(QStringLiteral("/\\s*(\\d+)%")).match(text);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

void setPercent(const QString &sink, int percent)
{
    pactl({QStringLiteral("set-sink-volume"), sink, QString::number(percent) + QLatin1Char('%')});
}

// Records a sink's monitor as float32 stereo at 48 kHz.
class MonitorRecorder {
public:
    // PulseAudio offers what a sink plays as a source named after it with ".monitor" added. Raw
    // output has no header, so the first byte is the first sample, and a frame is two floats, 8
    // bytes. The small latency makes the data come in short pieces.
    explicit MonitorRecorder(const QString &sink)
    {
        m_process.start(QStringLiteral("parec"), {QStringLiteral("-d"), sink + QStringLiteral(".monitor"),
                                                  QStringLiteral("--format=float32le"), QStringLiteral("--rate=48000"),
                                                  QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=10"),
                                                  QStringLiteral("--raw")});
    }
    ~MonitorRecorder()
    {
        // The recorder runs until it is stopped, so it is killed, then waited for so that it is
        // gone before its QProcess is destroyed.
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    // Waits until audio flows (the recording has really begun).
    bool waitForData()
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < TestHelpers::kSettleTimeoutMs) {
            pump();
            // 48000 frames of 8 bytes, divided by 10, is 38400 bytes: 4800 frames or 0.1 s of
            // sound.
            if (m_data.size() > 48000 * 8 / 10) // 100 ms in
                return true;
            QTest::qWait(5);
        }
        return false;
    }
    void pump()
    {
        // Waiting for a moment lets QProcess read the pipe even when no event loop is running.
        // Getting nothing within 1 ms is normal, so the result is ignored.
        m_process.waitForReadyRead(1);
        m_data += m_process.readAllStandardOutput();
    }
    // The division drops a frame that has only partly arrived: 20 bytes count as 2 frames, so
    // peakFrom() never reads half a frame.
    [[nodiscard]] qint64 frames() { return m_data.size() / 8; }
    // Measures by the wall clock, so the number of frames gained varies. Use collectUntil() where
    // a certain stretch of sound is needed.
    void collect(std::chrono::milliseconds duration)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < duration.count()) {
            pump();
            QTest::qWait(5);
        }
        pump();
    }
    // Reads until the recording holds `count` frames (audio time, not the wall clock's, which a
    // loaded machine stretches); false when the settle bound passed first.
    bool collectUntil(qint64 count)
    {
        return QTest::qWaitFor([&] { pump(); return frames() >= count; }, TestHelpers::kSettleTimeoutMs);
    }
    // The peak from `fromFrame` on, and the first frame at or above `threshold`.
    std::pair<float, qint64> peakFrom(qint64 fromFrame, float threshold)
    {
        // The pointer is taken anew on each call because pump() may move the buffer as it grows.
        const auto *samples = reinterpret_cast<const float *>(m_data.constData());
        float peak = 0;
        // Stays -1 when no frame reaches the threshold, also when `fromFrame` lies past the end;
        // the peak is then 0 if there was nothing to read.
        qint64 first = -1;
        for (qint64 frame = fromFrame; frame < frames(); ++frame) {
            // The louder of the two channels counts, whatever its sign.
            const float value = std::max(std::fabs(samples[frame * 2]), std::fabs(samples[frame * 2 + 1]));
            peak = std::max(peak, value);
            if (first < 0 && value >= threshold)
                first = frame;
        }
        return {peak, first};
    }

private:
    QProcess m_process;
    // Only ever appended to, so a frame number noted earlier with frames() keeps pointing at the
    // same moment of the recording.
    QByteArray m_data;
};

// Started by a test below as a separate process that runs one test function.
bool isChild()
{
    return !qEnvironmentVariableIsEmpty("VELOR_TEST_DUCK_CHILD") || !qEnvironmentVariableIsEmpty("VELOR_TEST_NO_SERVER_CHILD");
}

} // namespace

class SoundsOnPulseAudioTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHelpers::TemporaryHome> m_home;
    // Owned here, while the standard preferences only point to it; cleanup() therefore unsets
    // those before freeing it.
    std::unique_ptr<Preferences> m_preferences;

private slots:
    void initTestCase()
    {
        // The child without a server has to get past the checks below: its PULSE_SERVER leads
        // nowhere, and they would skip the very test it was started for.
        if (!qEnvironmentVariableIsEmpty("VELOR_TEST_NO_SERVER_CHILD"))
            return;
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("SKIPPED LOUDLY: no test PulseAudio server (PULSE_SERVER is not set; scripts/test starts one)");
        if (!audio::AudioOutput::shared().deviceForUID(QStringLiteral("velor_null")))
            QSKIP("SKIPPED LOUDLY: the test PulseAudio server with its null sink is not reachable");
        // The duck child leaves this check out; its parent has been through it already.
        if (!isChild())
            VELOR_VERIFY_SOUND_SERVER();
    }

    void init()
    {
        m_home = std::make_unique<TestHelpers::TemporaryHome>();
        m_preferences = Preferences::inMemory();
        // Sounds are stored as off, so only a test that turns them on itself, or drives the engine
        // directly, makes any.
        m_preferences->setValue(SettingsKeys::kInteractionSoundsKey, PreferenceValue(false));
        Preferences::setStandard(m_preferences.get());
        Muter::resetForTesting();
        // A child must leave the sink as its parent set it. Were the duck child to write 100 here,
        // it would record 100 as the level to go back to, and the parent waits for 50.
        if (isChild())
            return;
        pactl({QStringLiteral("set-default-sink"), QStringLiteral("velor_null")});
        setPercent(QStringLiteral("velor_null"), 100);
    }

    void cleanup()
    {
        // Work still queued in the muter is finished, and what it posted to this thread handled,
        // before the preferences and the home folder it may use go away.
        Muter::queue().barrier();
        TestHelpers::processEvents();
        Muter::resetForTesting();
        Preferences::setStandard(nullptr);
        m_preferences.reset();
        m_home.reset();
        pactl({QStringLiteral("set-default-sink"), QStringLiteral("velor_null")});
        // QtTest runs cleanup() after a failed test too, so a test that stopped between muting and
        // unmuting does not leave the sink silent for the next.
        pactl({QStringLiteral("set-sink-mute"), QStringLiteral("velor_null"), QStringLiteral("0")});
        setPercent(QStringLiteral("velor_null"), 100);
    }

    void outputFacts()
    {
        if (isChild())
            QSKIP("child");
        audio::AudioOutput &output = audio::AudioOutput::shared();
        const auto device = output.defaultOutputDevice();
        QVERIFY(device);
        QCOMPARE(output.deviceUID(*device), std::optional<QString>(QStringLiteral("velor_null")));
        QCOMPARE(output.deviceForUID(QStringLiteral("velor_null")), device);
        QCOMPARE(output.transportType(*device), std::optional<std::uint32_t>()); // virtual
        // A missing rate becomes 0 and fails as well.
        QVERIFY(output.nominalSampleRate(*device).value_or(0) > 0);
        QVERIFY(!output.volume(*device, audio::OutputProperty::volumeScalar)); // no second selector
        QCOMPARE(output.volume(*device, audio::OutputProperty::virtualMainVolume), std::optional<float>(1.0f));
        QVERIFY(!output.deviceForUID(QStringLiteral("no-such-sink")));

        // A sink on the USB bus qualifies for presence keeping; one without a bus does not.
        PulseTestAudio::PulseModule module({QStringLiteral("module-null-sink"), QStringLiteral("sink_name=velor_usb_out"),
                                            QStringLiteral("sink_properties=device.bus=usb")});
        QVERIFY(module.loaded());
        const auto usb = output.deviceForUID(QStringLiteral("velor_usb_out"));
        QVERIFY(usb);
        QCOMPARE(output.transportType(*usb), std::optional<std::uint32_t>(audio::Transport::usb));
        // The condition is kept as a function and asked again after each change, since its answer
        // follows the default output. The change reaches this process with a delay, which is why
        // the second question is polled.
        const auto eligible = Output::defaultConfiguration().presence->outputEligible;
        QVERIFY(!eligible()); // the default, velor_null, has no bus
        pactl({QStringLiteral("set-default-sink"), QStringLiteral("velor_usb_out")});
        QVERIFY(TestHelpers::waitForValue(eligible, true));
        // The default moves away from the extra sink before its module is unloaded, so that the
        // default never names a sink that is gone.
        pactl({QStringLiteral("set-default-sink"), QStringLiteral("velor_null")});
        QVERIFY(module.unload());
        // waitForAnswer hands back the last answer it got. An empty one means the device has
        // disappeared, so the negated result is what passes.
        QVERIFY(!TestHelpers::waitForAnswer([&output] { return output.deviceForUID(QStringLiteral("velor_usb_out")); },
                                            [](const auto &device) { return !device; }));
    }

    void volumeListenerHearsOnlyRealChanges()
    {
        audio::AudioOutput &output = audio::AudioOutput::shared();
        const auto device = *output.defaultOutputDevice();
        // A second listener marks when a level change has been handed out: both hear it in one go,
        // after everything the server reported before it.
        std::atomic<int> calls{0};
        std::atomic<int> marks{0};
        audio::ListenerToken token = 0;
        audio::ListenerToken marker = 0;
        // 0 means the listener was added; the token written through the last argument is what
        // removes it again.
        QCOMPARE(output.addListener(device, audio::OutputProperty::virtualMainVolume, [&calls] { ++calls; }, &token), 0);
        QCOMPARE(output.addListener(device, audio::OutputProperty::virtualMainVolume, [&marks] { ++marks; }, &marker), 0);
        setPercent(QStringLiteral("velor_null"), 60);
        QTRY_COMPARE_WITH_TIMEOUT(marks.load(), 1, TestHelpers::kSettleTimeoutMs);
        // Checked without polling: once the marker has counted a change, the other listener must
        // have had it too.
        QCOMPARE(calls.load(), 1);
        // The two mute changes are reported by the server as well. Had either been passed on as a
        // level change, the counts after the step to 65 would be above 2.
        pactl({QStringLiteral("set-sink-mute"), QStringLiteral("velor_null"), QStringLiteral("1")}); // a change, not of the level
        pactl({QStringLiteral("set-sink-mute"), QStringLiteral("velor_null"), QStringLiteral("0")});
        setPercent(QStringLiteral("velor_null"), 65);
        QTRY_COMPARE_WITH_TIMEOUT(marks.load(), 2, TestHelpers::kSettleTimeoutMs);
        QCOMPARE(calls.load(), 2);
        output.removeListener(token);
        // The marker is still registered, so its third count proves that the change to 70 was
        // delivered and that the removed listener was left out.
        setPercent(QStringLiteral("velor_null"), 70);
        QTRY_COMPARE_WITH_TIMEOUT(marks.load(), 3, TestHelpers::kSettleTimeoutMs);
        QCOMPARE(calls.load(), 2);
        // Both listeners refer to local counters, so they have to be gone before the function
        // returns.
        output.removeListener(marker);
        QVERIFY(output.setVolume(device, audio::OutputProperty::virtualMainVolume, 0.25f));
        // Read back at once: setVolume() must have taken effect on the server when it returns,
        // with 0.25 becoming 25 percent.
        QCOMPARE(sinkPercent(QStringLiteral("velor_null")), 25);
    }

    // A warm output stays connected but rests between cues: its stream is corked, so the server
    // mixes nothing for it and it keeps no sink running. A cue wakes it; once the cue has been
    // heard it rests again.
    void aWarmOutputRestsBetweenCues()
    {
        auto playback = audio::AudioOutput::shared().createCuePlayback();
        QString error;
        QVERIFY2(playback->start(&error), qPrintable(error));
        const auto corked = [] { return ourSoundsCorked(); };
        // "yes", not merely anything but "no": an empty answer would mean there is no stream, and
        // a warm output has to keep one.
        QCOMPARE(TestHelpers::waitForValue(corked, QStringLiteral("yes")), QStringLiteral("yes"));
        const auto cue = ChimeEngine::shared().cue(Output::Player::start);
        QVERIFY(cue);
        QVERIFY(playback->play(1, cue, 0.1f, true, 1)); // looping: it sounds until it is stopped
        QCOMPARE(TestHelpers::waitForValue(corked, QStringLiteral("no")), QStringLiteral("no"));
        // Uncorked alone does not prove sound; the count of heard frames has to leave 0.
        QVERIFY(TestHelpers::waitForAnswer([&] { return playback->heardFrames(1); }, [](std::uint64_t heard) { return heard > 0; }) > 0);
        playback->stopSlot(1);
        QCOMPARE(TestHelpers::waitForValue(corked, QStringLiteral("yes")), QStringLiteral("yes"));
        // Played once, it rests again by itself after it was heard.
        std::atomic<bool> playedBack{false};
        // Set before the cue is played, so that its report cannot be missed. Only slot 2 counts,
        // because the stopped cue in slot 1 is not what is being waited for.
        playback->setPlayedBackHandler([&playedBack](int slot, std::uint64_t) {
            if (slot == 2)
                playedBack = true;
        });
        QVERIFY(playback->play(2, cue, 0.1f, false, 2));
        QVERIFY(TestHelpers::waitForValue([&] { return playedBack.load(); }, true));
        QCOMPARE(TestHelpers::waitForValue(corked, QStringLiteral("yes")), QStringLiteral("yes"));
        // The handler refers to a local flag, so it is taken out before the function ends.
        playback->setPlayedBackHandler({});
        playback->stop();
        // stop() removes the stream itself, so the answer is empty, neither "yes" nor "no".
        QCOMPARE(TestHelpers::waitForValue(corked, QString()), QString());
    }

    void theStartClickReachesTheOutput()
    {
        MonitorRecorder monitor(QStringLiteral("velor_null"));
        QVERIFY(monitor.waitForData());
        ChimeEngine &engine = ChimeEngine::shared();
        // The engine is shared by the whole process; starting over removes whatever an earlier
        // test left in it.
        engine.reset();
        QVERIFY(engine.start());
        // Warm: a first cue has been played back (the stream rests since, and wakes for the next).
        QVERIFY(engine.play(Output::Player::cancel, false, 0.0f));
        QTRY_VERIFY_WITH_TIMEOUT(!engine.isPlaying(Output::Player::cancel), TestHelpers::kSettleTimeoutMs);
        monitor.collect(100ms);
        const qint64 before = monitor.frames();
        QVERIFY(engine.play(Output::Player::start, false, Output::level(Output::Player::start)));
        QVERIFY(engine.isPlaying(Output::Player::start));
        // 28800 frames, 0.6 s of recorded sound from the mark on, so the click is looked for in a
        // stretch that is surely complete.
        QVERIFY(monitor.collectUntil(before + 48000 * 6 / 10));
        // The level 0.28 is written out here rather than asked for, so a change to the level of
        // the start cue shows up. With a cue peak of 0.5, the expected peak is 0.14: the click
        // begins at the first frame of 0.07 or more, and a peak between 0.126 and 0.154 passes.
        const float expected = 0.28f * engine.cue(Output::Player::start)->peak();
        const auto [peak, first] = monitor.peakFrom(before, expected / 2);
        QVERIFY2(std::fabs(peak - expected) < expected * 0.1f, qPrintable(QStringLiteral("peak %1, expected %2").arg(peak).arg(expected)));
        // Needed before the next check: when nothing was found, `first` is -1, and the difference
        // would be below 4800 frames and pass.
        QVERIFY(first >= before);
        // Heard within 100 ms of the play call (the recorder's own latency only makes it look sooner).
        QVERIFY2(first - before < 4800, qPrintable(QStringLiteral("%1 frames").arg(first - before)));
        // Played back: the cue no longer counts as active.
        QTRY_VERIFY_WITH_TIMEOUT(!engine.isPlaying(Output::Player::start), TestHelpers::kSettleTimeoutMs);
        engine.reset();
    }

    void aNewDefaultOutputGetsTheChimes()
    {
        PulseTestAudio::PulseModule module({QStringLiteral("module-null-sink"), QStringLiteral("sink_name=velor_other")});
        QVERIFY(module.loaded());
        MonitorRecorder monitor(QStringLiteral("velor_other"));
        QVERIFY(monitor.waitForData());
        // The chimes must start on the first output, so nothing may be left over from an earlier
        // test.
        ChimeEngine::shared().reset();
        Output::Configuration configuration = Output::defaultConfiguration();
        configuration.idleReleaseSeconds = 3; // so that no lease is left pending when the test ends
        auto output = Output::create(configuration);
        output->setEnabled(true);
        output->prewarm();
        // prewarm() does its work on the output's queue; the snapshot below is only meaningful
        // once that has run.
        output->queue().barrier();
        // Warm on the first output: its stream is there, resting.
        QCOMPARE(output->snapshot().warmedDevice, audio::AudioOutput::shared().deviceForUID(QStringLiteral("velor_null")));
        QCOMPARE(TestHelpers::waitForValue([] { return ourSoundsCorked(); }, QStringLiteral("yes")), QStringLiteral("yes"));
        pactl({QStringLiteral("set-default-sink"), QStringLiteral("velor_other")});
        const auto other = audio::AudioOutput::shared().deviceForUID(QStringLiteral("velor_other"));
        // Following the new default starts with a notice from the server, so the warmed device is
        // polled until it is the new sink.
        QTRY_VERIFY_WITH_TIMEOUT(output->snapshot().warmedDevice == other, TestHelpers::kSettleTimeoutMs);
        const qint64 before = monitor.frames();
        bool sounded = false;
        output->play(Output::Kind::start, {}, {}, [&sounded] { sounded = true; });
        output->queue().barrier();
        // A plain bool is enough, because the barrier has waited for the queue on which the
        // callback runs.
        QVERIFY(sounded);
        QElapsedTimer waited;
        waited.start();
        while (monitor.peakFrom(before, 0.01f).first < 0 && waited.elapsed() < TestHelpers::kSettleTimeoutMs)
            monitor.collect(50ms);
        QVERIFY(monitor.peakFrom(before, 0.01f).first >= 0);
        // The lease runs out 3 s after use, as configured above; it has to be over before the
        // output is shut down.
        QTRY_VERIFY_WITH_TIMEOUT(!output->snapshot().leasePending, TestHelpers::kSettleTimeoutMs);
        // Shut down on its own queue, in turn with any work still there, and only then released.
        output->queue().sync([&output] { output->terminate(); });
        output.reset();
        // The timers that already ran are deleted later; let that happen now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(module.unload());
        ChimeEngine::shared().reset();
    }

    void duckAndRestore()
    {
        setPercent(QStringLiteral("velor_null"), 50);
        Muter::recordingStarted();
        // While recording, the sink is lowered to 10 percent; pactl reads the level from the
        // server, so this sees what other programs would get.
        QCOMPARE(TestHelpers::waitForValue([] { return sinkPercent(QStringLiteral("velor_null")); }, 10), 10);
        Muter::recordingEnded();
        QCOMPARE(TestHelpers::waitForValue([] { return sinkPercent(QStringLiteral("velor_null")); }, 50), 50);
        // The record on disk is dropped separately from the level coming back, so it gets its own
        // wait.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(Muter::duckRecordPath()), TestHelpers::kSettleTimeoutMs);
    }

    void theUsersChangeDuringARecordingStays()
    {
        setPercent(QStringLiteral("velor_null"), 50);
        TestHelpers::LogCapture log;
        Muter::recordingStarted();
        // The duck has been read back as in force before the user moves the slider.
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("MAC-DUCK confirmed")), TestHelpers::kSettleTimeoutMs);
        // 70 differs from both the old level, 50, and the ducked one, 10, so the last check can
        // tell a level left alone from one written by the muter.
        setPercent(QStringLiteral("velor_null"), 70);
        Muter::recordingEnded();
        // The decision to skip is made on the muter's queue; after the barrier the log and both
        // flags are final and need no polling.
        Muter::queue().barrier();
        QVERIFY(log.contains(QStringLiteral("MAC-DUCK restore=skip reason=user-change")));
        QVERIFY(!Muter::restorePending());
        QVERIFY(!Muter::reassertArmed()); // nothing will write the old level later
        QCOMPARE(sinkPercent(QStringLiteral("velor_null")), 70);
    }

    // Run only as the child of killedWhileDuckedIsUndoneAtTheNextLaunch.
    void duckAndWaitToBeKilled()
    {
        if (qEnvironmentVariableIsEmpty("VELOR_TEST_DUCK_CHILD"))
            QSKIP("only as a child process");
        // The record goes into the parent's folder, not the temporary home from init(), so that
        // the parent can find it after the kill.
        StandardLocations::setRootForTesting(qEnvironmentVariable("VELOR_TEST_DUCK_CHILD"));
        Muter::recordingStarted();
        QCOMPARE(TestHelpers::waitForValue([] { return sinkPercent(QStringLiteral("velor_null")); }, 10), 10);
        std::printf("DUCKED\n");
        // Output to a pipe is buffered. Without the flush the parent would wait for a word that
        // never leaves this process.
        std::fflush(stdout);
        // Stays ducked until the parent kills it; the limit ends the process by itself should that
        // not happen.
        QTest::qWait(60000);
    }

    void killedWhileDuckedIsUndoneAtTheNextLaunch()
    {
        setPercent(QStringLiteral("velor_null"), 50);
        QTemporaryDir state;
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The variable both marks the child's role and carries the folder for its state.
        environment.insert(QStringLiteral("VELOR_TEST_DUCK_CHILD"), state.path());
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("SoundsOnPulseAudioTest"), QStringLiteral("duckAndWaitToBeKilled")});
        QVERIFY(child.waitForStarted());
        // The child says so once its duck is read back in force.
        QByteArray childOutput;
        // The output is added up, since the word may arrive in two pieces.
        QVERIFY2(QTest::qWaitFor([&] { return (childOutput += child.readAllStandardOutput()).contains("DUCKED"); },
                                 TestHelpers::kSettleTimeoutMs),
                 childOutput.constData());
        child.kill(); // SIGKILL: nothing of the child runs any more
        QVERIFY(child.waitForFinished(5000));
        // Still ducked: the level outlives the process that set it, which is why the record on
        // disk is needed.
        QCOMPARE(sinkPercent(QStringLiteral("velor_null")), 10);

        // The next start of the program puts the level back first thing and drops the record.
        const QString record = state.filePath(QStringLiteral("state/velor/output-duck.json"));
        QVERIFY(QFile::exists(record));
        QProcessEnvironment appEnvironment = QProcessEnvironment::systemEnvironment(); // the test sound server
        appEnvironment.insert(QStringLiteral("HOME"), state.path());
        // Turns "state" into XDG_STATE_HOME with the folder of that name, and likewise for the
        // other three. The program then looks for the record exactly where the child left it, and
        // touches no real settings.
        for (const char *folder : {"config", "data", "cache", "state"})
            appEnvironment.insert(QStringLiteral("XDG_%1_HOME").arg(QString::fromLatin1(folder).toUpper()), state.filePath(QLatin1String(folder)));
        appEnvironment.insert(QStringLiteral("XDG_RUNTIME_DIR"), state.path());
        // No display and no session bus are needed or used: the program runs on the offscreen
        // platform, cut off from the desktop of whoever runs the tests.
        appEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        appEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        appEnvironment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        appEnvironment.remove(QStringLiteral("DISPLAY"));
        QProcess velor;
        velor.setProcessEnvironment(appEnvironment);
        velor.setProcessChannelMode(QProcess::MergedChannels);
        velor.start(QStringLiteral(VELOR_BINARY_DIR "/bin/velor"));
        QVERIFY(velor.waitForStarted());
        QCOMPARE(TestHelpers::waitForValue([] { return sinkPercent(QStringLiteral("velor_null")); }, 50), 50);
        // The level comes back first and the record goes afterwards, so that is waited for
        // separately.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(record), TestHelpers::kSettleTimeoutMs);
        // A session that ends (SIGTERM) quits through the normal path.
        velor.terminate();
        // A program that hangs is killed and then counts as crashed, so the check below catches
        // both a hang and an abnormal end, and prints what the program wrote.
        if (!velor.waitForFinished(30000))
            velor.kill();
        QVERIFY2(velor.exitStatus() == QProcess::NormalExit, velor.readAll().constData());
    }

    void theIdleProbeSeesInput()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("SKIPPED LOUDLY: no X display (scripts/test starts Xvfb)");
        // Two moves to different places: the pointer may already be at the first, and a move to
        // where it is would be no input.
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("10"), QStringLiteral("20")});
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("30"), QStringLiteral("40")});
        const auto idle = UserIdle::seconds();
        QVERIFY(idle);
        QVERIFY2(*idle < 1.0, qPrintable(QString::number(*idle)));
    }

    // Run only as the child of withoutAServerNothingBreaks.
    void soundsWithoutAServer()
    {
        if (qEnvironmentVariableIsEmpty("VELOR_TEST_NO_SERVER_CHILD"))
            QSKIP("only as a child process");
        TestHelpers::LogCapture log;
        QVERIFY(!ChimeEngine::shared().start());
        // Failing must be reported as well as harmless: start() returns false and leaves this line
        // in the log.
        QVERIFY(log.contains(QStringLiteral("MAC-CHIME engine start failed")));
        Muter::recordingStarted();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("MAC-DUCK mute=")), TestHelpers::kSettleTimeoutMs); // the duck found no output
        Muter::recordingEnded();
        Muter::queue().barrier();
        // Nothing was lowered, so there must be nothing left to put back.
        QVERIFY(!Muter::restorePending());
        // Reached only when every check above has passed, as a failed one returns from the
        // function.
        std::printf("NO-SERVER-OK\n");
        std::fflush(stdout);
    }

    void withoutAServerNothingBreaks()
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VELOR_TEST_NO_SERVER_CHILD"), QStringLiteral("1"));
        // Replaces the test server's address from the inherited environment, so the child finds
        // nobody to connect to.
        environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent/velor-no-server"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("SoundsOnPulseAudioTest"), QStringLiteral("soundsWithoutAServer")});
        QVERIFY(child.waitForFinished(30000));
        const QByteArray output = child.readAllStandardOutput();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
        // The exit code alone is not enough, because a child that skipped its test also ends with
        // 0; only the printed word shows that it ran to the end.
        QVERIFY2(output.contains("NO-SERVER-OK"), output.constData());
    }
};

VELOR_TEST(SoundsOnPulseAudioTest)
#include "SoundsOnPulseAudioTest.moc"
