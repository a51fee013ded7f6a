// The recorder against a real PulseAudio server (scripts/test starts one with test sources): the
// device catalogue, captures on the queue and engine paths read back by sox, a recording fed
// through a pipe source, and a device that is not there.
#include "audio/AudioQueueCapture.h"
#include "audio/AudioRecorder.h"
#include "audio/UploadStream.h"
#include "audio/RecorderDefaults.h"

#include "core/Background.h"
#include "speech/EnrollmentWaveform.h"

#include "platform/audio/AudioSystem.h"
#include "platform/preferences/Preferences.h"

#include "support/PulseTestAudio.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <thread>

namespace {

QString run(const QString &program, const QStringList &arguments, int *exitCode = nullptr)
{
    return TestHelpers::toolOutput(program, arguments, 30'000, exitCode);
}

// soxi's view of a file: "<type> <rate> <channels> <bits> <samples>".
QString soxInfo(const QString &path)
{
    return QStringList{run(QStringLiteral("soxi"), {QStringLiteral("-t"), path}),
                       run(QStringLiteral("soxi"), {QStringLiteral("-r"), path}),
                       run(QStringLiteral("soxi"), {QStringLiteral("-c"), path}),
                       run(QStringLiteral("soxi"), {QStringLiteral("-b"), path})}
        .join(QLatin1Char(' '));
}

double rmsDecibels(const QString &path)
{
    QProcess sox;
    sox.start(QStringLiteral("sox"), {path, QStringLiteral("-n"), QStringLiteral("stats")});
    sox.waitForFinished(30000);
    for (const QString &line : QString::fromUtf8(sox.readAllStandardError()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("RMS lev dB")))
            return line.section(QLatin1Char(' '), -1).toDouble();
    }
    return std::nan("");
}

std::vector<std::int16_t> readSamples(const QString &path, int skip)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll().mid(skip);
    std::vector<std::int16_t> samples(std::size_t(bytes.size()) / 2);
    if (!samples.empty())
        std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    return samples;
}

} // namespace

class PulseCaptureTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Preferences> m_preferences;
    std::unique_ptr<TestHelpers::TemporaryHome> m_home;

    QString waitForRecording(AudioRecorder &recorder, std::chrono::milliseconds length)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (recorder.recordedMilliseconds().value_or(0) < length.count() && elapsed.elapsed() < 10000)
            QTest::qWait(10);
        return {};
    }

    std::optional<AudioRecording> stop(AudioRecorder &recorder)
    {
        SharedTask<AudioRecording> stopped = recorder.stop();
        QElapsedTimer elapsed;
        elapsed.start();
        while (!stopped.isDone() && elapsed.elapsed() < 5000)
            QTest::qWait(5);
        if (!stopped.result())
            return std::nullopt;
        return *stopped.result();
    }

    std::optional<AudioStartReport> start(AudioRecorder &recorder, const QString &microphone)
    {
        SharedTask<AudioStartReport> started = recorder.start(microphone);
        QElapsedTimer elapsed;
        elapsed.start();
        while (!started.isDone() && elapsed.elapsed() < 10000)
            QTest::qWait(5);
        if (!started.result())
            return std::nullopt;
        return *started.result();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("SKIPPED LOUDLY: no test PulseAudio server (PULSE_SERVER is not set; scripts/test starts one)");
        const audio::DeviceSnapshot devices = audio::AudioSystem::shared().devices();
        if (!devices.listReadable || !devices.inputWithUID(QStringLiteral("velor_sine")))
            QSKIP("SKIPPED LOUDLY: the test PulseAudio server with its velor_* sources is not reachable");
        VELOR_VERIFY_SOUND_SERVER();
    }

    void init()
    {
        m_home = std::make_unique<TestHelpers::TemporaryHome>();
        m_preferences = Preferences::inMemory();
        Preferences::setStandard(m_preferences.get());
    }

    void cleanup()
    {
        Background::waitForIdle();
        TestHelpers::processEvents();
        Preferences::setStandard(nullptr);
        m_preferences.reset();
        m_home.reset();
    }

    // The catalogue: capture sources only, with names, rates and transports read from their
    // properties; virtual sources have no transport and are never local microphones.
    void catalogue()
    {
        const audio::DeviceSnapshot devices = audio::AudioSystem::shared().devices();
        QVERIFY(!devices.inputWithUID(QStringLiteral("velor_null.monitor")));
        const audio::InputDevice *sine = devices.inputWithUID(QStringLiteral("velor_sine"));
        const audio::InputDevice *builtIn = devices.inputWithUID(QStringLiteral("velor_builtin"));
        const audio::InputDevice *usb = devices.inputWithUID(QStringLiteral("velor_usb"));
        const audio::InputDevice *headset = devices.inputWithUID(QStringLiteral("velor_bluetooth"));
        const audio::InputDevice *pipe = devices.inputWithUID(QStringLiteral("velor_pipe"));
        QVERIFY(sine && builtIn && usb && headset && pipe);
        QCOMPARE(devices.defaultInput, std::optional<std::uint32_t>(sine->id));
        QVERIFY(devices.defaultOutput);
        QVERIFY(!sine->transport);
        QVERIFY(!pipe->transport);
        QCOMPARE(builtIn->transport, std::optional<std::uint32_t>(audio::Transport::builtIn));
        QCOMPARE(usb->transport, std::optional<std::uint32_t>(audio::Transport::usb));
        QCOMPARE(headset->transport, std::optional<std::uint32_t>(audio::Transport::bluetooth));
        QCOMPARE(usb->name, QStringLiteral("USB Microphone"));
        QCOMPARE(usb->nominalSampleRate, 44100.0);
        QCOMPARE(headset->nominalSampleRate, 16000.0);
        QCOMPARE(sine->inputChannels, 1u);

        const QStringList local = AudioRecorder::localInputDeviceUIDs();
        QVERIFY(local.contains(QStringLiteral("velor_builtin")) && local.contains(QStringLiteral("velor_usb"))
                && local.contains(QStringLiteral("velor_bluetooth")));
        QVERIFY(!local.contains(QStringLiteral("velor_sine")) && !local.contains(QStringLiteral("velor_pipe")));
        const QList<MicrophoneDevice> picker = MicrophoneDevice::availableDevices();
        QCOMPARE(picker.first().id, QStringLiteral("automatic"));
        QVERIFY(picker.contains(MicrophoneDevice{QStringLiteral("velor_usb"), QStringLiteral("USB Microphone")}));
        // The default input is a virtual source: automatic records from it, nothing is remembered.
        QCOMPARE(AudioRecorder::automaticMicrophoneStatus().deviceUID, std::optional<QString>(QStringLiteral("velor_sine")));
        QVERIFY(!RecorderDefaults::lastLocalInputUID());
        QCOMPARE(AudioRecorder::processInputRunning(), std::optional<bool>(false));
    }

    // One second from the sine source (amplitude 0.5, so −9 dB RMS) through the queue path: a
    // valid 16-bit mono WAV at the source's rate, with the level the meter showed.
    void queueCaptureOfTheSine()
    {
        TestHelpers::LogCapture log;
        AudioRecorder recorder;
        const auto report = start(recorder, QStringLiteral("velor_sine"));
        QVERIFY(report);
        QCOMPARE(report->engine, AudioStartReport::Engine::audioQueue);
        QCOMPARE(report->inputRoute, QStringLiteral("selected"));
        QCOMPARE(report->microphoneUID, std::optional<QString>(QStringLiteral("velor_sine")));
        QVERIFY(log.tagged(QStringLiteral("MAC-START captured=")).first().endsWith(QStringLiteral("engine=audio-queue")));
        QVERIFY(!log.tagged(QStringLiteral("MAC-START captured=")).first().startsWith(QStringLiteral("MAC-START captured=-1ms")));
        QCOMPARE(AudioRecorder::processInputRunning(), std::optional<bool>(true));
        waitForRecording(recorder, std::chrono::milliseconds(1000));
        const double published = recorder.audioLevel();
        const int bands = int(recorder.audioBands().size());
        const auto recording = stop(recorder);
        QVERIFY(recording);
        QVERIFY(!recording->interruption);
        const QString path = recording->url.toLocalFile();
        QCOMPARE(soxInfo(path), QStringLiteral("wav 48000 1 16"));
        QVERIFY2(std::abs(recording->durationMs - 1000) < 250, qPrintable(QString::number(recording->durationMs)));
        const double soxSeconds = run(QStringLiteral("soxi"), {QStringLiteral("-D"), path}).toDouble();
        QVERIFY(std::abs(soxSeconds * 1000 - double(recording->durationMs)) < 2);
        QVERIFY2(std::abs(rmsDecibels(path) - -9.03) < 0.3, qPrintable(QString::number(rmsDecibels(path))));
        QVERIFY2(std::abs(published - (56 - 9.03) / 56) < 0.02, qPrintable(QString::number(published)));
        QCOMPARE(bands, 13);

        // The upload has a part for the recording: its streamed or whole-file Opus.
        const AudioUploadPart part = TestHelpers::runTask(UploadStream::audioPart(path));
        QCOMPARE(part.filename, QStringLiteral("clip.opus"));
        QCOMPARE(log.tagged(QStringLiteral("MAC-UPLOAD audio ")).size(), 1);
        QFile::remove(path);
    }

    // The engine path (the queue switched off) records at the device's rate and keeps its engine
    // warm for the next round.
    void engineCaptureAndReuse()
    {
        m_preferences->setValue(RecorderDefaults::kSkipAudioQueue, true);
        TestHelpers::LogCapture log;
        AudioRecorder recorder;
        const auto report = start(recorder, QStringLiteral("velor_usb"));
        QVERIFY(report);
        QCOMPARE(report->engine, AudioStartReport::Engine::fresh);
        waitForRecording(recorder, std::chrono::milliseconds(500));
        const auto recording = stop(recorder);
        QVERIFY(recording);
        QCOMPARE(soxInfo(recording->url.toLocalFile()), QStringLiteral("wav 44100 1 16"));
        QVERIFY(std::abs(rmsDecibels(recording->url.toLocalFile()) - -9.03) < 0.3);
        QVERIFY(recorder.hasKeptEngine());
        // Between rounds the warm engine holds no stream.
        QTRY_COMPARE(AudioRecorder::processInputRunning(), std::optional<bool>(false));
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("MAC-REC kept engine ready")), 5000);

        const auto again = start(recorder, QStringLiteral("velor_usb"));
        QVERIFY(again);
        QCOMPARE(again->engine, AudioStartReport::Engine::kept);
        waitForRecording(recorder, std::chrono::milliseconds(300));
        const auto second = stop(recorder);
        QVERIFY(second);
        QVERIFY(readSamples(second->url.toLocalFile(), 44).size() > 10000);
        recorder.dropKeptEngine(nullptr, QStringLiteral("voice-dialog"));
        QFile::remove(recording->url.toLocalFile());
        QFile::remove(second->url.toLocalFile());
    }

    // A recording made by espeak-ng goes through the pipe source and comes back whole, sample
    // for sample (16-bit in, 16-bit out).
    void pipeSourceRoundTrip()
    {
        const QString pipePath = qEnvironmentVariable("VELOR_TEST_PULSE_PIPE");
        if (pipePath.isEmpty())
            QSKIP("SKIPPED LOUDLY: VELOR_TEST_PULSE_PIPE is not set (scripts/test sets it)");
        if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty())
            QSKIP("SKIPPED LOUDLY: espeak-ng or sox is missing");
        QTemporaryDir work;
        const QString spoken = work.filePath(QStringLiteral("spoken.wav"));
        const QString raw = work.filePath(QStringLiteral("spoken.raw"));
        int status = 0;
        run(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), spoken, QStringLiteral("Velor turns speech into text.")}, &status);
        QCOMPARE(status, 0);
        run(QStringLiteral("sox"), {spoken, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"),
                                    QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"), QStringLiteral("signed-integer"),
                                    QStringLiteral("-t"), QStringLiteral("raw"), raw},
            &status);
        QCOMPARE(status, 0);
        const std::vector<std::int16_t> speech = readSamples(raw, 0);
        QVERIFY(speech.size() > 8000);

        // The pipe is fed in real time, as a microphone would deliver, in 20 ms pieces: silence
        // until the recorder runs, then 0.4 s of silence, the speech, 0.4 s of silence. (Fed from
        // the start, the speech could pass before a slow start of the recorder.)
        std::vector<std::int16_t> feed(6400, 0);
        feed.insert(feed.end(), speech.begin(), speech.end());
        feed.insert(feed.end(), 6400, 0);
        const qint64 feedMs = qint64(feed.size()) / 16;
        PulseTestAudio::PipeFeeder feeder(pipePath);
        AudioRecorder recorder;
        const auto report = start(recorder, QStringLiteral("velor_pipe"));
        // Everything fed from here on is in the recording once it is this long (a second more for
        // what was still on its way when the recorder's length was read).
        const qint64 recordedAtStart = recorder.recordedMilliseconds().value_or(0);
        feeder.speak(feed);
        QElapsedTimer elapsed;
        elapsed.start();
        while (recorder.recordedMilliseconds().value_or(0) < recordedAtStart + feedMs + 1000 && elapsed.elapsed() < 60000)
            QTest::qWait(10);
        const auto recording = stop(recorder);
        QVERIFY(report);
        QVERIFY(recording);
        QCOMPARE(soxInfo(recording->url.toLocalFile()), QStringLiteral("wav 16000 1 16"));
        const std::vector<std::int16_t> recorded = readSamples(recording->url.toLocalFile(), 44);

        // Find the speech in the recording; it must be there whole, at the same length.
        auto at = std::search(recorded.begin(), recorded.end(), speech.begin(), speech.begin() + 4000);
        QVERIFY2(at != recorded.end(), "the start of the speech is not in the recording");
        const std::size_t offset = std::size_t(at - recorded.begin());
        QVERIFY(recorded.size() >= offset + speech.size());
        double dot = 0, energyA = 0, energyB = 0;
        for (std::size_t i = 0; i < speech.size(); ++i) {
            const double a = speech[i];
            const double b = recorded[offset + i];
            dot += a * b;
            energyA += a * a;
            energyB += b * b;
        }
        const double correlation = dot / std::sqrt(energyA * energyB);
        QVERIFY2(correlation > 0.99, qPrintable(QString::number(correlation)));

        // The upload stream saw exactly the samples the file holds (16 kHz in, 16 kHz out).
        std::shared_ptr<UploadStream> stream = UploadStream::take(recording->url.toLocalFile());
        QVERIFY(stream);
        const std::optional<UploadStream::Output> streamed = stream->finish();
        QVERIFY(streamed);
        QFile file(recording->url.toLocalFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(streamed->pcm16 == file.readAll().mid(44));
        QFile::remove(recording->url.toLocalFile());
    }

    // A source that is not there: the queue reads back no device.
    void unknownSource()
    {
        const QString path = m_home->path() + QStringLiteral("/tmp/velor-unknown.wav");
        try {
            AudioQueueCapture capture(path, 1, QStringLiteral("velor_no_such_source"), {}, {}, 48000);
            QFAIL("a queue was made for a source that does not exist");
        } catch (const AudioQueueFailure &failure) {
            QCOMPARE(failure.operation(), QStringLiteral("device-mismatch"));
            QCOMPARE(failure.status(), -50);
        }
        QFile::remove(path);
    }

    // The file recorder of the last-resort path: 16 kHz mono from the default input, metered.
    void fileRecorder()
    {
        const QString path = m_home->path() + QStringLiteral("/tmp/velor-legacy.wav");
        QString error;
        auto recorder = audio::AudioSystem::shared().createFileRecorder(path, 16000, &error);
        QVERIFY2(recorder, qPrintable(error));
        recorder->setMeteringEnabled(true);
        QVERIFY(recorder->prepareToRecord());
        QVERIFY(recorder->record());
        QTest::qWait(500);
        recorder->updateMeters();
        QVERIFY2(std::abs(recorder->averagePower(0) - -9.03f) < 0.5f, qPrintable(QString::number(recorder->averagePower(0))));
        QVERIFY(recorder->isRecording());
        recorder->stop();
        QVERIFY(!recorder->isRecording());
        QCOMPARE(soxInfo(path), QStringLiteral("wav 16000 1 16"));
        QVERIFY(std::abs(rmsDecibels(path) - -9.03) < 0.3);
        QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
        QFile::remove(path);
    }

    // The voice-print reading from the pipe source: the recorder stops by itself after exactly
    // 15.25 s of frames, with the file complete by then, and while it records its meter reads the
    // level the enrollment bars draw: -60 dB (and less) 2 points, -30 dB 15, 0 dB 28.
    void fileRecorderForADuration()
    {
        const QString unavailable = PulseTestAudio::unavailableReason({});
        if (!unavailable.isEmpty())
            QSKIP(qPrintable(unavailable));
        PulseTestAudio::PipeFeeder feeder(qEnvironmentVariable("VELOR_TEST_PULSE_PIPE"));
        const QString path = m_home->path() + QStringLiteral("/tmp/velor-reading.wav");
        QString error;
        auto recorder = audio::AudioSystem::shared().createFileRecorder(path, 16000, &error);
        QVERIFY2(recorder, qPrintable(error));
        recorder->setMeteringEnabled(true);
        {
            // The file recorder takes the default input; for this recording, the pipe source.
            const QByteArray previous = qgetenv("PULSE_SOURCE");
            qputenv("PULSE_SOURCE", "velor_pipe");
            const auto restore = qScopeGuard([&] {
                if (previous.isEmpty())
                    qunsetenv("PULSE_SOURCE");
                else
                    qputenv("PULSE_SOURCE", previous);
            });
            QVERIFY(recorder->recordForDuration(15.25));
        }
        QVERIFY(recorder->isRecording());
        // Steady levels of 3 s each (a constant signal's RMS is its value): -30 dB, -60.2 dB, 0 dB.
        std::vector<std::int16_t> levels;
        for (const std::int16_t value : {std::int16_t(1036), std::int16_t(32), std::int16_t(32767)})
            levels.insert(levels.end(), 3 * 16000, value);
        feeder.speak(levels);
        const auto bar = [&] {
            recorder->updateMeters();
            return EnrollmentWaveform::barHeight(EnrollmentWaveform::level(recorder->averagePower(0)));
        };
        for (const double expected : {15.0, 2.0, 28.0}) {
            double last = 0;
            const bool reached = QTest::qWaitFor([&] { return std::abs((last = bar()) - expected) < 0.01; }, 20000);
            QVERIFY2(reached, qPrintable(QStringLiteral("bar %1, expected %2").arg(last).arg(expected)));
        }
        QVERIFY(QTest::qWaitFor([&] { return !recorder->isRecording(); }, 90000));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QCOMPARE(bytes.size(), 44 + 244'000 * 2);
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 40), 244'000u * 2); // the header is final
        QCOMPARE(soxInfo(path), QStringLiteral("wav 16000 1 16"));
        // The pipe's samples, unchanged: the last level fed is in the file.
        QVERIFY(bytes.contains(QByteArray::fromHex("ff7fff7fff7fff7f")));
        recorder->stop();
        QCOMPARE(QFileInfo(path).size(), qint64(44 + 244'000 * 2));
        QFile::remove(path);
    }
};

VELOR_TEST(PulseCaptureTest)
#include "PulseCaptureTest.moc"
