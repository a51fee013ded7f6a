// The caption feed of one recording on the scripted recognition: the session appears with the
// first usable buffer at that buffer's rate, only the first channel is heard, and nothing is
// created or offered once the feed is stopped.
#include "speech/CaptionFeed.h"

#include "fakes/FakeSpeechRecognition.h"
#include "support/TestRegistry.h"

#include <QtTest>

#include <cstring>

using namespace std::chrono_literals;

namespace {

constexpr auto kWait = 20s; // bound for events that come in milliseconds on an idle machine
constexpr int kWaitMs = 20000; // the same bound for QTest::qWaitFor

// `frames` frames at `rate`; channel c holds the constant levels[c].
PCMBuffer buffer(double rate, QList<float> levels, quint32 frames, bool interleaved = false)
{
    const std::optional<PCMFormat> format
        = PCMFormat::make(PCMSampleFormat::Float32, rate, quint32(levels.size()), interleaved);
    std::optional<PCMBuffer> made = PCMBuffer::make(*format, std::max<quint32>(frames, 1));
    made->setFrameLength(frames);
    for (quint32 c = 0; c < quint32(levels.size()); ++c) {
        float *samples = made->floatChannel(interleaved ? 0 : c);
        for (quint32 i = 0; i < frames; ++i)
            samples[std::size_t(i) * made->stride() + (interleaved ? c : 0)] = levels[int(c)];
    }
    return std::move(*made);
}

} // namespace

class CaptionFeedTest : public QObject {
    Q_OBJECT

private slots:
    // The first buffer creates the session with its rate and is offered at once; the session's
    // captions reach the update callback; stopping cancels the session's worker.
    void firstBufferStartsTheSession()
    {
        FakeSpeechRecognition fake;
        fake.support(TranscriberKind::speech, QStringLiteral("en-US"), SpeechAssetStatus::installed);
        fake.script = {{0, {QStringLiteral("hello"), false}}};
        QStringList captions;
        CaptionFeed feed(QStringLiteral("en-US"), [&](const QString &text) { captions << text; });

        feed.append(buffer(44100, {0.5f}, 441));
        const std::shared_ptr<VeskLiveCaptionSession> session = feed.session();
        QVERIFY(session);
        QCOMPARE(session->backlogFrames(), 4 * 44100); // four seconds at the buffer's rate
        QCOMPARE(session->diagnostics().offered, 1);
        feed.append(buffer(44100, {0.5f}, 441));
        QCOMPARE(feed.session(), session); // one session per feed
        QCOMPARE(session->diagnostics().offered, 2);

        QVERIFY(QTest::qWaitFor([&] { return captions.contains(QStringLiteral("hello")); }, kWaitMs));
        feed.stop();
        QVERIFY(feed.ended());
        QVERIFY(!feed.session());
        QVERIFY(session->waitForWorker(kWait));
    }

    // Buffers that give no session, or come after the end, create and offer nothing.
    void nothingCreated_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<quint32>("frames");
        QTest::addColumn<bool>("stoppedFirst");
        QTest::newRow("after stop") << 16000.0 << quint32(160) << true;
        QTest::newRow("no frames") << 16000.0 << quint32(0) << false;
        QTest::newRow("rate too low for any session") << 0.1 << quint32(1) << false;
    }
    void nothingCreated()
    {
        QFETCH(double, rate);
        QFETCH(quint32, frames);
        QFETCH(bool, stoppedFirst);
        FakeSpeechRecognition fake;
        fake.support(TranscriberKind::speech, QStringLiteral("en-US"), SpeechAssetStatus::installed);
        CaptionFeed feed(QStringLiteral("en-US"), [](const QString &) {});
        if (stoppedFirst) {
            feed.stop(); // before any buffer: nothing to stop
            QVERIFY(feed.ended());
        }
        feed.append(buffer(rate, {0.5f}, frames));
        QVERIFY(!feed.session());
        QCOMPARE(fake.analyzersMade, 0);
        QCOMPARE(feed.ended(), stoppedFirst);
    }

    // Of a stereo buffer only the first channel is heard, whatever its layout.
    void firstChannelOnly_data()
    {
        QTest::addColumn<bool>("interleaved");
        QTest::newRow("one block per channel") << false;
        QTest::newRow("interleaved") << true;
    }
    void firstChannelOnly()
    {
        QFETCH(bool, interleaved);
        FakeSpeechRecognition fake;
        fake.support(TranscriberKind::speech, QStringLiteral("en-US"), SpeechAssetStatus::installed);
        CaptionFeed feed(QStringLiteral("en-US"), [](const QString &) {});
        constexpr quint32 frames = 1600;
        feed.append(buffer(16000, {0.5f, -0.5f}, frames, interleaved));
        QCOMPARE(feed.session()->diagnostics().offered, 1);
        const auto heard = [&] {
            std::lock_guard lock(fake.mutex);
            return fake.analysed;
        };
        // The converter may hold back its last few samples until the input ends.
        QVERIFY(QTest::qWaitFor([&] { return heard().size() >= qsizetype(frames); }, kWaitMs));
        const QByteArray bytes = heard();
        QVERIFY(bytes.size() <= qsizetype(frames) * 2); // one channel of 16-bit samples
        std::vector<std::int16_t> samples(std::size_t(bytes.size()) / 2);
        std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
        // Past the converter's first few samples, every one is the first channel's half scale.
        for (std::size_t i = 100; i < samples.size(); ++i)
            QVERIFY2(samples[i] > 12000, qPrintable(QString::number(samples[i])));
        feed.stop();
    }
};

VELOR_TEST(CaptionFeedTest)

#include "CaptionFeedTest.moc"
