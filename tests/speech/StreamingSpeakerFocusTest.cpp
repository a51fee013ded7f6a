// The speaker-focus filter: the pass that follows a growing recording block by block (its 100 ms
// waits on the fake scheduler), the digest that decides whether the finishing pass may reuse it,
// the finishing pass's chunks, silence, cancellation and the output file.
#include "audio/AudioConverter.h"
#include "speech/StreamingSpeakerFocus.h"
#include "speech/SpeakerFocusFixture.h"

#include "platform/files/PrivateTemp.h"

#include "fakes/FakeTime.h"
#include "support/TestRegistry.h"
#include "support/WavReader.h"

#include <QtEndian>
#include <QtTest>

#include <cmath>

using TestHelpers::runTask;
using Kind = SpeakerFocusFailure::Kind;

namespace {

// The expected byte counts below are mostly multiples of this size. The short-recording test also
// needs kBlock - 2 to lie above 12,800 and at most 19,200, or its list of three chunks no longer
// holds.
constexpr qint64 kBlock = StreamingSpeakerFocus::kBlockBytes;

// A WAV header of 44 bytes for `dataBytes` of samples in the given layout.
QByteArray header(quint16 formatTag, quint16 channels, quint32 rate, quint16 bits, quint32 dataBytes)
{
    QByteArray bytes;
    // Low byte first, so 0x1234 is written as 34 12; u32 builds on it by writing the low half
    // before the high half.
    const auto u16 = [&](quint16 v) { bytes.append(char(v & 0xff)).append(char(v >> 8)); };
    const auto u32 = [&](quint32 v) { u16(quint16(v & 0xffff)); u16(quint16(v >> 16)); };
    bytes.append("RIFF");
    // The RIFF size leaves out its own field and the tag before it: the 36 header bytes that
    // follow, plus the samples.
    u32(36 + dataBytes);
    bytes.append("WAVEfmt ");
    u32(16);
    u16(formatTag);
    u16(channels);
    u32(rate);
    // Bytes per second, then bytes per frame: 48 kHz mono 16-bit gives 96,000 and 2, while 16 kHz
    // stereo 16-bit gives 64,000 and 4.
    u32(rate * channels * bits / 8);
    u16(quint16(channels * bits / 8));
    u16(bits);
    bytes.append("data");
    u32(dataBytes);
    return bytes;
}

// The file is closed on return, so the bytes are out of Qt's buffer before the test lets the pass
// read again. A failed check leaves this helper early but does not stop the test that called it.
void append(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Rewrites the sizes once the recording is complete, as the recorder does when it stops.
void finalise(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // The file must begin with the 44 bytes from header(); all that follows counts as samples. The
    // two sizes sit at offsets 4 and 40, both little-endian.
    const qint64 data = file.size() - 44;
    QVERIFY(file.seek(4));
    const quint32 riff = qToLittleEndian(quint32(36 + data));
    file.write(reinterpret_cast<const char *>(&riff), 4);
    QVERIFY(file.seek(40));
    const quint32 size = qToLittleEndian(quint32(data));
    file.write(reinterpret_cast<const char *>(&size), 4);
}

// Some tests expect this list to be empty, so the tests that get an output file remove it
// themselves.
QStringList outputFiles()
{
    return QDir(PrivateTemp::folder()).entryList({QStringLiteral("*.wav")}, QDir::Files);
}

} // namespace

// Each test drives the real filter against a fake engine that records the size of each append and
// the number of streams opened. Those two records show whether streamed audio was reused or
// filtered again.
class StreamingSpeakerFocusTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SpeakerFocusFixture> m_focus;
    // Valid between init() and cleanup(); outside them m_focus is null.
    FakeVoiceFocusEngine &engine() { return m_focus->engine(); }

    // The default is the same print that passFormats() hands to the pass directly, so prefixes and
    // the finishing pass agree on it. A second call for the account replaces the first print.
    void storeProfile(const QByteArray &profile = QByteArray("print"))
    {
        SessionKeychain::lockedStoreVoiceFocusProfile(profile, m_focus->account);
    }
    // The header declares zero bytes of samples, as in a recording still being written. The pass
    // therefore has to go by what the file holds, and finalise() puts the sizes right later.
    QString growingRecording(const QString &name)
    {
        const QString path = m_focus->home.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(header(1, 1, 16000, 16, 0));
        return path;
    }
    // A null `streaming` means there is no earlier pass to draw on. The handle is moved in, so the
    // finishing pass takes over the caller's share.
    QCoro::Task<QString> filter(const QString &path, std::shared_ptr<StreamingSpeakerFocus> streaming,
                                CancelToken cancel = {})
    {
        return SpeakerFocus::filterRecording(path, m_focus->account, std::move(streaming), std::nullopt, cancel);
    }

private slots:
    // A new fixture for each test starts the engine's counts at zero, which the absolute counts
    // below depend on. It must exist before storeProfile(), which reads the account from it.
    void init()
    {
        m_focus = std::make_unique<SpeakerFocusFixture>();
        storeProfile();
    }
    void cleanup() { m_focus.reset(); }

