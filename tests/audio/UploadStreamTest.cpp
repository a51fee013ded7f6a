/*
 * Checks that audio encoded during capture gives the same upload as converting the finished WAV
 * file. A test writes a synthetic signal to a temporary file, registers a stream under that path
 * and feeds it the same samples in chunks; audioPart then finds the stream by path and either uses
 * its Opus or encodes the file. The captured log line tells which way was taken: streamed, whole
 * or denoised. Other tests drive the stream directly through append and finish, or the registry
 * through registerStream and take.
 */
#include "audio/AudioConverter.h"
#include "audio/FileReadError.h"
#include "audio/HistoryRecording.h"
#include "audio/UploadStream.h"

#include "AudioTestSignals.h"
#include "fakes/FakeTime.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <limits>
#include <numeric>
#include <random>

using TestHelpers::LogCapture;
using TestHelpers::runTask;

namespace {

// Copies the samples into a mono float buffer. The capacity is at least one frame, so a count of 0
// still gives a buffer, with its frame length set to 0.
PCMBuffer floatBuffer(const float *samples, std::size_t count, double rate)
{
    auto buffer = PCMBuffer::make(*PCMFormat::standard(rate, 1), quint32(std::max<std::size_t>(count, 1)));
    std::copy(samples, samples + count, buffer->floatChannel(0));
    buffer->setFrameLength(quint32(count));
    return std::move(*buffer);
}

// Feeds `samples` to the stream in chunks of the given sizes, cycling through them.
void feed(UploadStream &stream, const std::vector<float> &samples, double rate, const std::vector<int> &sizes)
{
    // sizes must not be empty, as the index is taken modulo its length, and must hold a size above
    // 0, or offset would never reach the end.
    std::size_t offset = 0;
    for (std::size_t i = 0; offset < samples.size(); ++i) {
        // The last chunk is cut to what is left: 120000 samples by 4096 make 29 full chunks and
        // one of 1216.
        const std::size_t count = std::min(std::size_t(sizes[i % sizes.size()]), samples.size() - offset);
        stream.append(floatBuffer(samples.data() + offset, count, rate));
        offset += count;
    }
}

std::vector<std::int16_t> pcmOf(const QByteArray &bytes)
{
    const auto *samples = reinterpret_cast<const std::int16_t *>(bytes.constData());
    return {samples, samples + bytes.size() / 2};
}

} // namespace

class UploadStreamTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this before each test function and data row. Replacing the optional's value
    // removes the old directory and makes a new one, so rows can reuse a file name without meeting
    // an earlier path.
    void init()
    {
        // Nothing from an earlier test may linger in the registry.
        m_dir.emplace();
    }

    // The stream sees the samples the WAV file holds, so converting the finished file gives the
    // same bytes whatever sizes the capture delivered, and the streamed Opus is used.
    void chunkingDoesNotMatter_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("48 kHz by 1") << 48000.0 << QList<int>{1};
        QTest::newRow("48 kHz by 7") << 48000.0 << QList<int>{7};
        QTest::newRow("48 kHz by 20 ms") << 48000.0 << QList<int>{960};
        QTest::newRow("48 kHz by 4096") << 48000.0 << QList<int>{4096};
        QTest::newRow("48 kHz mixed") << 48000.0 << QList<int>{1, 4096, 333, 2, 1024, 959};
        // 44.1 kHz to 16 kHz is a ratio of 441 to 160, while 48 kHz is a plain 3 to 1 and 16 kHz
        // needs no change of rate.
        QTest::newRow("44.1 kHz by 441") << 44100.0 << QList<int>{441};
        QTest::newRow("16 kHz by 320") << 16000.0 << QList<int>{320};
    }

    void chunkingDoesNotMatter()
    {
        QFETCH(double, rate);
        QFETCH(QList<int>, sizes);
        // A clean recording: well above the denoiser's threshold.
        const auto samples = AudioTestSignals::speechLike(rate, 2.5, 0.0005);
        const QString path = m_dir->filePath(QStringLiteral("velor-clean.wav"));
        QVERIFY(AudioTestSignals::writeWAV(path, samples, int(rate)));
        checkStreamed(path, samples, rate, std::vector<int>(sizes.begin(), sizes.end()));
    }

    // Every chunk size from 1 to 4096 frames in one recording (about 175 s at 48 kHz).
    void everyChunkSize()
    {
        std::vector<int> sizes(4096);
        std::iota(sizes.begin(), sizes.end(), 1);
        std::shuffle(sizes.begin(), sizes.end(), std::mt19937(3));
        // 1 + 2 + ... + 4096 is 8390656. As the signal has exactly that length, feed goes through
        // the sizes once and cuts no chunk.
        const std::size_t total = std::accumulate(sizes.begin(), sizes.end(), std::size_t(0));
        // One second more than needed is generated, so that resize shortens the signal and does
        // not pad it with zeros.
        std::vector<float> samples = AudioTestSignals::speechLike(48000, double(total) / 48000 + 1, 0.0005);
        samples.resize(total);
        const QString path = m_dir->filePath(QStringLiteral("velor-long.wav"));
        QVERIFY(AudioTestSignals::writeWAV(path, samples, 48000));
        // The label alone says the stream's samples equal the file's (the slow second pass of the
        // table above is left out here).
        checkStreamed(path, samples, 48000, sizes, false);
    }

    void labels_data()
    {
        // A lost buffer turns streamed into whole for the clean signal; the noisy one is denoised
        // either way.
        QTest::addColumn<double>("noise");
        QTest::addColumn<bool>("dropChunk");
        QTest::addColumn<QString>("label");
        QTest::newRow("clean, all seen") << 0.0005 << false << "streamed";
        QTest::newRow("clean, a buffer lost") << 0.0005 << true << "whole";
        QTest::newRow("noisy") << 0.05 << false << "denoised";
        QTest::newRow("noisy, a buffer lost") << 0.05 << true << "denoised";
    }

    void labels()
    {
        QFETCH(double, noise);
        QFETCH(bool, dropChunk);
        QFETCH(QString, label);
        const auto samples = AudioTestSignals::speechLike(48000, 2, noise);
        const QString path = m_dir->filePath(QStringLiteral("velor-take.wav"));
        QVERIFY(AudioTestSignals::writeWAV(path, samples, 48000));
        auto stream = UploadStream::create(48000);
        QVERIFY(stream);
        UploadStream::registerStream(stream, path);
        // 2 s at 48 kHz are 96000 samples, or 100 chunks of 960. Skipping index 40 leaves out
        // samples 38400 to 39359, so the stream holds 20 ms less than the file.
        for (std::size_t offset = 0, index = 0; offset < samples.size(); offset += 960, ++index) {
            if (dropChunk && index == 40)
                continue;
            stream->append(floatBuffer(samples.data() + offset, std::min<std::size_t>(960, samples.size() - offset), 48000));
        }
        stream.reset(); // the capture pipeline lets go; the registry still holds it

        LogCapture log;
        const AudioUploadPart part = runTask(UploadStream::audioPart(path));
        QCOMPARE(part.filename, QStringLiteral("clip.opus"));
        QCOMPARE(part.contentType, QStringLiteral("audio/opus"));
        const QStringList lines = log.tagged(QStringLiteral("MAC-UPLOAD"));
        QCOMPARE(lines.size(), 1);
        const QRegularExpression shape(QStringLiteral("^MAC-UPLOAD audio (\\w+) \\d+ms frames=(\\d+)$"));
        const auto match = shape.match(lines.first());
        QVERIFY2(match.hasMatch(), qPrintable(lines.first()));
        QCOMPARE(match.captured(1), label);
        // 96000 samples become 32000 at 16 kHz. A lost chunk is worth 320 of these, more than the
        // tolerance, so even then the count must be that of the whole file.
        QVERIFY(std::abs(match.captured(2).toInt() - 32000) <= 32);
        // Whatever the way, the result is a well-formed stream of 60 ms packets.
        const auto packets = HistoryRecording::opusPackets(part.data);
        // 32000 / 960 is 33.3, which rounds up to 34 packets.
        QVERIFY(std::abs(int(packets.size()) - 34) <= 1);

        // The stream was taken: a second call encodes the whole file again, without a log line.
        log.clear();
        const AudioUploadPart again = runTask(UploadStream::audioPart(path));
        QCOMPARE(again.filename, QStringLiteral("clip.opus"));
        QVERIFY(log.tagged(QStringLiteral("MAC-UPLOAD")).isEmpty());
        // In the whole and denoised rows the first call must already give what the file alone
        // gives, so the bytes are equal. The streamed row is not compared.
        if (label != QLatin1String("streamed"))
            QCOMPARE(again.data, part.data);
    }

    // Captured samples are quantised like the WAV file: at 16 kHz they come out as they are.
    void quantisesLikeTheFile()
    {
        auto stream = UploadStream::create(16000);
        // Scaled by 32768, 1.0 and 2.0 exceed the range and are held at 32767, while -1.0 fits as
        // -32768. The half steps round away from zero to 1 and -1, and NaN becomes 0.
        const float step = 1.0f / 32768.0f;
        const float samples[] = {1.0f, -1.0f, 0.5f * step, std::numeric_limits<float>::quiet_NaN(), -0.5f * step, 2.0f};
        stream->append(floatBuffer(samples, std::size(samples), 16000));
        const auto output = stream->finish();
        QVERIFY(output);
        QCOMPARE(pcmOf(output->pcm16), (std::vector<std::int16_t>{32767, -32768, 1, 0, -1, 32767}));
        // Fewer than 960 samples still make one packet, at the end.
        QCOMPARE(HistoryRecording::opusPackets(output->opus).size(), std::size_t(1));
        // A stream can be finished once; the second call returns nothing.
        QVERIFY(!stream->finish());
    }

    void ignoresUnusableBuffers()
    {
        auto stream = UploadStream::create(48000);
        const auto samples = AudioTestSignals::sine(48000, 0.2, 440, 0.3);
        stream->append(floatBuffer(samples.data(), 0, 48000));
        // If this Int16 buffer were counted, its 480 frames would add 160 at 16 kHz, ten times the
        // tolerance below. The 9600 float samples alone give 3200.
        auto int16 = *PCMBuffer::make(*PCMFormat::make(PCMSampleFormat::Int16, 48000, 1, true), 480);
        int16.setFrameLength(480);
        stream->append(int16);
        stream->append(floatBuffer(samples.data(), samples.size(), 48000));
        const auto output = stream->finish();
        QVERIFY(output);
        QVERIFY(std::abs(int(output->pcm16.size() / 2) - 3200) <= 16);
    }

    void streamWithoutAudio()
    {
        auto stream = UploadStream::create(48000);
        // finish returns nothing when no buffer came in, and create returns null for a rate of 0
        // or NaN, so callers have to check both.
        QVERIFY(!stream->finish());
        QVERIFY(!UploadStream::create(0));
        QVERIFY(!UploadStream::create(std::numeric_limits<double>::quiet_NaN()));
    }

    void registryKeepsTwoAtMost()
    {
        FakeTimeScope time;
        const QString a = m_dir->filePath(QStringLiteral("a.wav"));
        const QString b = m_dir->filePath(QStringLiteral("b.wav"));
        const QString c = m_dir->filePath(QStringLiteral("c.wav"));
        // The streams are passed as temporaries, so the registry has to keep them alive. The clock
        // moves between registrations to give the entries different ages, and the third one pushes
        // out the oldest.
        UploadStream::registerStream(UploadStream::create(48000), a);
        time.clock.advance(std::chrono::seconds(10));
        UploadStream::registerStream(UploadStream::create(48000), b);
        time.clock.advance(std::chrono::seconds(10));
        UploadStream::registerStream(UploadStream::create(48000), c);
        QVERIFY(!UploadStream::take(a));
        QVERIFY(UploadStream::take(b));
        QVERIFY(UploadStream::take(c));
        // take removes the entry, so a stream is handed out once.
        QVERIFY(!UploadStream::take(c));
    }

    void registryDropsOldEntries()
    {
        FakeTimeScope time;
        const QString a = m_dir->filePath(QStringLiteral("a.wav"));
        const QString b = m_dir->filePath(QStringLiteral("b.wav"));
        UploadStream::registerStream(UploadStream::create(48000), a);
        // Two entries fit in the registry, as the test above shows, so a is dropped for its age of
        // 901 seconds and not for lack of room.
        time.clock.advance(std::chrono::seconds(901));
        UploadStream::registerStream(UploadStream::create(48000), b);
        QVERIFY(!UploadStream::take(a));
        QVERIFY(UploadStream::take(b));
    }

    void registryFindsOtherSpellings()
    {
        const QString path = m_dir->filePath(QStringLiteral("velor-x.wav"));
        auto stream = UploadStream::create(48000);
        UploadStream::registerStream(stream, path);
        // Neither the directory sub nor the file is created, so the spellings have to match
        // without help from the file system.
        const QString spelled = m_dir->path() + QStringLiteral("/./sub/../velor-x.wav");
        QCOMPARE(UploadStream::take(spelled), stream);
    }

    void uploadPartFallbacks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("filename");
        QTest::addColumn<QString>("contentType");
        const QByteArray stream = QByteArray::fromHex("0003AABBCC");
        QTest::newRow("opus file") << "rec.opus" << stream << "clip.opus" << "audio/opus";
        QTest::newRow("OPUS in capitals is a recording") << "rec.OPUS" << stream << "clip.wav" << "audio/wav";
        QTest::newRow("not audio") << "rec.wav" << QByteArray("RIFF....WAVEnonsense") << "clip.wav" << "audio/wav";
        QTest::newRow("empty opus file") << "empty.opus" << QByteArray() << "clip.wav" << "audio/wav";
        const std::vector<std::int16_t> nothing;
        QTest::newRow("WAV without frames") << "none.wav" << HistoryRecording::wavData(nothing, 48000) << "clip.wav" << "audio/wav";
    }

    void uploadPartFallbacks()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, filename);
        QFETCH(QString, contentType);
        const QString path = m_dir->filePath(name);
        QVERIFY(AudioTestSignals::writeFile(path, content));
        const AudioUploadPart part = runTask(UploadStream::audioPart(path));
        // The file's bytes go out unchanged in each row; only the name and type differ. The suffix
        // is compared with its case, and an empty .opus file is not labelled as Opus.
        QCOMPARE(part.data, content);
        QCOMPARE(part.filename, filename);
        QCOMPARE(part.contentType, contentType);
    }

    void uploadPartOfMissingFileThrows()
    {
        // This stays false both when nothing is thrown and when the error has another kind.
        bool thrown = false;
        try {
            (void)runTask(UploadStream::audioPart(m_dir->filePath(QStringLiteral("gone.wav"))));
        } catch (const FileReadError &error) {
            thrown = error.kind() == FileReadError::Kind::noSuchFile;
        }
        QVERIFY(thrown);
    }

    // Kept recordings are encoded without a stream and without a log line.
    void opusDataWithoutStream()
    {
        const auto samples = AudioTestSignals::speechLike(48000, 1, 0.0005);
        const QString path = m_dir->filePath(QStringLiteral("kept.wav"));
        QVERIFY(AudioTestSignals::writeWAV(path, samples, 48000));
        LogCapture log;
        const auto data = UploadStream::opusData(path);
        QVERIFY(data && !data->isEmpty());
        // One second is 16000 frames at 16 kHz; 16000 / 960 is 16.7, so there are 17 packets.
        QCOMPARE(HistoryRecording::opusPackets(*data).size(), std::size_t(17));
        QVERIFY(log.tagged(QStringLiteral("MAC-UPLOAD")).isEmpty());
        const std::vector<std::int16_t> nothing;
        // The file is replaced by one without frames, for which there is no result, rather than an
        // empty one.
        QVERIFY(AudioTestSignals::writeFile(path, HistoryRecording::wavData(nothing, 16000)));
        QVERIFY(!UploadStream::opusData(path));
    }

