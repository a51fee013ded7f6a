// Dictation rounds with the real recorder and the real chimes on the test PulseAudio server
// (scripts/peers.sh), sent to the loopback fake backend: the start chime sounds on the default
// sink and the recording made after it holds none of it; speech fed to a pipe source reaches the
// backend as an Ogg Opus part that opusdec decodes back to the speech, at its recorded length.

#include "SessionFixture.h"

#include "audio/HistoryRecording.h"
#include "session/SessionAudioRecorder.h"
#include "shortcuts/SystemAudioMuter.h"

#include "platform/audio/AudioSystem.h"

#include "support/PulseTestAudio.h"
#include "support/TestRegistry.h"
#include "support/WavReader.h"

#include <QFile>
#include <QStandardPaths>
#include <QtTest>

#include <cmath>
#include <csignal>

using namespace PulseTestAudio;
using Phase = VoiceSessionState::Phase;

namespace {

// The history that keeps a copy of each stashed recording, as the round handed it over.
class KeepingHistory final : public LocalHistoryStoring {
public:
    explicit KeepingHistory(QString folder) : m_folder(std::move(folder)) {}
    QStringList kept;

    QCoro::Task<QList<qint64>> entryCreationTimesMs() override { co_return QList<qint64>(); }
    void setRetention(HistoryRetentionPeriod) override {}
    void appendLog(const Round &) override {}
    QCoro::Task<std::optional<QString>> stashRecording(QString path) override
    {
        const QString copy = m_folder + QStringLiteral("/kept-%1.wav").arg(kept.size() + 1);
        if (!QFile::copy(path, copy))
            co_return std::nullopt;
        kept << copy;
        co_return QFileInfo(copy).fileName();
    }

private:
    QString m_folder;
};

} // namespace

class SessionOnPulseAudioTest : public QObject {
    Q_OBJECT

    // Plays 300 ms of a 1 kHz tone at half scale on the default sink; true once pacat finished.
    static bool playTone()
    {
        std::vector<std::int16_t> samples(4800);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = std::int16_t(16384 * std::sin(2 * M_PI * 1000 * double(i) / 16000));
        QProcess pacat;
        pacat.start(QStringLiteral("pacat"), {QStringLiteral("--playback"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                                              QStringLiteral("--rate=16000"), QStringLiteral("--channels=1")});
        if (!pacat.waitForStarted(10000))
            return false;
        pacat.write(reinterpret_cast<const char *>(samples.data()), qint64(samples.size() * 2));
        pacat.closeWriteChannel();
        return pacat.waitForFinished(30000) && pacat.exitCode() == 0;
    }

    // The controller over the real recorder and the real interaction sounds, on real time.
    struct Rig {
        Rig()
        {
            Preferences::setStandard(preferences.get());
            SessionEvents::setShared(&events);
            RemoteConfig::resetCacheForTesting();
            SystemAudioMuter::resetForTesting();
            preferences->setValue(QStringLiteral("velor.mac.dataConsentAccepted"), true);
            preferences->setValue(SettingsKeys::kMuteWhileDictatingKey, false);
            backend.respond(QStringLiteral("POST"), QStringLiteral("/dictate"), {{"json", {{"text", "好的"}}}});
            const QUrl base = backend.baseUrl();
            client = std::make_shared<BackendClient>([base] { return base; }, [] { return QStringLiteral("test-token"); },
                                                        SharedURLSession::shared());
            InteractionSoundOutput::Configuration configuration = InteractionSoundOutput::defaultConfiguration();
            configuration.observesDevices = false;
            configuration.presence.reset();
            sounds = InteractionSoundOutput::create(configuration);
        }
        ~Rig()
        {
            if (controller) {
                controller->cancel();
                waitFor([this] { return controller->state().phase == Phase::idle; }, 10000);
            }
            controller.reset();
            sounds->queue().sync([this] { sounds->terminate(); });
            Background::waitForIdle(10000);
            TestHelpers::processEvents();
            SystemAudioMuter::queue().barrier();
            SystemAudioMuter::resetForTesting();
            RemoteConfig::resetCacheForTesting();
            SessionEvents::setShared(nullptr);
            Preferences::setStandard(nullptr);
        }

        VoiceSessionController &make(const QString &microphone, bool sounds_)
        {
            preferences->setValue(QStringLiteral("velor.mac.preferredMicrophoneID"), microphone);
            preferences->setValue(SettingsKeys::kInteractionSoundsKey, sounds_);
            VoiceSessionServices services;
            services.hud = &hud;
            recorder = std::make_shared<SessionAudioRecorder>();
            services.recorder = recorder;
            services.textOutput = text;
            services.backend = client;
            services.soundOutput = sounds;
            services.history = &history;
            services.contextData = &contextData;
            services.stats = &stats;
            services.speech = &speech;
            services.preferences = preferences.get();
            services.frontmostApplication = [] { return std::optional<RunningApplication>(); };
            services.networkPath = &networkPath;
            services.copyText = [](const QString &) {};
            controller = std::make_unique<VoiceSessionController>(std::move(services));
            return *controller;
        }

        // Runs events until `condition` holds or `timeoutMs` of real time pass.
        bool waitFor(const std::function<bool()> &condition, int timeoutMs = 30000)
        {
            return QTest::qWaitFor(condition, timeoutMs);
        }

        bool audioStarted() const { return logs.contains(QStringLiteral("audioStarted=")); }

        TestHelpers::TemporaryHome home;
        TestHelpers::LogCapture logs;
        std::unique_ptr<Preferences> preferences = Preferences::inMemory();
        FakeSessionEvents events;
        QStringList log;
        RecordingHUDController hud{log};
        std::shared_ptr<FakeTextOutputController> text = std::make_shared<FakeTextOutputController>();
        std::shared_ptr<InteractionSoundOutput> sounds;
        KeepingHistory history{home.path()};
        ScriptedContextData contextData;
        NetworkPathStatus networkPath; // nothing reported: satisfied
        FixedStats stats;
        ScriptedSpeech speech;
        FakeBackend backend;
        std::shared_ptr<BackendClient> client;
        std::shared_ptr<SessionAudioRecorder> recorder;
        std::unique_ptr<VoiceSessionController> controller;
    };

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString reason = PulseTestAudio::unavailableReason({QStringLiteral("espeak-ng"), QStringLiteral("sox"), QStringLiteral("pactl"), QStringLiteral("parec"), QStringLiteral("pacat"), QStringLiteral("opusdec")}); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        VELOR_VERIFY_SOUND_SERVER();
        // A pipe whose reader went away must fail the feeder's write, not end the process.
        std::signal(SIGPIPE, SIG_IGN);
    }