    void streamedPrefixIsReusedAndOnlyTheRestIsAppended()
    {
        // The fake clock has to be in place before the filter is made, so that the pass's first
        // wait already lands on it.
        FakeTimeScope time;
        const QString path = growingRecording(QStringLiteral("growing.wav"));
        // Five whole blocks and a tail of 1000 bytes, too short for the pass to take while it
        // follows the file.
        const QByteArray pcm = SpeakerFocusFixture::pcmOf(5 * kBlock + 1000);
        append(path, pcm.left(3 * kBlock + 500));
        const std::shared_ptr<StreamingSpeakerFocus> streaming =
            SpeakerFocus::makeStreamingFilter(path, m_focus->account, std::nullopt);
        QVERIFY(streaming);
        // The pass took the three full blocks and now waits for more.
        QVERIFY(QTest::qWaitFor([&] { return time.scheduler.pendingCount() > 0; }, 10000));
        // The 500 bytes past the third block stay unread by the engine until their block is full.
        QCOMPARE(engine().appendedBytes(), 3 * kBlock);
        QCOMPARE(time.scheduler.nextDelay(), std::optional(std::chrono::milliseconds(100)));

        // This adds 2 * kBlock + 500 bytes. With the 500 left over, the pass now finds two full
        // blocks and 1000 bytes.
        append(path, pcm.mid(3 * kBlock + 500));
        // Time stands still until the test moves it, so without this step the pass would sleep on
        // and the second wait below would see the old pending entry.
        time.advance(std::chrono::milliseconds(100));
        QVERIFY(QTest::qWaitFor([&] { return time.scheduler.pendingCount() > 0; }, 10000));
        QCOMPARE(engine().appendedBytes(), 5 * kBlock);

        finalise(path);
        TestHelpers::LogCapture log;
        // Marks where the pass's appends end, so that the check below sees just those of the
        // finishing pass.
        const qsizetype before = engine().appendSizes.size();
        const QString output = runTask(filter(path, streaming));
        // One stream in all: the finishing pass went on with the one the pass had opened.
        QCOMPARE(engine().streamsOpened, 1);
        QCOMPARE(engine().appendSizes.mid(before), QList<qsizetype>{1000});
        // The log counts frames, and a mono 16-bit frame is two bytes, hence the halving of both
        // byte counts.
        QVERIFY(log.messages(QStringLiteral("ai.velor.mac.voice-focus-enrollment"))
                    .contains(QStringLiteral("filter input frames=%1 processed before stop=%2").arg(pcm.size() / 2).arg(5 * kBlock / 2)));
        const std::optional<WavContents> written = readWav(output);
        QVERIFY(written);
        QCOMPARE(written->sampleRate, 16000u);
        // The fake engine hands its input back, so equal bytes prove that nothing was lost,
        // repeated or reordered where the streamed part meets the rest.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(written->samples.data()), qsizetype(written->samples.size() * 2)), pcm);
        QFile::remove(output);
    }

