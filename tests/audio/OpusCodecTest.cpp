/*
 * Checks the path from captured audio to Opus packets and back, plus the reading of recorded
 * files. The converter turns PCM buffers of one fixed input format into 16 kHz mono 16-bit
 * samples, the encoder cuts such samples into packets of 960, and the decoder returns 960 samples
 * per packet. Converter and encoder keep state between calls: samples short of a packet stay
 * pending, and the resampler's tail comes out only when it is drained. So the tests feed
 * consecutive pieces in order and count what comes out. Signals are synthetic sines, whose length
 * and RMS can be worked out beforehand.
 */
#include "audio/AudioConverter.h"
#include "audio/AudioInputFormat.h"
#include "audio/FileReadError.h"
#include "audio/OpusStreamEncoder.h"

#include "AudioTestSignals.h"
#include "support/TestRegistry.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <opus.h>

#include <limits>

namespace {

// Copies only the filled part, frameLength and not frameCapacity. The vector stays valid after the
// buffer is gone.
std::vector<std::int16_t> samplesOf(const PCMBuffer &buffer)
{
    return {buffer.int16Channel(0), buffer.int16Channel(0) + buffer.frameLength()};
}

// Builds a mono Float32 buffer. An empty sample list still asks for room for one frame and then
// sets the length to 0, so tests can pass a buffer that exists but holds nothing.
PCMBuffer floatBuffer(const std::vector<float> &samples, double rate)
{
    auto buffer = PCMBuffer::make(*PCMFormat::standard(rate, 1), quint32(std::max<std::size_t>(samples.size(), 1)));
    std::copy(samples.begin(), samples.end(), buffer->floatChannel(0));
    buffer->setFrameLength(quint32(samples.size()));
    return std::move(*buffer);
}

} // namespace

class OpusCodecTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A packet takes 960 samples, 60 ms at 16 kHz, and the rest waits for the next call. 2000
    // gives two packets and leaves 80; a further 1840 makes 1920 with those 80, exactly two more.
    // The row 959 then 1 shows that a packet leaves as soon as its last sample arrives.
    void encoderPacketsAndPending_data()
    {
        QTest::addColumn<QList<int>>("chunks");
        QTest::addColumn<QList<int>>("packetsPerChunk");
        QTest::addColumn<int>("pending");
        QTest::newRow("959 then 1") << QList<int>{959, 1} << QList<int>{0, 1} << 0;
        QTest::newRow("960") << QList<int>{960} << QList<int>{1} << 0;
        QTest::newRow("2000") << QList<int>{2000} << QList<int>{2} << 80;
        QTest::newRow("2000 then 1840") << QList<int>{2000, 1840} << QList<int>{2, 2} << 0;
        QTest::newRow("empty") << QList<int>{0} << QList<int>{0} << 0;
    }

    void encoderPacketsAndPending()
    {
        QFETCH(QList<int>, chunks);
        QFETCH(QList<int>, packetsPerChunk);
        QFETCH(int, pending);
        auto encoder = OpusStreamEncoder::create();
        QVERIFY(encoder);
        const auto tone = AudioTestSignals::toInt16(AudioTestSignals::sine(16000, 1, 440, 0.4));
        std::size_t offset = 0;
        for (int i = 0; i < chunks.size(); ++i) {
            const auto packets = encoder->append(std::span(tone).subspan(offset, std::size_t(chunks[i])));
            // Each chunk starts where the last one ended, as in a live stream. The longest row
            // uses 3840 of the tone's 16000 samples, so the subspan stays in range.
            offset += std::size_t(chunks[i]);
            QCOMPARE(int(packets.size()), packetsPerChunk[i]);
            for (const QByteArray &packet : packets)
                QVERIFY(packet.size() >= 1 && packet.size() <= OpusFormat::maxPacketBytes);
        }
        QCOMPARE(int(encoder->pendingCount()), pending);
    }

    // The two large sizes stand on either side of the limit. As both packets are validly padded,
    // 1501 is refused for its length and not for its content.
    void decoderPacketSizes_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("empty") << 0 << false;
        QTest::newRow("1500 bytes") << 1500 << true;
        QTest::newRow("1501 bytes") << 1501 << false;
    }

    // Real packets padded to the size (RFC 6716 padding keeps them valid).
    void decoderPacketSizes()
    {
        QFETCH(int, size);
        QFETCH(bool, decodes);
        auto encoder = OpusStreamEncoder::create();
        auto decoder = OpusStreamDecoder::create();
        QVERIFY(encoder && decoder);
        // Exactly one packet's worth: 0.06 s at 16 kHz is 960 samples. encodePacket gets a bare
        // pointer without a length, so the caller has to supply enough samples.
        const auto tone = AudioTestSignals::toInt16(AudioTestSignals::sine(16000, 0.06, 440, 0.4));
        QByteArray packet = *encoder->encodePacket(tone.data());
        if (size > packet.size()) {
            const int original = int(packet.size());
            // The padding is done in place, so the array must have its final size before the call,
            // and the original length has to be remembered from before the resize.
            packet.resize(size);
            QCOMPARE(opus_packet_pad(reinterpret_cast<unsigned char *>(packet.data()), original, size), OPUS_OK);
        } else {
            // Reached by the empty row, where shrinking leaves no bytes at all.
            packet.resize(size);
        }
        const auto samples = decoder->decode(packet);
        QCOMPARE(samples.has_value(), decodes);
        if (decodes)
            QCOMPARE(int(samples->size()), OpusFormat::samplesPerPacket);
    }

    // Both inputs are turned down by an empty result and not by an exception. The second would
    // need 1920 samples at 16 kHz, twice what a decoded packet may hold.
    void decoderRejectsGarbage()
    {
        auto decoder = OpusStreamDecoder::create();
        // Code 3 packet announcing 0 frames: invalid.
        QVERIFY(!decoder->decode(QByteArray::fromHex("0300")));
        // 120 ms of audio does not fit the 960 samples of one packet.
        QVERIFY(!decoder->decode(QByteArray::fromHex("1B02" "0000")));
    }

    void encodeDecodeKeepsTone()
    {
        auto encoder = OpusStreamEncoder::create(OpusFormat::uploadBitRate);
        auto decoder = OpusStreamDecoder::create();
        const auto tone = AudioTestSignals::toInt16(AudioTestSignals::sine(16000, 1.2, 440, 0.3));
        std::vector<std::int16_t> decoded;
        for (const QByteArray &packet : encoder->append(tone)) {
            QVERIFY(packet.size() <= OpusFormat::maxPacketBytes);
            const auto samples = decoder->decode(packet);
            QVERIFY(samples);
            decoded.insert(decoded.end(), samples->begin(), samples->end());
        }
        // 1.2 s are 19200 samples, exactly 20 packets of 60 ms, so nothing is left pending in the
        // encoder and the decoded length equals the tone's.
        QCOMPARE(decoded.size(), std::size_t(1200) / 60 * 960);
        // Skip the codec's start-up; compare the settled part.
        const std::vector<std::int16_t> reference(tone.begin() + 1600, tone.end() - 2000);
        // Both parts skip the first 100 ms, but this one runs 2000 samples further than the
        // reference. The codec delays the signal, and the extra length leaves room to line the two
        // up.
        const std::vector<std::int16_t> settled(decoded.begin() + 1600, decoded.end());
        const double snr = AudioTestSignals::snrDB(reference, settled, 400);
        QVERIFY2(snr > 20, qPrintable(QStringLiteral("SNR %1 dB").arg(snr)));
    }

    // The first three rows fit the frames scaled to 16 kHz plus 16 spare: 480 at 48 kHz gives 160
    // + 16 = 176, and 100 at 8 kHz gives 200 + 16 = 216. An empty input does not follow this and
    // gets 512.
    void converterCapacities_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("capacity");
        QTest::newRow("48 kHz, 480 frames") << 48000.0 << 480 << 176;
        QTest::newRow("44.1 kHz, 441 frames") << 44100.0 << 441 << 176;
        QTest::newRow("8 kHz, 100 frames") << 8000.0 << 100 << 216;
        QTest::newRow("empty") << 48000.0 << 0 << 512;
    }

    void converterCapacities()
    {
        QFETCH(double, rate);
        QFETCH(int, frames);
        QFETCH(int, capacity);
        auto converter = AudioConverter::create(*PCMFormat::standard(rate, 1));
        QVERIFY(converter);
        const auto out = converter->convert(floatBuffer(std::vector<float>(std::size_t(frames), 0.1f), rate), false);
        QVERIFY(out);
        // This is the room in the output buffer, not the number of samples in it; without a drain
        // the resampler may still hold some back.
        QCOMPARE(int(out->frameCapacity()), capacity);
        QCOMPARE(out->format(), PCMFormat::int16Mono16k());
    }

    // The tail comes out at the drain, and after that the stream is over: empty, not none.
    void converterDrainsOnce()
    {
        auto converter = AudioConverter::create(*PCMFormat::standard(48000, 1));
        const auto input = AudioTestSignals::sine(48000, 0.5, 300, 0.5);
        const auto running = converter->convert(floatBuffer(input, 48000), false);
        QVERIFY(running);
        // The empty buffer has to be in the converter's own input format, since a buffer of
        // another format is refused.
        auto empty = *PCMBuffer::make(converter->inputFormat(), 1);
        const auto tail = converter->convert(empty, true);
        QVERIFY(tail);
        QVERIFY(tail->frameLength() > 0);
        const std::size_t total = running->frameLength() + tail->frameLength();
        // 0.5 s are 24000 frames at 48 kHz and so about 8000 at 16 kHz. Only the sum of both parts
        // is checked, because how much the resampler keeps back until the drain is its own affair.
        QVERIFY2(std::abs(double(total) - 8000.0) <= 16, qPrintable(QString::number(total)));
        const auto second = converter->convert(empty, true);
        QVERIFY(second);
        QCOMPARE(second->frameLength(), 0u);
    }

    // Buffers of any size go in; when a buffer comes back full more follow, joined into one.
    void converterJoinsFullBuffers()
    {
        auto converter = AudioConverter::create(*PCMFormat::standard(48000, 1));
        const auto input = AudioTestSignals::sine(48000, 1, 300, 0.5);
        std::vector<std::int16_t> chunked;
        // 48000 samples make eleven pieces of 4096 and a last one of 2944, which is why the end of
        // each piece is capped at the input's size.
        for (std::size_t offset = 0; offset < input.size(); offset += 4096) {
            const std::vector<float> part(input.begin() + std::ptrdiff_t(offset),
                                          input.begin() + std::ptrdiff_t(std::min(offset + 4096, input.size())));
            const auto out = converter->convert(floatBuffer(part, 48000), false);
            QVERIFY(out);
            const auto samples = samplesOf(*out);
            chunked.insert(chunked.end(), samples.begin(), samples.end());
        }
        const auto tail = converter->convert(*PCMBuffer::make(converter->inputFormat(), 1), true);
        chunked.insert(chunked.end(), tail->int16Channel(0), tail->int16Channel(0) + tail->frameLength());

        // A second converter is needed because the first has been drained and its stream is over.
        // Its result for the whole second in one call is the reference.
        auto whole = AudioConverter::create(*PCMFormat::standard(48000, 1));
        const auto all = whole->convert(floatBuffer(input, 48000), false);
        const auto wholeTail = whole->convert(*PCMBuffer::make(whole->inputFormat(), 1), true);
        auto expected = samplesOf(*all);
        expected.insert(expected.end(), wholeTail->int16Channel(0), wholeTail->int16Channel(0) + wholeTail->frameLength());
        // Sample for sample, without tolerance: where the input is cut must not show in the
        // output, so the resampler has to carry its state across calls.
        QCOMPARE(chunked, expected);
        // The tone survives at its level: 0.5 full scale has an RMS of about 11585.
        double sum = 0;
        // Leaves out the edges, where the resampler starts and ends. The 14000 samples hold 262.5
        // periods of 300 Hz, a whole number of half periods, so the RMS is not skewed by a partial
        // one.
        for (std::size_t i = 1000; i < 15000; ++i)
            sum += double(expected[i]) * expected[i];
        QVERIFY(std::abs(std::sqrt(sum / 14000) - 11585) < 200);
    }

    void converterTakesChannelZero()
    {
        const auto format = *PCMFormat::make(PCMSampleFormat::Int16, 16000, 2, true);
        auto converter = AudioConverter::create(format);
        auto buffer = *PCMBuffer::make(format, 3);
        // Three stereo frames, left and right in turn. The -7 marks the second channel: mixing the
        // two would turn the first frame into about 46, and misreading the layout would let a -7
        // through.
        const std::int16_t interleaved[] = {100, -7, 200, -7, -300, -7};
        std::copy(std::begin(interleaved), std::end(interleaved), buffer.int16Channel(0));
        // Counted in frames, so 3 for the six values copied.
        buffer.setFrameLength(3);
        const auto out = converter->convert(buffer, false);
        QVERIFY(out);
        // 16 kHz passes through sample for sample.
        QCOMPARE(samplesOf(*out), (std::vector<std::int16_t>{100, 200, -300}));
        // A buffer of another format is refused.
        QVERIFY(!converter->convert(floatBuffer({0.1f}, 16000), false));
    }

    void friendlyInputFormat_data()
    {
        QTest::addColumn<double>("hardwareRate");
        QTest::addColumn<int>("hardwareChannels");
        QTest::addColumn<double>("tapRate");
        QTest::addColumn<bool>("tapInterleaved");
        QTest::addColumn<bool>("expectTap");
        QTest::addColumn<bool>("expectNone");
        // Every ordered comparison with NaN is false, so a plain test for a rate of 0 or less
        // would let it pass; the row makes sure it is refused as well.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("tap fits") << 48000.0 << 2 << 48000.0 << false << true << false;
        QTest::newRow("tap at 16 kHz") << 48000.0 << 2 << 16000.0 << false << false << false;
        // The rate and channels match here, so the interleaving alone rules the tap's format out.
        QTest::newRow("tap interleaved") << 48000.0 << 2 << 48000.0 << true << false << false;
        QTest::newRow("0 Hz") << 0.0 << 2 << 48000.0 << false << false << true;
        QTest::newRow("NaN Hz") << nan << 2 << 48000.0 << false << false << true;
        QTest::newRow("0 channels") << 48000.0 << 0 << 48000.0 << false << false << true;
    }

    void friendlyInputFormat()
    {
        QFETCH(double, hardwareRate);
        QFETCH(int, hardwareChannels);
        QFETCH(double, tapRate);
        QFETCH(bool, tapInterleaved);
        QFETCH(bool, expectTap);
        QFETCH(bool, expectNone);
        const PCMFormat hardware{PCMSampleFormat::Float32, hardwareRate, quint32(hardwareChannels), true};
        const PCMFormat tap{PCMSampleFormat::Float32, tapRate, 2, tapInterleaved};
        const auto chosen = converterFriendlyInputFormat(hardware, tap);
        // Settled first, because the comparisons below dereference the result and must not run for
        // the rows that expect none.
        QCOMPARE(!chosen.has_value(), expectNone);
        if (expectNone)
            return;
        if (expectTap)
            QCOMPARE(*chosen, tap);
        // The hardware format is interleaved in every row, while the result never is. In the row
        // where the tap fits, its format equals this one, so the last comparison holds there too.
        const PCMFormat fresh{PCMSampleFormat::Float32, hardwareRate, quint32(hardwareChannels), false};
        QCOMPARE(*chosen, fresh);
    }

    // Files made by sox, in the encodings recordings come in.
    void loadPCM16ReadsFiles_data()
    {
        QTest::addColumn<QStringList>("soxFormat");
        QTest::newRow("16-bit mono 48 kHz") << QStringList{"-r", "48000", "-c", "1", "-b", "16", "-e", "signed-integer"};
        QTest::newRow("24-bit stereo 44.1 kHz") << QStringList{"-r", "44100", "-c", "2", "-b", "24", "-e", "signed-integer"};
        QTest::newRow("float stereo 48 kHz") << QStringList{"-r", "48000", "-c", "2", "-b", "32", "-e", "floating-point"};
        QTest::newRow("8-bit mono 8 kHz") << QStringList{"-r", "8000", "-c", "1", "-b", "8", "-e", "unsigned-integer"};
        QTest::newRow("16-bit mono 16 kHz") << QStringList{"-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer"};
    }

    void loadPCM16ReadsFiles()
    {
        QFETCH(QStringList, soxFormat);
        if (QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty())
            QSKIP("sox is not installed (scripts/test installs it)");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tone.wav"));
        QStringList arguments{"-n"};
        // sox goes by position: the format options apply to the file named after them, and the
        // effects come last. The -n in front stands for no input file, as synth makes the signal.
        arguments << soxFormat << path << "synth" << "1.5" << "sine" << "500" << "vol" << "0.5";
        QCOMPARE(QProcess::execute(QStringLiteral("sox"), arguments), 0);
        const QByteArray pcm = AudioConverter::loadPCM16(path);
        const qsizetype frames = pcm.size() / 2;
        // 1.5 s are 24000 frames at 16 kHz whatever rate the file had. The allowance of 32 frames
        // is 2 ms.
        QVERIFY2(std::abs(frames - 24000) <= 32, qPrintable(QString::number(frames)));
        const auto *samples = reinterpret_cast<const std::int16_t *>(pcm.constData());
        double sum = 0;
        // The middle 20000 samples are 625 whole periods of 500 Hz. The range ends early enough to
        // stay inside the data even when the result is 32 frames short.
        for (qsizetype i = 2000; i < 22000; ++i)
            sum += double(samples[i]) * samples[i];
        const double rms = std::sqrt(sum / 20000);
        QVERIFY2(std::abs(rms - 11585) < 300, qPrintable(QString::number(rms)));
    }

    void loadPCM16Failures()
    {
        QTemporaryDir dir;
        using Kind = FileReadError::Kind;
        // Returns nothing when the file loads, so an unexpected success fails the comparison. An
        // exception of another type is not caught here and fails the test too.
        const auto kindOf = [](const QString &path) -> std::optional<Kind> {
            try {
                (void)AudioConverter::loadPCM16(path);
            } catch (const FileReadError &error) {
                return error.kind();
            }
            return std::nullopt;
        };
        QCOMPARE(kindOf(dir.filePath(QStringLiteral("missing.wav"))), Kind::noSuchFile);
        const QString text = dir.filePath(QStringLiteral("notes.wav"));
        QVERIFY(AudioTestSignals::writeFile(text, "just some text, long enough to look at"));
        QCOMPARE(kindOf(text), Kind::corruptFile);
        // A header whose format chunk claims more than the file holds.
        QByteArray wav = HistoryRecording::wavData(std::vector<std::int16_t>(100, 1), 16000);
        // In a canonical WAV header the length of the format chunk stands at byte 16. The value is
        // far beyond the file's few hundred bytes, so the loader must not rely on it.
        qToLittleEndian<quint32>(0x7FFFFFF0, wav.data() + 16);
        const QString crafted = dir.filePath(QStringLiteral("crafted.wav"));
        QVERIFY(AudioTestSignals::writeFile(crafted, wav));
        QCOMPARE(kindOf(crafted), Kind::corruptFile);
        // No frames: only what the drain yields, which is nothing.
        const QString empty = dir.filePath(QStringLiteral("empty.wav"));
        QVERIFY(AudioTestSignals::writeWAV(empty, {}, 48000));
        QCOMPARE(AudioConverter::loadPCM16(empty), QByteArray());
        // A data chunk claiming more than is there is read as far as it goes.
        QByteArray longClaim = HistoryRecording::wavData(std::vector<std::int16_t>(1600, 1000), 16000);
        // Byte 40 holds the length of the data chunk in a 44-byte header. The 1600 samples really
        // there are 3200 bytes, and at 16 kHz they come back one for one.
        qToLittleEndian<quint32>(0xFFFFFFFF, longClaim.data() + 40);
        const QString unfinished = dir.filePath(QStringLiteral("unfinished.wav"));
        QVERIFY(AudioTestSignals::writeFile(unfinished, longClaim));
        QCOMPARE(AudioConverter::loadPCM16(unfinished).size(), 3200);
    }
};

VELOR_TEST(OpusCodecTest)
#include "OpusCodecTest.moc"
