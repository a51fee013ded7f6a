/*
 * Checks a voice dialog engine against a live PulseAudio server by measuring sound. PCM is written
 * into pipe sources that stand for microphones, and what the engine sends or plays comes back as
 * Opus packets or as a recording of a monitor source, to be compared by level, correlation or
 * energy. The microphone is chosen through the standard preferences, so a test sets that key
 * before it starts the engine. Callbacks are gathered under a lock or in atomics while the test
 * thread polls with timeouts. Sample counts assume 16 kHz mono, where a 960-sample packet lasts 60
 * ms.
 */
#include "dialog/VoiceDialogEngine.h"

#include "audio/OpusStreamEncoder.h"
#include "core/Background.h"
#include "platform/audio/AudioSystem.h"
#include "platform/preferences/Preferences.h"
#include "support/PulseTestAudio.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

using PulseTestAudio::loudestRMS;
using PulseTestAudio::PipeFeeder;
using PulseTestAudio::run;
using PulseTestAudio::SourceRecording;
using TestHelpers::runTask;
using Module = PulseTestAudio::PulseModule;

namespace {

// Encodes speech for the downlink with a fresh encoder on each call, so no codec state passes from
// one test to the next.
std::vector<QByteArray> packetsOf(const std::vector<std::int16_t> &samples)
{
    auto encoder = OpusStreamEncoder::create();
    std::vector<std::int16_t> padded = samples;
    // Rounds the length up to whole 960-sample blocks and fills with zeros: 1000 samples become
    // (1000 + 959) / 960 * 960 = 1920, while 960 stay 960 and an empty input stays empty.
    padded.resize((padded.size() + 959) / 960 * 960, 0);
    return encoder->append(padded);
}

// One decoder runs through the whole list because Opus carries state from packet to packet. A
// packet it cannot decode adds nothing, so the result may be shorter than 960 samples per packet.
std::vector<std::int16_t> decodeAll(const std::vector<QByteArray> &packets)
{
    auto decoder = OpusStreamDecoder::create();
    std::vector<std::int16_t> samples;
    for (const QByteArray &packet : packets)
        if (const auto decoded = decoder->decode(packet))
            samples.insert(samples.end(), decoded->begin(), decoded->end());
    return samples;
}

// Index of the first sample whose magnitude reaches the threshold. The size of the input means
// that none did, and callers have to check for that before indexing.
std::size_t onset(const std::vector<std::int16_t> &samples, int threshold)
{
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::abs(int(samples[i])) >= threshold)
            return i;
    return samples.size();
}

// Normalised correlation of `reference` with `recorded`, at the best lag near where the
// recording's sound starts.
double alignedCorrelation(const std::vector<std::int16_t> &reference, const std::vector<std::int16_t> &recorded)
{
    const int peak = std::max(1, int(loudestRMS(reference)));
    const std::size_t refStart = onset(reference, peak / 2);
    // Each signal gets a threshold from its own loudness, so a quieter playback does not move the
    // onset. The floor of 1 makes an all-zero recording yield no onset at all, and the check below
    // then returns 0.
    const std::size_t recStart = onset(recorded, std::max(1, int(loudestRMS(recorded)) / 2));
    if (refStart >= reference.size() || recStart >= recorded.size())
        return 0;
    double best = 0;
    // The onsets give a rough alignment only, so 1600 samples (100 ms) are tried on either side of
    // it.
    for (long lag = -1600; lag <= 1600; ++lag) {
        // With recStart 5000, refStart 800 and lag -100 the offset is 4100: reference[0] is held
        // against recorded[4100]. The arithmetic is signed because the offset can fall below zero.
        const long offset = long(recStart) - long(refStart) + lag; // recorded index of reference[0]
        double dot = 0, energyA = 0, energyB = 0;
        for (std::size_t i = 0; i < reference.size(); ++i) {
            const long j = long(i) + offset;
            // Pairs outside the recording are left out of the energies as well as the product, so
            // a recording that starts late or ends early is judged on the overlap alone.
            if (j < 0 || j >= long(recorded.size()))
                continue;
            const double a = reference[i], b = recorded[std::size_t(j)];
            dot += a * b;
            energyA += a * a;
            energyB += b * b;
        }
        // Dividing by both energies cancels volume: a perfect copy at half level still scores 1.
        // The guard avoids dividing by zero on silence, and since best starts at 0 an inverted
        // match scores 0, not a negative value.
        if (energyA > 0 && energyB > 0)
            best = std::max(best, dot / std::sqrt(energyA * energyB));
    }
    return best;
}