    void passFormats_data()
    {
        // `streams` tells whether the pass is expected to hand over a prefix; in the float and
        // stereo rows it gives up and answers null.
        QTest::addColumn<quint16>("formatTag");
        QTest::addColumn<quint16>("channels");
        QTest::addColumn<quint32>("rate");
        QTest::addColumn<quint16>("bits");
        QTest::addColumn<bool>("streams");
        QTest::newRow("16 kHz mono 16-bit") << quint16(1) << quint16(1) << 16000u << quint16(16) << true;
        QTest::newRow("48 kHz mono 16-bit") << quint16(1) << quint16(1) << 48000u << quint16(16) << true;
        QTest::newRow("32-bit float") << quint16(3) << quint16(1) << 16000u << quint16(32) << false;
        QTest::newRow("stereo") << quint16(1) << quint16(2) << 16000u << quint16(16) << false;
    }
    // Whatever the pass could do, the finishing pass filters the whole recording.
    void passFormats()
    {
        QFETCH(quint16, formatTag);
        QFETCH(quint16, channels);
        QFETCH(quint32, rate);
        QFETCH(quint16, bits);
        QFETCH(bool, streams);
        // The extra 100 frames leave an unfinished block at the end of the file.
        const qint64 frames = 3 * StreamingSpeakerFocus::kBlockFrames + 100;
        QByteArray data;
        // The index runs over interleaved samples, so stereo gets twice as many. At 0.3 of full
        // scale the 16-bit values stay within 9830 either way, well clear of overflow.
        for (qint64 i = 0; i < frames * channels; ++i) {
            const double value = 0.3 * std::sin(double(i) * 0.05);
            if (bits == 32) {
                const float sample = float(value);
                data.append(reinterpret_cast<const char *>(&sample), 4);
            } else {
                const qint16 sample = qint16(value * 32767);
                data.append(reinterpret_cast<const char *>(&sample), 2);
            }
        }
        const QString path = m_focus->home.filePath(QStringLiteral("recording.wav"));
        {
            // The inner scope closes the file, so everything is on disk before the pass opens it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(header(formatTag, channels, rate, bits, quint32(data.size())) + data);
        }
        CancelSource cancel;
        auto pass = StreamingSpeakerFocus::feedWhileRecording(path, QByteArray("print"), SpeakerFocusFixture::models(),
                                                                 std::nullopt, cancel.token());
        // A pass that can stream would wait for more audio without end, so it has to be cancelled.
        // One that cannot stream finishes by itself.
        if (streams) {
            // It waits for more; cancelling hands over what it reached.
            QVERIFY(QTest::qWaitFor([&] { return engine().appendedBytes() > 0; }, 10000));
            cancel.cancel();
        }
        const StreamingSpeakerFocus::PrefixHandle prefix = runTask(std::move(pass));
        QCOMPARE(bool(prefix), streams);
        // The reference is the converted audio and not `data`: in the float row `data` has four
        // bytes per sample and the output two.
        const QByteArray whole = AudioConverter::loadPCM16(path);
        if (streams) {
            // How many blocks were taken before the cancel is a matter of timing, so the test asks
            // for more than none and leaves the rest to the digest.
            QVERIFY(prefix->byteCount() > 0);
            QVERIFY(prefix->matches(whole, QByteArray("print"), SpeakerFocusFixture::models()));
        }
        const QString output = runTask(filter(path, nullptr));
        const std::optional<WavContents> written = readWav(output);
        QVERIFY(written);
        QCOMPARE(qsizetype(written->samples.size() * 2), whole.size());
        QFile::remove(output);
    }

    // A prefix may be reused if its bytes open the finished recording and both the voice print and
    // the models folder are the same. Each of these is broken in turn below.
    void prefixMatching()
    {
        const QString models = SpeakerFocusFixture::models();
        StreamingSpeakerFocus::Prefix empty(std::make_unique<FakeVoiceFocusEngine::Stream>(engine()), "print", models);
        QVERIFY(!empty.matches(QByteArray(100, '\1'), "print", models)); // nothing streamed: a fresh stream
        StreamingSpeakerFocus::Prefix prefix(std::make_unique<FakeVoiceFocusEngine::Stream>(engine()), "print", models);
        const QByteArray recording = SpeakerFocusFixture::pcmOf(4000);
        // Two appends show that the digest runs on across calls instead of covering the last one
        // alone.
        QVERIFY(prefix.append(recording.left(1000)));
        QVERIFY(prefix.append(recording.mid(1000, 1000)));
        QCOMPARE(prefix.byteCount(), 2000);
        QVERIFY(prefix.matches(recording, "print", models));
        // The boundary: a recording of exactly the 2000 streamed bytes still matches, and one a
        // byte shorter does not.
        QVERIFY(prefix.matches(recording.left(2000), "print", models));
        QVERIFY(!prefix.matches(recording.left(1999), "print", models));
        QVERIFY(!prefix.matches(recording, "another print", models));
        QVERIFY(!prefix.matches(recording, "print", models + QStringLiteral("-other")));
        QByteArray changed = recording;
        // Flips one bit inside the 2000 streamed bytes. A change after them would not count, since
        // the prefix has not seen that part.
        changed[1500] = char(changed[1500] ^ 1);
        QVERIFY(!prefix.matches(changed, "print", models));
        QVERIFY(prefix.matches(recording, "print", models)); // the running digest is left as it was
    }

    void recordingShorterThanABlockStartsAFreshStream()
    {
        FakeTimeScope time;
        const QString path = growingRecording(QStringLiteral("short.wav"));
        // One 16-bit sample short of a block, so the pass opens a stream but has nothing to put in
        // it.
        append(path, SpeakerFocusFixture::pcmOf(kBlock - 2));
        const auto streaming = SpeakerFocus::makeStreamingFilter(path, m_focus->account, std::nullopt);
        QVERIFY(QTest::qWaitFor([&] { return time.scheduler.pendingCount() > 0; }, 10000));
        finalise(path);
        const QString output = runTask(filter(path, streaming));
        // The empty prefix does not match, so the finishing pass opens a second stream and feeds
        // it the recording from the start.
        QCOMPARE(engine().streamsOpened, 2);
        QCOMPARE(engine().appendSizes, (QList<qsizetype>{6400, 6400, kBlock - 2 - 12800}));
        QFile::remove(output);
    }