    // The microphone is the default sink's own monitor: everything the machine plays reaches it.
    // The start chime sounds there, and the recording, which the listen gate starts only after the
    // chime, holds none of it.
    void startChimeIsHeardButNotRecorded()
    {
        PulseModule microphone({QStringLiteral("module-remap-source"), QStringLiteral("source_name=velor_session_mic"),
                                QStringLiteral("master=velor_null.monitor"), QStringLiteral("channels=1")});
        QVERIFY(microphone.loaded());
        QVERIFY(QTest::qWaitFor(
            [] { return bool(audio::AudioSystem::shared().devices().inputWithUID(QStringLiteral("velor_session_mic"))); }, 10000));
        Rig rig;
        auto &session = rig.make(QStringLiteral("velor_session_mic"), true);
        SourceRecording monitor(QStringLiteral("velor_null.monitor"));
        QVERIFY(monitor.waitFor(0.3));
        const std::size_t before = monitor.take().size();

        session.handle(ShortcutAction::dictate);
        QVERIFY2(rig.waitFor([&] { return rig.audioStarted(); }), qPrintable(rig.logs.messages().join(QLatin1Char('\n'))));
        QVERIFY(rig.logs.contains(QStringLiteral("chimeIssued=")));
        // A second of recording after the chime.
        QVERIFY(rig.waitFor([&] { return rig.recorder->recordedMilliseconds().value_or(0) >= 1000; }));
        const std::vector<std::int16_t> heard = monitor.take();
        // Then a tone played on the sink: the microphone does hear what the sink plays.
        QVERIFY(playTone());
        const qint64 toneAt = *rig.recorder->recordedMilliseconds();
        QVERIFY(rig.waitFor([&] { return rig.recorder->recordedMilliseconds().value_or(0) >= toneAt + 400; }));
        session.handle(ShortcutAction::dictate);
        QVERIFY(rig.waitFor([&] { return rig.text->delivered.size() == 1 && session.state().phase == Phase::idle; }));
        QCOMPARE(rig.text->delivered, QStringList{QStringLiteral("好的")});

        const double chime = loudestRMS({heard.begin() + long(before), heard.end()});
        QVERIFY2(chime > 300, qPrintable(QStringLiteral("start chime on the monitor: RMS %1").arg(chime)));
        QCOMPARE(rig.history.kept.size(), 1);
        const std::optional<WavContents> wav = readWav(rig.history.kept.constFirst());
        QVERIFY(wav);
        QCOMPARE(wav->channels, std::uint16_t(1));
        QVERIFY2(wav->samples.size() >= std::size_t(wav->sampleRate) * 8 / 10,
                 qPrintable(QStringLiteral("%1 samples at %2 Hz").arg(wav->samples.size()).arg(wav->sampleRate)));
        // Before the tone (which came a second in): silence; the tone itself is there.
        int peak = 0;
        for (std::size_t i = 0; i < std::min(wav->samples.size(), std::size_t(wav->sampleRate) * 6 / 10); ++i)
            peak = std::max(peak, std::abs(int(wav->samples[i])));
        int tone = 0;
        for (const std::int16_t sample : wav->samples)
            tone = std::max(tone, std::abs(int(sample)));
        qInfo("start chime RMS %.0f on the monitor; kept recording %zu samples at %u Hz, peak %d before the tone, %d in all",
              chime, wav->samples.size(), wav->sampleRate, peak, tone);
        QVERIFY2(peak < 100, qPrintable(QStringLiteral("the kept recording holds the chime: peak %1").arg(peak)));
        QVERIFY2(tone > 3000, qPrintable(QStringLiteral("the tone played on the sink is not in the recording: peak %1").arg(tone)));
    }

