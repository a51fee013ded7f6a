#include "dialog/VoiceDialogEngine.h"

#include "audio/OpusStreamEncoder.h"
#include "core/Background.h"
#include "fakes/FakeAudioSystem.h"
#include "fakes/FakeDuplexEngine.h"
#include "platform/preferences/Preferences.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QtTest>

#include <atomic>
#include <cmath>

using TestHelpers::runTask;

namespace {

// 16 kHz mono input: every 960-frame buffer passes the converter unchanged and makes exactly one
// Opus packet, so counts of buffers and packets line up.
constexpr std::uint32_t kFrames = 960;
constexpr float kLoud = 0.5f;   // RMS 16384 in 16-bit units: voiced
constexpr float kQuiet = 0.01f; // RMS 328: below the barge-in threshold

QByteArray speechPacket()
{
    auto encoder = OpusStreamEncoder::create();
    std::vector<std::int16_t> tone(960);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = std::int16_t(8000 * std::sin(2 * M_PI * 440 * double(i) / 16000));
    return encoder->encodePacket(tone.data()).value();
}

// One engine on the scripted duplex engine, with every callback counted.
struct Harness {
    std::unique_ptr<Preferences> preferences = Preferences::inMemory();
    FakeAudioSystem system;
    FakeDuplexEngine *fake = nullptr;
    std::unique_ptr<VoiceDialogEngine> engine;
    std::atomic<int> packets{0};
    std::atomic<int> bargeIns{0};
    std::atomic<int> captureReady{0};
    std::atomic<int> systemStops{0};
    QList<float> levels;
    std::mutex levelLock;

    explicit Harness(FakeDuplexEngine::Script script = {})
    {
        Preferences::setStandard(preferences.get());
        audio::DeviceSnapshot devices;
        devices.listReadable = true;
        devices.inputs = {FakeDevices::input(1, QStringLiteral("mic.builtin"), QStringLiteral("Built-in Microphone"),
                                             audio::Transport::builtIn),
                          FakeDevices::input(2, QStringLiteral("mic.usb"), QStringLiteral("USB Microphone"),
                                             audio::Transport::usb)};
        devices.defaultInput = 1;
        system.setDevices(devices);
        if (script.devices.isEmpty())
            script.devices = {QStringLiteral("mic.builtin"), QStringLiteral("mic.usb")};
        auto owned = std::make_unique<FakeDuplexEngine>(script);
        fake = owned.get();
        engine = VoiceDialogEngine::create(std::move(owned));
        engine->onUplinkPacket = [this](const QByteArray &) { ++packets; };
        engine->onBargeIn = [this] { ++bargeIns; };
        engine->onCaptureReady = [this] { ++captureReady; };
        engine->onEngineStoppedBySystem = [this] { ++systemStops; };
        engine->onLevel = [this](float level) {
            std::lock_guard locker(levelLock);
            levels << level;
        };
    }

    ~Harness()
    {
        if (engine)
            engine->stop();
        engine.reset();
        Background::waitForIdle(10000);
        TestHelpers::processEvents();
        Preferences::setStandard(nullptr);
    }

    void start() { runTask(engine->start()); }
    bool input(float value, std::uint32_t channels = 1) { return fake->deliverInputValue(value, kFrames, channels); }
    int levelCount()
    {
        std::lock_guard locker(levelLock);
        return int(levels.size());
    }
};

} // namespace

class VoiceDialogEngineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startOnAnActiveOrStartingEngineReturnsAtOnce()
    {
        Harness harness;
        auto first = harness.engine->start();
        QVERIFY(harness.engine->isStarting());
        auto second = harness.engine->start();
        QVERIFY(second.isReady()); // nothing to wait for: the first start goes on
        runTask(std::move(first));
        runTask(std::move(second));
        QVERIFY(harness.engine->isActive());
        runTask(harness.engine->start());
        QCOMPARE(harness.fake->starts(), 1);
    }

    void stopDuringStartStopsOnceStarted()
    {
        Harness harness;
        TestHelpers::LogCapture log;
        auto starting = harness.engine->start();
        harness.engine->stop(); // only noted while starting
        runTask(std::move(starting)); // does not throw
        QCOMPARE(harness.fake->starts(), 1);
        QVERIFY(!harness.engine->isActive());
        QVERIFY(!harness.engine->isStarting());
        QVERIFY(!harness.fake->isRunning());
        QVERIFY(!harness.fake->hasInputTap());
        QVERIFY(log.contains(QStringLiteral("engine.start: hung up while starting → stop now")));
    }

    void stopBeforeStartDoesNothing()
    {
        Harness harness;
        harness.engine->stop();
        QVERIFY(!harness.engine->isActive());
        QCOMPARE(harness.fake->starts(), 0);
        runTask(harness.engine->start());
        QVERIFY(harness.engine->isActive());
    }

    void microphoneChoice_data()
    {
        QTest::addColumn<QString>("preferred");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("logged");
        QTest::newRow("not connected") << "mic.gone" << "" << "system-default";
        QTest::newRow("automatic") << "automatic" << "" << "system-default";
        QTest::newRow("connected") << "mic.usb" << "mic.usb" << "user-preferred";
    }

    void microphoneChoice()
    {
        QFETCH(QString, preferred);
        QFETCH(QString, device);
        QFETCH(QString, logged);
        Harness harness;
        harness.preferences->setValue(VoiceDialogEngine::kPreferredMicrophoneKey, preferred);
        TestHelpers::LogCapture log;
        harness.start();
        QVERIFY(harness.engine->isActive());
        QCOMPARE(harness.fake->device(), device);
        QVERIFY(log.contains(QStringLiteral("engine.start: 输入选择=") + logged)); // l10n-ignore
    }

    void duplexMode_data()
    {
        QTest::addColumn<std::uint32_t>("channels");
        QTest::addColumn<bool>("skip");
        QTest::addColumn<bool>("forceHalf");
        QTest::addColumn<bool>("vpFails");
        QTest::addColumn<bool>("aec");
        QTest::addColumn<bool>("vpOnInput");
        QTest::addColumn<QString>("logged"); // empty: no mode line beyond the summary
        QTest::newRow("mono") << 1u << false << false << false << true << true << "";
        QTest::newRow("stereo") << 2u << false << false << false << true << true << "";
        QTest::newRow("three channels") << 3u << false << false << false << false << false
                                        << "engine.start: 3ch 多通道输入,跳过 VP 走半双工"; // l10n-ignore
        QTest::newRow("skip") << 1u << true << false << false << false << false
                              << "engine.start: VelorVoiceSkipVP=YES → 完全跳过 VP(半双工,诊断用)"; // l10n-ignore
        QTest::newRow("enable fails") << 1u << false << false << true << false << false
                                      << "engine.start: VP enable 失败(refused)→ 半双工"; // l10n-ignore
        QTest::newRow("force half duplex") << 1u << false << true << false << false << true
                                           << "engine.start: ForceHalfDuplex=YES → 降级半双工(打断改点按)"; // l10n-ignore
        QTest::newRow("force half duplex, no voice processing") << 1u << true << true << false << false << false
                                                                << "engine.start: VelorVoiceSkipVP=YES → 完全跳过 VP(半双工,诊断用)"; // l10n-ignore
    }

    void duplexMode()
    {
        QFETCH(std::uint32_t, channels);
        QFETCH(bool, skip);
        QFETCH(bool, forceHalf);
        QFETCH(bool, vpFails);
        QFETCH(bool, aec);
        QFETCH(bool, vpOnInput);
        QFETCH(QString, logged);
        FakeDuplexEngine::Script script;
        script.input = audio::StreamFormat{48000, channels};
        if (vpFails)
            script.voiceProcessingFailure = QStringLiteral("refused");
        Harness harness(script);
        if (skip)
            harness.preferences->setValue(VoiceDialogEngine::kSkipVoiceProcessingKey, true);
        if (forceHalf)
            harness.preferences->setValue(VoiceDialogEngine::kForceHalfDuplexKey, true);
        TestHelpers::LogCapture log;
        harness.start();
        QCOMPARE(harness.engine->aecEnabled(), aec);
        QCOMPARE(harness.fake->voiceProcessing(), vpOnInput);
        QCOMPARE(harness.fake->tapFormat().channels, channels);
        if (!logged.isEmpty())
            QVERIFY2(log.contains(logged), qPrintable(log.messages().join(QLatin1Char('\n'))));
        QCOMPARE(log.contains(QStringLiteral("ForceHalfDuplex=YES")), forceHalf && !skip);
        QVERIFY(log.contains(QStringLiteral("engine.start: aec=%1, hwFormat sr=48000.000000 ch=%2")
                                 .arg(aec ? QStringLiteral("true") : QStringLiteral("false"))
                                 .arg(channels)));
    }

    void mutedStillReportsCaptureReadyAndPlayback()
    {
        FakeDuplexEngine::Script script;
        script.input = audio::StreamFormat{16000, 1};
        Harness harness(script);
        harness.start();
        harness.engine->setMuted(true);
        harness.engine->setSpeaking(true);
        for (int i = 0; i < 8; ++i)
            QVERIFY(harness.input(kLoud));
        QCOMPARE(harness.captureReady.load(), 1);
        QCOMPARE(harness.packets.load(), 0);
        QCOMPARE(harness.bargeIns.load(), 0);
        QCOMPARE(harness.levelCount(), 0);
        QVERIFY(harness.fake->deliverPlayer(std::vector<float>(1024, 0.25f)));
        QCOMPARE(harness.levelCount(), 1);
    }

    void halfDuplexDropsTheSpeakingTail()
    {
        FakeDuplexEngine::Script script;
        script.input = audio::StreamFormat{16000, 1};
        Harness harness(script);
        harness.preferences->setValue(VoiceDialogEngine::kSkipVoiceProcessingKey, true);
        harness.start();
        QVERIFY(!harness.engine->aecEnabled());
        harness.engine->playDownlink(speechPacket());
        harness.engine->playDownlink(speechPacket());
        QCOMPARE(harness.engine->pendingPlaybackBuffers(), 2);
        harness.engine->setSpeaking(false); // the session left speaking; the tail still plays
        for (int i = 0; i < 5; ++i)
            harness.input(kLoud);
        QCOMPARE(harness.packets.load(), 0);
        QVERIFY(harness.fake->playNext());
        harness.input(kLoud);
        QCOMPARE(harness.packets.load(), 0);
        QVERIFY(harness.fake->playNext());
        harness.input(kLoud);
        QCOMPARE(harness.packets.load(), 1); // only what came after the tail
    }

    void fullDuplexGraceAndDetectorResetPerStretch()
    {
        FakeDuplexEngine::Script script;
        script.input = audio::StreamFormat{16000, 1};
        Harness harness(script);
        harness.start();
        QVERIFY(harness.engine->aecEnabled());
        harness.engine->setSpeaking(true);
        for (int i = 0; i < 4; ++i)
            harness.input(kLoud); // grace: never fed
        for (int i = 0; i < 3; ++i)
            harness.input(kLoud); // run 3
        QCOMPARE(harness.bargeIns.load(), 0);
        harness.engine->setSpeaking(false);
        harness.input(kQuiet); // the stretch ends
        harness.engine->setSpeaking(true);
        for (int i = 0; i < 5; ++i)
            harness.input(kLoud); // grace again, then a run of 1: no carry-over
        QCOMPARE(harness.bargeIns.load(), 0);
        for (int i = 0; i < 3; ++i)
            harness.input(kLoud);
        QCOMPARE(harness.bargeIns.load(), 1);
        QCOMPARE(harness.packets.load(), 4 + 3 + 1 + 5 + 3); // every buffer went up
    }

    void levelSourceFollowsAudibility()
    {
        FakeDuplexEngine::Script script;
        script.input = audio::StreamFormat{16000, 1};
        Harness harness(script);
        harness.start();
        harness.input(kLoud);
        QVERIFY(harness.fake->deliverPlayer(std::vector<float>(1024, 0.1f)));
        QCOMPARE(harness.levelCount(), 1); // the microphone's, not the player's
        QCOMPARE(harness.levels.last(), 1.0f); // √(16384 ÷ 5000) clamped
        harness.engine->playDownlink(speechPacket());
        harness.input(kLoud);
        QCOMPARE(harness.levelCount(), 1); // the microphone is silent while the assistant is audible
        harness.fake->deliverPlayer(std::vector<float>(1024, 0.01f));
        QCOMPARE(harness.levelCount(), 2);
        QCOMPARE(harness.levels.last(), float(std::sqrt(0.01 * 32768 / 5000.0)));
    }

    void mixdownByPeak()
    {
        const std::vector<float> stereo = {0.5f, -0.7f, 1.3f, 0.2f, -0.3f, 0.3f, 0.0f, -1.5f};
        std::vector<float> mono(4);
        QVERIFY(VoiceDialogEngine::mixdown(PCMBufferView{stereo.data(), 2, 4, 48000}, mono.data()));
        QCOMPARE(mono, (std::vector<float>{-0.7f, 1.0f, -0.3f, -1.0f})); // ties: the lowest channel
        QVERIFY(!VoiceDialogEngine::mixdown(PCMBufferView{nullptr, 2, 4, 48000}, mono.data()));
        QVERIFY(!VoiceDialogEngine::mixdown(PCMBufferView{stereo.data(), 2, 0, 48000}, mono.data()));
    }

    void stereoInputGoesUpMixedDown()
    {
        FakeDuplexEngine::Script script;
        script.input = audio::StreamFormat{16000, 2};
        Harness harness(script);
        QByteArray last;
        harness.engine->onUplinkPacket = [&](const QByteArray &packet) { last = packet; };
        harness.start();
        std::vector<float> stereo(std::size_t(kFrames) * 2);
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            stereo[2 * i] = 0.0f;
            stereo[2 * i + 1] = float(0.4 * std::sin(2 * M_PI * 300 * i / 16000.0));
        }
        for (int i = 0; i < 3; ++i)
            QVERIFY(harness.fake->deliverInput(stereo, 2));
        auto decoder = OpusStreamDecoder::create();
        const auto decoded = decoder->decode(last);
        QVERIFY(decoded && decoded->size() == 960);
        double sum = 0;
        for (const std::int16_t sample : *decoded)
            sum += double(sample) * sample;
        QVERIFY2(std::sqrt(sum / 960) > 5000, "the louder channel must reach the packet");
    }

    void downlinkPackets()
    {
        Harness harness;
        harness.engine->playDownlink(speechPacket()); // not active: ignored, not counted
        QCOMPARE(harness.engine->downlinkCount(), 0);
        harness.start();
        TestHelpers::LogCapture log;
        harness.engine->playDownlink(QByteArray("\xff\xff\xff", 3));
        QCOMPARE(harness.engine->downlinkCount(), 1);
        QVERIFY(log.contains(QStringLiteral("playDownlink: 解码失败/空 (#1, 3B)"))); // l10n-ignore
        QCOMPARE(harness.fake->scheduled().size(), 0);
        harness.engine->playDownlink(speechPacket());
        harness.engine->playDownlink(speechPacket());
        QCOMPARE(harness.engine->downlinkCount(), 3);
        QCOMPARE(harness.fake->scheduled().size(), 2);
        QCOMPARE(harness.fake->scheduled().first().samples.size(), std::size_t(960));
        QCOMPARE(harness.fake->playCalls(), 1); // started once, when idle
        QVERIFY(harness.fake->isPlaying());
    }

    void systemStopIsReportedOnce_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::newRow("downlink while stopped") << "downlink-while-stopped";
        QTest::newRow("play raised") << "play-raised";
        QTest::newRow("configuration change") << "config-change";
    }

    void systemStopIsReportedOnce()
    {
        QFETCH(QString, reason);
        FakeDuplexEngine::Script script;
        script.playRaises = reason == QLatin1String("play-raised");
        Harness harness(script);
        harness.start();
        TestHelpers::LogCapture log;
        harness.fake->changeConfiguration(); // still running: logged, nothing else
        TestHelpers::processEvents();
        QVERIFY(log.contains(QStringLiteral("engine: configuration changed (running=true)")));
        QCOMPARE(harness.systemStops.load(), 0);
        for (int i = 0; i < 2; ++i) {
            if (reason == QLatin1String("config-change")) {
                harness.fake->setRunning(false);
                harness.fake->changeConfiguration();
                TestHelpers::processEvents();
            } else if (reason == QLatin1String("downlink-while-stopped")) {
                harness.fake->setRunning(false);
                harness.engine->playDownlink(speechPacket());
            } else {
                harness.engine->playDownlink(speechPacket());
                harness.engine->stopPlayback(); // the next packet starts the player again
            }
        }
        QCOMPARE(harness.systemStops.load(), 1);
        QVERIFY(log.contains(QStringLiteral("engine: stopped by system (%1) → end session").arg(reason)));
    }

    // Notices of buffers that stopPlayback() dropped must not count against newer playback.
    void lateCompletionsAfterStopPlaybackLeaveTheNewCount()
    {
        FakeDuplexEngine::Script script;
        script.input = audio::StreamFormat{16000, 1};
        Harness harness(script);
        harness.preferences->setValue(VoiceDialogEngine::kSkipVoiceProcessingKey, true);
        harness.start();
        harness.engine->playDownlink(speechPacket());
        harness.engine->playDownlink(speechPacket());
        const std::uint64_t dropped = harness.fake->scheduled().first().tag;
        harness.engine->stopPlayback();
        QCOMPARE(harness.engine->pendingPlaybackBuffers(), 0);
        harness.fake->playedBack(dropped); // late, before anything new: never below 0
        QCOMPARE(harness.engine->pendingPlaybackBuffers(), 0);
        harness.engine->playDownlink(speechPacket());
        QCOMPARE(harness.fake->playCalls(), 2); // the first packet after the flush starts the player
        harness.fake->playedBack(dropped);
        harness.fake->playedBack(dropped);
        QCOMPARE(harness.engine->pendingPlaybackBuffers(), 1);
        harness.input(kLoud); // half duplex: the assistant still speaks, nothing goes up
        QCOMPARE(harness.packets.load(), 0);
        harness.fake->playedBack(harness.fake->scheduled().last().tag);
        QCOMPARE(harness.engine->pendingPlaybackBuffers(), 0);
        harness.fake->playedBack(harness.fake->scheduled().last().tag);
        QCOMPARE(harness.engine->pendingPlaybackBuffers(), 0);
    }
};

VELOR_TEST(VoiceDialogEngineTest)
#include "VoiceDialogEngineTest.moc"