    void storedProfileChangedSinceRecordingStarted()
    {
        FakeTimeScope time;
        const QString path = growingRecording(QStringLiteral("changed.wav"));
        append(path, SpeakerFocusFixture::pcmOf(2 * kBlock));
        const auto streaming = SpeakerFocus::makeStreamingFilter(path, m_focus->account, std::nullopt);
        QVERIFY(QTest::qWaitFor([&] { return time.scheduler.pendingCount() > 0; }, 10000));
        QCOMPARE(engine().appendedBytes(), 2 * kBlock);
        // The pass has already used the old print by now; its blocks were filtered for another
        // voice and must not be reused.
        storeProfile(QByteArray("a new print"));
        finalise(path);
        const QString output = runTask(filter(path, streaming));
        QCOMPARE(engine().streamsOpened, 2);
        // Two blocks from the pass and the same two once more on the new stream.
        QCOMPARE(engine().appendedBytes(), 4 * kBlock); // the whole recording again
        QFile::remove(output);
    }

    void finishingChunks_data()
    {
        QTest::addColumn<qsizetype>("bytes");
        QTest::addColumn<QList<qsizetype>>("chunks");
        // Chunks hold at most 6400 bytes and the last takes what is left, even a single byte.
        // Empty input appends nothing at all, not one empty chunk.
        QTest::newRow("12,800") << qsizetype(12800) << QList<qsizetype>{6400, 6400};
        QTest::newRow("12,801") << qsizetype(12801) << QList<qsizetype>{6400, 6400, 1};
        QTest::newRow("none") << qsizetype(0) << QList<qsizetype>{};
    }
    void finishingChunks()
    {
        QFETCH(qsizetype, bytes);
        QFETCH(QList<qsizetype>, chunks);
        FakeVoiceFocusEngine::Stream stream(engine());
        SpeakerFocus::appendRemainder(stream, QByteArray(bytes, '\1'), 0, {});
        QCOMPARE(engine().appendSizes, chunks);
    }

    void silenceAndCancellationLeaveNoFile()
    {
        const QString path = m_focus->writeReading(20000);
        engine().silentOutput = true;
        try {
            (void)runTask(filter(path, nullptr));
            QFAIL("filtered");
        } catch (const SpeakerFocusFailure &failure) {
            QCOMPARE(failure.kind(), Kind::noSpeech);
        }
        QCOMPARE(outputFiles(), QStringList());

        // The first run left its chunk sizes behind; they are cleared so that the count below
        // covers the cancelled run alone.
        engine().silentOutput = false;
        engine().appendSizes.clear();
        CancelSource cancel;
        // Cancelling from inside the engine fixes the moment: the first chunk is in and the second
        // not yet begun. The callback refers to the local `cancel`, so no append may happen after
        // this test returns.
        engine().afterAppend = [&] { cancel.cancel(); };
        QVERIFY_THROWS_EXCEPTION(CancelledError, runTask(filter(path, nullptr, cancel.token())));
        QCOMPARE(engine().appendSizes.size(), 1); // stopped at the next chunk
        QCOMPARE(outputFiles(), QStringList());
    }

    void nothingToFilterWith()
    {
        const QString path = m_focus->writeReading(20000);
        // Another account has no stored print, so there is nothing to stream with and the answer
        // is null.
        QVERIFY(!SpeakerFocus::makeStreamingFilter(path, QStringLiteral("velor-user:other"), std::nullopt));
        // Turns the failure into a value to compare. A run that succeeds has no kind to return, so
        // it throws and fails the test.
        const auto kindOf = [&] {
            try {
                (void)runTask(filter(path, nullptr));
            } catch (const SpeakerFocusFailure &failure) {
                return failure.kind();
            }
            throw std::runtime_error("filtered");
        };
        QCOMPARE(Keychain::shared().remove(SpeakerFocusFixture::profileItem(m_focus->account)), KeychainStatus::success);
        QVERIFY(!SpeakerFocus::makeStreamingFilter(path, m_focus->account, std::nullopt));
        QCOMPARE(kindOf(), Kind::profile);
        // The print is put back first, so that the missing engine is the one cause left for the
        // refusals that follow.
        storeProfile();
        engine().available = false; // the running app: no engine, no models
        QVERIFY(!SpeakerFocus::makeStreamingFilter(path, m_focus->account, std::nullopt));
        QCOMPARE(kindOf(), Kind::profile);
        // Covers the whole test: each refusal came before a stream was opened.
        QCOMPARE(engine().streamsOpened, 0);
        QCOMPARE(outputFiles(), QStringList());
    }
};

VELOR_TEST(StreamingSpeakerFocusTest)

#include "StreamingSpeakerFocusTest.moc"