private:
    // Expects audioPart to use the registered stream's packets and, with compareAgain, checks them
    // against a second stream. A failing QVERIFY or QCOMPARE returns from this helper alone and
    // the caller would go on, so the tests call it last.
    void checkStreamed(const QString &path, const std::vector<float> &samples, double rate, const std::vector<int> &sizes,
                       bool compareAgain = true)
    {
        auto stream = UploadStream::create(rate);
        QVERIFY(stream);
        UploadStream::registerStream(stream, path);
        feed(*stream, samples, rate, sizes);
        LogCapture log;
        const AudioUploadPart part = runTask(UploadStream::audioPart(path), std::chrono::seconds(120));
        const QStringList lines = log.tagged(QStringLiteral("MAC-UPLOAD audio streamed"));
        // On failure the message lists the MAC-UPLOAD lines, which shows the label that came
        // instead.
        QVERIFY2(lines.size() == 1, qPrintable(log.tagged(QStringLiteral("MAC-UPLOAD")).join(QLatin1Char('\n'))));
        QCOMPARE(part.filename, QStringLiteral("clip.opus"));
        // The streamed packets decode to the length of the recording (60 ms packets, the last padded).
        const qsizetype expectedFrames = qsizetype(std::llround(double(samples.size()) * 16000 / rate));
        const auto packets = HistoryRecording::opusPackets(part.data);
        // 120000 samples at 48 kHz give 40000 expected frames, and 42 packets hold 40320. One
        // packet is allowed for the padding, plus 32 frames.
        QVERIFY(std::abs(qsizetype(packets.size()) * 960 - expectedFrames) <= 960 + 32);
        if (!compareAgain)
            return;
        // The stream's 16 kHz samples are byte for byte what the file converts to.
        auto again = UploadStream::create(rate);
        // audioPart has taken the first stream, so a new one is fed, in chunks of 4096 whatever
        // sizes the row used. Equal bytes then show that chunk edges leave no trace in the samples
        // or the packets.
        feed(*again, samples, rate, {4096});
        const auto output = again->finish();
        QVERIFY(output);
        QCOMPARE(output->pcm16, AudioConverter::loadPCM16(path));
        QCOMPARE(output->opus, part.data);
    }

    std::optional<QTemporaryDir> m_dir;
};

// A Q_OBJECT class defined in a .cpp file needs its moc output included after the class, or its
// meta-object code is missing at link time.
VELOR_TEST(UploadStreamTest)
#include "UploadStreamTest.moc"
