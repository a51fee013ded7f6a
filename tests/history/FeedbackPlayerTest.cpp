// The feedback form's recording player. On the test PulseAudio server's null sink: a kept WAV and
// a kept Opus packet stream play, and the sink's monitor hears a sound of the recording's length;
// a second press while the first is still loading leaves one stream playing. On the fake output
// and the fake clock: the end of the sound is noticed within one tick, the progress follows what
// was heard, and the length stays after the stop.

#include "audio/HistoryRecording.h"
#include "audio/UploadStream.h"
#include "core/Async.h"
#include "feedback/FeedbackRecordingPlayer.h"

#include "platform/audio/MemoryWavPlayer.h"

#include "fakes/FakeAudioOutput.h"
#include "fakes/FakeTime.h"
#include "support/PulseTestAudio.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QCoroSignal>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

constexpr int kWaitMs = 60'000;
constexpr int kRate = 16000;

// `seconds` of a 440 Hz tone at half scale, as a 16 kHz mono WAV.
QByteArray tone(double seconds)
{
    std::vector<std::int16_t> samples(std::size_t(seconds * kRate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(16000 * std::sin(2 * M_PI * 440 * double(i) / kRate));
    return HistoryRecording::wavData(samples, kRate);
}

QString write(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return file.fileName();
}

// How long the sound in a 16 kHz recording lasts: from its first to its last loud 10 ms.
double soundSeconds(const std::vector<std::int16_t> &samples)
{
    constexpr std::size_t kWindow = kRate / 100;
    std::optional<std::size_t> first, last;
    for (std::size_t at = 0; at + kWindow <= samples.size(); at += kWindow) {
        double sum = 0;
        for (std::size_t i = at; i < at + kWindow; ++i)
            sum += double(samples[i]) * samples[i];
        if (std::sqrt(sum / kWindow) > 2000) {
            if (!first)
                first = at;
            last = at + kWindow;
        }
    }
    return first ? double(*last - *first) / kRate : 0;
}

// Our playback streams on the server by their index, from `pactl list short sink-inputs`.
QStringList playbackStreams()
{
    QStringList streams;
    const QByteArray listing = PulseTestAudio::run(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
    for (const QByteArray &line : listing.split('\n')) {
        if (!line.trimmed().isEmpty())
            streams << QString::fromLatin1(line.split('\t').value(0).trimmed());
    }
    return streams;
}

// Holds a coroutine until the test opens it.
class Gate final : public QObject {
    Q_OBJECT
public:
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

} // namespace

class FeedbackPlayerTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString pulseSkip() const
    {
        return PulseTestAudio::unavailableReason({QStringLiteral("pactl"), QStringLiteral("parec")});
    }

    // Plays `path` to its end into the null sink; the sound the monitor heard, in seconds.
    double playToTheEnd(const QString &path, double expected)
    {
        PulseTestAudio::SourceRecording monitor(QStringLiteral("velor_null.monitor"));
        (void)monitor.waitFor(0.2);
        FeedbackRecordingPlayer player;
        QSignalSpy progress(&player, &FeedbackRecordingPlayer::progressChanged);
        TestHelpers::runTask(player.play(path), std::chrono::milliseconds(kWaitMs));
        if (!player.isPlaying())
            return -1;
        // An Opus stream decodes to whole 60 ms packets.
        if (std::abs(player.duration() - expected) > 0.07)
            return -2;
        if (!QTest::qWaitFor([&] { return !player.isPlaying(); }, kWaitMs))
            return -3;
        // The progress moved while it played and is back at 0; the length stays.
        if (progress.count() < 2 || player.progress() != 0 || std::abs(player.duration() - expected) > 0.07)
            return -4;
        (void)monitor.waitFor(0.3);
        return soundSeconds(monitor.stop());
    }

private Q_SLOTS:
    void wavAndOpusPlayOnTheNullSink()
    {
        if (const QString reason = PulseTestAudio::unavailableReason({QStringLiteral("pactl"), QStringLiteral("parec"), QStringLiteral("espeak-ng"),
                                                                      QStringLiteral("sox")});
            !reason.isEmpty())
            QSKIP(qPrintable(reason));
        VELOR_VERIFY_SOUND_SERVER();
        const QString wav = write(m_dir, QStringLiteral("rec-1.wav"), tone(1.5));
        QVERIFY(!wav.isEmpty());
        const double heardWav = playToTheEnd(wav, 1.5);
        QVERIFY2(std::abs(heardWav - 1.5) < 0.15, qPrintable(QString::number(heardWav)));

        // The history store keeps most recordings as the Opus packet stream of what was said:
        // converted, then played.
        const std::vector<std::int16_t> speech = PulseTestAudio::spoken(m_dir.path(), QStringLiteral("the meeting is at three tomorrow afternoon"));
        QVERIFY(!speech.empty());
        const QString spoken = write(m_dir, QStringLiteral("spoken.wav"), HistoryRecording::wavData(speech, kRate));
        const QByteArray stream = UploadStream::opusData(spoken).value_or(QByteArray());
        QVERIFY(!stream.isEmpty() && !HistoryRecording::isWAV(stream));
        const QString opus = write(m_dir, QStringLiteral("rec-2.opus"), stream);
        const double said = soundSeconds(speech);
        const double heardOpus = playToTheEnd(opus, double(speech.size()) / kRate);
        QVERIFY2(said > 1 && std::abs(heardOpus - said) < 0.15, qPrintable(QStringLiteral("%1 of %2").arg(heardOpus).arg(said)));
        QVERIFY(QTest::qWaitFor([] { return playbackStreams().isEmpty(); }, kWaitMs));
    }

    // A second press while the first play still loads: both start, the later replaces the
    // earlier, and one stream plays.
    void secondPressDuringASlowLoad()
    {
        if (const QString reason = pulseSkip(); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        const QString wav = write(m_dir, QStringLiteral("rec-3.wav"), tone(5));
        QVERIFY(!wav.isEmpty());
        FeedbackRecordingPlayer player;
        Gate gate;
        int loads = 0;
        bool held = false, released = false;
        player.setLoader([&, wav](QString path) -> QCoro::Task<std::shared_ptr<audio::MemoryWavPlayer>> {
            const bool first = ++loads == 1;
            std::shared_ptr<audio::MemoryWavPlayer> loaded = co_await FeedbackRecordingPlayer::loadOffThread(path);
            if (first) {
                held = true;
                co_await qCoro(&gate, &Gate::opened); // held until the test lets it go
                released = true;
            }
            co_return loaded;
        });
        player.toggle(wav);
        QVERIFY(QTest::qWaitFor([&] { return held; }, kWaitMs));
        QVERIFY(!player.isPlaying());
        player.toggle(wav); // still idle: a second play
        QVERIFY(QTest::qWaitFor([&] { return player.isPlaying(); }, kWaitMs));
        QStringList streams;
        QVERIFY(QTest::qWaitFor([&] { return (streams = playbackStreams()).size() == 1; }, kWaitMs));
        const QString second = streams.first();
        // The first one now starts and stops the second: one stream, another than the second's.
        gate.open();
        QVERIFY(QTest::qWaitFor([&] { return released; }, kWaitMs));
        QVERIFY(player.isPlaying());
        QVERIFY2(QTest::qWaitFor([&] {
                     streams = playbackStreams();
                     return !streams.contains(second) && streams.size() == 1;
                 },
                                 kWaitMs),
                 qPrintable(streams.join(QLatin1Char(' '))));
        QVERIFY(player.isPlaying());
        player.stop();
        QVERIFY(!player.isPlaying());
        QVERIFY(QTest::qWaitFor([] { return playbackStreams().isEmpty(); }, kWaitMs));
        TestHelpers::processEvents(); // the cancelled ticker ends
    }

    // On the fake output: the ticker publishes what was heard every tenth of a second and
    // notices the end at its next tick.
    void endNoticedWithinOneTick()
    {
        FakeAudioOutput output;
        FakeTimeScope time;
        const QString wav = write(m_dir, QStringLiteral("rec-4.wav"), tone(2));
        FeedbackRecordingPlayer player;
        TestHelpers::runTask(player.play(wav), std::chrono::milliseconds(kWaitMs));
        QVERIFY(player.isPlaying());
        QCOMPARE(player.duration(), 2.0);
        const auto playback = output.playback();
        {
            std::lock_guard locker(playback->lock);
            playback->heard = 48000; // one second of the mixer's 48 kHz
        }
        time.advance(std::chrono::milliseconds(100));
        QCOMPARE(player.progress(), 0.5);
        playback->finish(0);
        QVERIFY(player.isPlaying());
        time.advance(std::chrono::milliseconds(100));
        QVERIFY(!player.isPlaying());
        QCOMPARE(player.progress(), 0.0);
        QCOMPARE(player.duration(), 2.0);
        // A recording that no longer exists: nothing happens.
        TestHelpers::runTask(player.play(m_dir.filePath(QStringLiteral("gone.wav"))), std::chrono::milliseconds(kWaitMs));
        QVERIFY(!player.isPlaying());
        QCOMPARE(player.duration(), 2.0);
        // Bytes that are neither a WAV nor an Opus stream.
        TestHelpers::runTask(player.play(write(m_dir, QStringLiteral("junk.opus"), QByteArray(100, '\x03'))), std::chrono::milliseconds(kWaitMs));
        QVERIFY(!player.isPlaying());
        // Pause stops at once.
        TestHelpers::runTask(player.play(wav), std::chrono::milliseconds(kWaitMs));
        QVERIFY(player.isPlaying());
        player.toggle(wav);
        QVERIFY(!player.isPlaying());
        QCOMPARE(player.progress(), 0.0);
        TestHelpers::processEvents(); // the cancelled ticker ends
    }
};

VELOR_TEST(FeedbackPlayerTest)
#include "FeedbackPlayerTest.moc"