// Gathers what an engine reports. The mutex covers the packets and the counters are atomic, so the
// callbacks may run on another thread while the test polls.
struct Collected {
    std::mutex lock;
    std::vector<QByteArray> packets;
    std::atomic<int> bargeIns{0};
    std::atomic<int> systemStops{0};

    void attach(VoiceDialogEngine &engine)
    {
        engine.onUplinkPacket = [this](const QByteArray &packet) {
            std::lock_guard locker(lock);
            packets.push_back(packet);
        };
        engine.onBargeIn = [this] { ++bargeIns; };
        engine.onEngineStoppedBySystem = [this] { ++systemStops; };
    }
    std::size_t count()
    {
        std::lock_guard locker(lock);
        return packets.size();
    }
    // Returns a copy and leaves the list as it is, so indexes taken earlier from count() still fit
    // the result.
    std::vector<QByteArray> take()
    {
        std::lock_guard locker(lock);
        return packets;
    }
};

// Sum of squares over [from, to), with the end clamped to the data. It is not a mean: callers
// divide by the number of samples they asked for.
double energy(const std::vector<std::int16_t> &samples, std::size_t from, std::size_t to)
{
    double sum = 0;
    for (std::size_t i = from; i < std::min(to, samples.size()); ++i)
        sum += double(samples[i]) * samples[i];
    return sum;
}

} // namespace

class VoiceDialogOnPulseAudioTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Without the listed tools the whole class skips. A failed check here also keeps the test
    // functions from running, so they can rely on the directory and the speech being there.
    void initTestCase()
    {
        if (const QString reason = PulseTestAudio::unavailableReason({QStringLiteral("espeak-ng"), QStringLiteral("sox"), QStringLiteral("pactl"), QStringLiteral("parec")}); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        VELOR_VERIFY_SOUND_SERVER();
        // A pipe whose source was unloaded must fail the feeder's write, not end the process.
        std::signal(SIGPIPE, SIG_IGN);
        QVERIFY(m_work.isValid());
        m_speech = PulseTestAudio::spoken(m_work.path(), QStringLiteral("hello world"));
        // 8000 samples are half a second, which rules out an empty or cut-off synthesis before
        // other tests measure against it.
        QVERIFY(m_speech.size() > 8000);
    }

    // Each test, and each data row, gets its own preferences, so a microphone chosen in one does
    // not carry over to the next.
    void init()
    {
        m_preferences = Preferences::inMemory();
        Preferences::setStandard(m_preferences.get());
    }

    // The order matters: background work is given time to finish while the preferences still
    // exist, then the global pointer is cleared, and only then is the object it pointed to
    // destroyed.
    void cleanup()
    {
        Background::waitForIdle(10000);
        TestHelpers::processEvents();
        Preferences::setStandard(nullptr);
        m_preferences.reset();
    }

    // The microphone (the pipe source, speaking the fixture) goes up as Opus packets that the
    // decoder turns back into speech.
    void uplinkCarriesTheMicrophone()
    {
        m_preferences->setValue(VoiceDialogEngine::kPreferredMicrophoneKey, QStringLiteral("velor_pipe"));
        PipeFeeder feeder(qEnvironmentVariable("VELOR_TEST_PULSE_PIPE"));
        auto engine = VoiceDialogEngine::create();
        QVERIFY(engine);
        Collected collected;
        collected.attach(*engine);
        runTask(engine->start(), std::chrono::seconds(30));
        QVERIFY(engine->isActive());
        // Five packets (300 ms) before any speech show that capture is running and provide the
        // silent stretch measured at the end.
        QVERIFY(QTest::qWaitFor([&] { return collected.count() >= 5; }, 30000));
        const std::size_t before = collected.count();
        // 4800 zeros put 300 ms of silence ahead of the words, which keeps speech away from the
        // split at `before`.
        std::vector<std::int16_t> speech(4800, 0);
        speech.insert(speech.end(), m_speech.begin(), m_speech.end());
        feeder.speak(speech);
        QVERIFY(QTest::qWaitFor([&] { return feeder.done(); }, 30000));
        // For a 16000-sample phrase this is (4800 + 16000) / 960 = 21 packets, plus 10 more (600
        // ms) for the delay between pipe and encoder.
        const std::size_t wanted = before + speech.size() / 960 + 10;
        QVERIFY(QTest::qWaitFor([&] { return collected.count() >= wanted; }, 30000));
        engine->stop();
        const std::vector<QByteArray> packets = collected.take();
        // Splits at the count taken before speaking: the first part has to be near silence, the
        // rest has to hold the phrase. Checking both rules out noise passing for speech.
        const std::vector<std::int16_t> quiet = decodeAll({packets.begin(), packets.begin() + long(before)});
        const std::vector<std::int16_t> spoken = decodeAll({packets.begin() + long(before), packets.end()});
        const double speechLevel = loudestRMS(spoken);
        QVERIFY2(speechLevel > 0.3 * loudestRMS(m_speech), qPrintable(QString::number(speechLevel)));
        QVERIFY2(loudestRMS(quiet) < 300, qPrintable(QString::number(loudestRMS(quiet))));
    }

    // Downlink packets play into the default sink: its monitor gives the speech back.
    void downlinkPlaysIntoTheSink()
    {
        auto engine = VoiceDialogEngine::create();
        QVERIFY(engine);
        runTask(engine->start(), std::chrono::seconds(30));
        // The recording has to be running before the first packet is queued, or the start of the
        // phrase would be missing from it.
        SourceRecording recording(QStringLiteral("velor_null.monitor"));
        QVERIFY(recording.waitFor(0.3));
        const std::vector<QByteArray> packets = packetsOf(m_speech);
        for (const QByteArray &packet : packets)
            engine->playDownlink(packet);
        QVERIFY(engine->pendingPlaybackBuffers() > 0);
        // Every buffer is reported once the server has played it, not when it was written.
        QVERIFY(QTest::qWaitFor([&] { return engine->pendingPlaybackBuffers() == 0; }, 30000));
        // Records a little longer after the last buffer is reported, so the tail gets into the
        // recording.
        QVERIFY(recording.waitFor(0.3));
        const std::vector<std::int16_t> recorded = recording.stop();
        engine->stop();
        // The reference is the decoded packets and not the original speech: Opus is lossy, and
        // this way the codec's own changes do not count against playback.
        const double correlation = alignedCorrelation(decodeAll(packets), recorded);
        QVERIFY2(correlation > 0.8, qPrintable(QString::number(correlation)));
    }

    // The microphone's source going away, or suspended under the running dialog, ends the
    // dialog's audio: reported once.
    void microphoneGoneReportsConfigChangeOnce_data()
    {
        // Both rows run the same body. They differ in whether the source disappears from the
        // server or stays loaded but suspended.
        QTest::addColumn<bool>("suspend");
        QTest::newRow("unloaded") << false;
        QTest::newRow("suspended") << true;
    }
    void microphoneGoneReportsConfigChangeOnce()
    {
        QFETCH(bool, suspend);
        const QString pipePath = m_work.filePath(QStringLiteral("dialog-mic"));
        int status = -1;
        // pactl prints the index of the module it loaded. Trimmed of its newline, that index is
        // what unload-module takes later.
        const QByteArray module = run(QStringLiteral("pactl"),
                                      {QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                                       QStringLiteral("source_name=velor_dialog_mic"), QStringLiteral("file=") + pipePath,
                                       QStringLiteral("format=s16le"), QStringLiteral("rate=16000"),
                                       QStringLiteral("channels=1")},
                                      &status)
                                      .trimmed();
        QCOMPARE(status, 0);
        // Removes the module even when a failing check returns early, since it would otherwise
        // outlive the test in the server.
        auto unload = qScopeGuard([&] { run(QStringLiteral("pactl"), {QStringLiteral("unload-module"), QString::fromLatin1(module)}); });
        m_preferences->setValue(VoiceDialogEngine::kPreferredMicrophoneKey, QStringLiteral("velor_dialog_mic"));
        auto feeder = std::make_unique<PipeFeeder>(pipePath);
        // The device list follows the server with a delay, so the test waits for the new source to
        // be listed before the engine has to find it by name.
        QVERIFY(QTest::qWaitFor([&] { return bool(audio::AudioSystem::shared().devices().inputWithUID(QStringLiteral("velor_dialog_mic"))); }, 10000));
        auto engine = VoiceDialogEngine::create();
        QVERIFY(engine);
        Collected collected;
        collected.attach(*engine);
        TestHelpers::LogCapture log;
        runTask(engine->start(), std::chrono::seconds(30));
        // Proves that the engine opened this very source. On another microphone, removing this one
        // would prove nothing.
        QVERIFY(log.contains(QStringLiteral("user-preferred")));
        QVERIFY(QTest::qWaitFor([&] { return collected.count() >= 2; }, 30000));
        if (suspend) {
            run(QStringLiteral("pactl"), {QStringLiteral("suspend-source"), QStringLiteral("velor_dialog_mic"), QStringLiteral("1")}, &status);
        } else {
            run(QStringLiteral("pactl"), {QStringLiteral("unload-module"), QString::fromLatin1(module)}, &status);
            // The module is gone already, so the guard must not unload it again. In the suspended
            // case the guard stays armed.
            unload.dismiss();
        }
        QCOMPARE(status, 0);
        QVERIFY(QTest::qWaitFor([&] { return collected.systemStops.load() > 0; }, 30000));
        // Whatever else the server reports about the gone source changes nothing.
        engine->playDownlink(packetsOf(m_speech).front());
        // Delivers events still queued, so that a second report would have arrived before the
        // exact counts below.
        TestHelpers::processEvents();
        QCOMPARE(collected.systemStops.load(), 1);
        QCOMPARE(log.messages().filter(QStringLiteral("stopped by system")).size(), 1);
        QVERIFY(log.contains(QStringLiteral("engine: stopped by system (config-change) → end session")));
        engine->stop();
        feeder.reset();
    }

    // The machine's own playback reaches the microphone (a loopback from the default sink's
    // monitor into a second sink whose monitor is the dialog's microphone): in full duplex the
    // uplink carries the echo at least 10 dB below the echo itself, and it never counts as the
    // user talking; the user talking louder over it does, within half a second.
    void echoIsCancelledAndTheUserStillBargesIn()
    {
        // The room is a null sink in which the echo and the user's voice mix. Its monitor, renamed
        // by the remap source, is the microphone the dialog listens to.
        Module room({QStringLiteral("module-null-sink"), QStringLiteral("sink_name=velor_echo_room"),
                     QStringLiteral("rate=16000"), QStringLiteral("channels=1")});
        QVERIFY(room.loaded());
        Module microphone({QStringLiteral("module-remap-source"), QStringLiteral("source_name=velor_echo_mic"),
                           QStringLiteral("master=velor_echo_room.monitor")});
        QVERIFY(microphone.loaded());
        // Feeds what the default sink plays into the room. The two dont_move flags stop the server
        // from moving the loopback to another device, which would break the echo path.
        Module echo({QStringLiteral("module-loopback"), QStringLiteral("source=velor_null.monitor"),
                     QStringLiteral("sink=velor_echo_room"), QStringLiteral("latency_msec=30"),
                     QStringLiteral("source_dont_move=true"), QStringLiteral("sink_dont_move=true")});
        QVERIFY(echo.loaded());
        const QString userPipe = m_work.filePath(QStringLiteral("user"));
        Module user({QStringLiteral("module-pipe-source"), QStringLiteral("source_name=velor_echo_user"),
                     QStringLiteral("file=") + userPipe, QStringLiteral("format=s16le"), QStringLiteral("rate=16000"),
                     QStringLiteral("channels=1")});
        QVERIFY(user.loaded());
        PipeFeeder userVoice(userPipe);
        Module userIntoRoom({QStringLiteral("module-loopback"), QStringLiteral("source=velor_echo_user"),
                             QStringLiteral("sink=velor_echo_room"), QStringLiteral("latency_msec=30"),
                             QStringLiteral("source_dont_move=true"), QStringLiteral("sink_dont_move=true")});
        QVERIFY(userIntoRoom.loaded());
        QVERIFY(QTest::qWaitFor([] { return bool(audio::AudioSystem::shared().devices().inputWithUID(QStringLiteral("velor_echo_mic"))); }, 10000));

        m_preferences->setValue(VoiceDialogEngine::kPreferredMicrophoneKey, QStringLiteral("velor_echo_mic"));
        auto engine = VoiceDialogEngine::create();
        QVERIFY(engine);
        Collected collected;
        collected.attach(*engine);
        std::atomic<std::int64_t> bargeInAt{0};
        // Replaces the handler that attach() set, so it has to count the barge-in itself. Only the
        // first one sets the time, with 0 meaning none yet.
        engine->onBargeIn = [&] {
            if (bargeInAt == 0)
                bargeInAt = std::chrono::steady_clock::now().time_since_epoch().count();
            ++collected.bargeIns;
        };
        runTask(engine->start(), std::chrono::seconds(30));
        QVERIFY(engine->aecEnabled());
        QVERIFY(QTest::qWaitFor([&] { return collected.count() >= 5; }, 30000));

        // A reply of about five seconds, with the raw echo recorded beside the dialog.
        std::vector<std::int16_t> reply;
        // Appends whole phrases until at least 80000 samples are there: a 15000-sample phrase is
        // repeated six times, giving 90000.
        while (reply.size() < 5 * 16000)
            reply.insert(reply.end(), m_speech.begin(), m_speech.end());
        const std::vector<QByteArray> replyPackets = packetsOf(reply);
        // Records the same microphone beside the engine, without its echo cancelling, as the level
        // to compare the uplink with.
        SourceRecording rawEcho(QStringLiteral("velor_echo_mic"));
        QVERIFY(rawEcho.waitFor(0.2));
        engine->setSpeaking(true);
        for (const QByteArray &packet : replyPackets)
            engine->playDownlink(packet);
        QVERIFY(QTest::qWaitFor([&] { return engine->pendingPlaybackBuffers() == 0; }, 60000));
        // Taken as soon as playback has drained, so that the uplink window and the raw recording
        // end at about the same moment. Later packets may be in the copy but are not measured.
        const std::size_t uplinkEnd = collected.count();
        const std::vector<std::int16_t> echoRecorded = rawEcho.stop();
        QCOMPARE(collected.bargeIns.load(), 0);
        const std::vector<QByteArray> uplink = collected.take();
        // Keeps uplinkEnd - 33 below from wrapping around, as the size check on the recording does
        // for its subtraction of 32000.
        QVERIFY(uplinkEnd > 40);
        // The last two seconds: 33 packets of the uplink, 32000 samples of the raw echo.
        const std::vector<std::int16_t> cancelled = decodeAll({uplink.begin() + long(uplinkEnd - 33), uplink.begin() + long(uplinkEnd)});
        QVERIFY(echoRecorded.size() > 40000);
        const double raw = energy(echoRecorded, echoRecorded.size() - 32000, echoRecorded.size()) / 32000;
        const double left = energy(cancelled, 0, cancelled.size()) / double(std::max<std::size_t>(1, cancelled.size()));
        // A mean energy of 1e5 is an RMS of about 316. Without this check a broken loopback would
        // look like a cancelling fault.
        QVERIFY2(raw > 1e5, qPrintable(QStringLiteral("no echo reached the microphone (%1)").arg(raw)));
        // Energies give 10 * log10: raw 1e6 against left 1e4 is 20 dB, against 1e5 just the
        // required 10. The floor of 1.0 avoids dividing by zero when the uplink is fully silent.
        const double reduction = 10 * std::log10(raw / std::max(left, 1.0));
        QVERIFY2(reduction >= 10, qPrintable(QStringLiteral("echo reduced by %1 dB").arg(reduction)));

        // Another reply, and the user talks over it, louder.
        for (const QByteArray &packet : replyPackets)
            engine->playDownlink(packet);
        // Waits until fewer than half as many buffers are pending as there are packets, so the
        // user speaks in the middle of the reply.
        QVERIFY(QTest::qWaitFor([&] { return engine->pendingPlaybackBuffers() < std::int64_t(replyPackets.size()) / 2; }, 30000));
        std::vector<std::int16_t> louder(m_speech.size());
        // Doubles the level with saturation: 20000 becomes 32767, where a plain cast of 40000
        // would wrap to -25536.
        for (std::size_t i = 0; i < louder.size(); ++i)
            louder[i] = std::int16_t(std::clamp(int(m_speech[i]) * 2, -32768, 32767));
        const std::size_t voiceStarts = onset(louder, 4000);
        // Sixteen samples are one millisecond, so an onset at 3200 puts the voice 200 ms after
        // now. Quiet lead-in is thereby not counted as the engine's delay.
        const auto spokenAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(qint64(voiceStarts) / 16);
        userVoice.speak(louder);
        QVERIFY(QTest::qWaitFor([&] { return bargeInAt.load() != 0; }, 10000));
        // Both values are steady_clock ticks, nanoseconds in the common standard libraries, hence
        // the division by 1e9.
        const double late = double(bargeInAt.load() - spokenAt.time_since_epoch().count()) / 1e9;
        QVERIFY2(late <= 0.5, qPrintable(QStringLiteral("barge-in %1 s after the user spoke").arg(late)));
        engine->stopPlayback();
        engine->stop();
    }

private:
    QTemporaryDir m_work;
    // The spoken phrase, filled once in initTestCase and only read by the tests.
    std::vector<std::int16_t> m_speech;
    // Owns the current test's preferences. The standard pointer merely refers to this object, so
    // it has to be cleared first.
    std::unique_ptr<Preferences> m_preferences;
};

VELOR_TEST(VoiceDialogOnPulseAudioTest)
#include "VoiceDialogOnPulseAudioTest.moc"