    // Speech fed to the pipe source goes up as the request's audio part; opusdec decodes it to the
    // recorded length, with the speech in it.
    void pipeDictationReachesTheBackendAsOpus()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const std::vector<std::int16_t> speech = spoken(work.path(), QStringLiteral("Velor turns speech into text."));
        QVERIFY(speech.size() > 16000);
        PipeFeeder feeder(qEnvironmentVariable("VELOR_TEST_PULSE_PIPE"));
        Rig rig;
        auto &session = rig.make(QStringLiteral("velor_pipe"), false);

        session.handle(ShortcutAction::dictate);
        QVERIFY2(rig.waitFor([&] { return rig.audioStarted(); }), qPrintable(rig.logs.messages().join(QLatin1Char('\n'))));
        feeder.speak(speech);
        QVERIFY(rig.waitFor([&] { return feeder.done(); }));
        // The last of it through the server and the recorder.
        QTest::qWait(400);
        session.handle(ShortcutAction::dictate);
        QVERIFY(rig.waitFor([&] { return rig.text->delivered.size() == 1 && session.state().phase == Phase::idle; }));

        QList<FakeBackend::Request> dictations;
        for (const FakeBackend::Request &request : rig.backend.requests())
            if (request.path == QLatin1String("/dictate"))
                dictations << request;
        QCOMPARE(dictations.size(), 1);
        const auto audio = dictations[0].part(QStringLiteral("audio"));
        QVERIFY(audio);
        const auto duration = dictations[0].part(QStringLiteral("duration_ms"));
        QVERIFY(duration);
        const qint64 durationMs = duration->content.toLongLong();
        QVERIFY2(durationMs >= qint64(speech.size()) / 16, qPrintable(QString::number(durationMs)));

        // The part is the bare Opus packet stream; the history's export wraps it in Ogg for opusdec.
        QCOMPARE(audio->contentType, std::optional<QString>(QStringLiteral("audio/opus")));
        const QString uploaded = work.filePath(QStringLiteral("uploaded.ogg"));
        const QString decodedPath = work.filePath(QStringLiteral("decoded.wav"));
        {
            QFile file(uploaded);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(HistoryRecording::oggOpusData(audio->content));
        }
        int status = -1;
        run(QStringLiteral("opusdec"), {QStringLiteral("--quiet"), QStringLiteral("--rate"), QStringLiteral("16000"), uploaded, decodedPath}, &status);
        QCOMPARE(status, 0);
        const std::optional<WavContents> decoded = readWav(decodedPath);
        QVERIFY(decoded);
        QCOMPARE(decoded->sampleRate, std::uint32_t(16000));
        QCOMPARE(decoded->channels, std::uint16_t(1));
        const qint64 decodedMs = qint64(decoded->samples.size()) / 16;
        QVERIFY2(std::abs(decodedMs - durationMs) <= 100,
                 qPrintable(QStringLiteral("decoded %1 ms, recorded %2 ms").arg(decodedMs).arg(durationMs)));
        const double level = loudestRMS(decoded->samples);
        QVERIFY2(level > 0.3 * loudestRMS(speech), qPrintable(QStringLiteral("speech RMS %1 of %2").arg(level).arg(loudestRMS(speech))));
    }
};

VELOR_TEST(SessionOnPulseAudioTest)

#include "SessionOnPulseAudioTest.moc"
