/*
 * Checks how a recorded stream becomes a file that other programs can play. A stream is a row of
 * Opus packets, each behind a two-byte length; it is split into packets, which are either decoded
 * into a WAV file or wrapped unchanged into Ogg pages. Streams come from the real encoder or are
 * put together byte by byte, and results are held against a page reader written here, libogg and
 * command-line tools. Faults are expected as exceptions and compared by kind. The last tests cover
 * export names and the search for old files and folders. The tests share no state, so their order
 * does not matter.
 */
#include "audio/FileReadError.h"
#include "audio/HistoryRecording.h"
#include "audio/UploadStream.h"
#include "audio/OpusStreamEncoder.h"

#include "AudioTestSignals.h"
#include "support/OggReading.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <ogg/ogg.h>

#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using Kind = HistoryRecording::ExportError::Kind;
// Lets the optional be a column of a test data table; addColumn and QFETCH work only with types
// that Qt's meta-type system knows.
Q_DECLARE_METATYPE(std::optional<Kind>)

namespace {

// Turns a thrown ExportError into a value, so one comparison covers both outcomes: nullopt means
// the work finished. Any other exception passes through and fails the test.
std::optional<Kind> errorOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const HistoryRecording::ExportError &error) {
        return error.kind();
    }
    return std::nullopt;
}

QByteArray record(const QByteArray &packet)
{
    // The length is big-endian: 258 bytes become 01 02. Two bytes can state at most 65535, so a
    // longer packet would not fit; the longest one built here has 65025.
    QByteArray bytes;
    bytes.append(char(packet.size() >> 8));
    bytes.append(char(packet.size() & 0xFF));
    return bytes + packet;
}

// A packet stream of real speech-like audio, encoded as uploads are.
QByteArray encodedStream(double seconds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("take.wav"));
    AudioTestSignals::writeWAV(path, AudioTestSignals::speechLike(48000, seconds, 0.0005), 48000);
    // The stream is in memory before dir goes out of scope and takes the WAV file with it. No
    // result from the encoder becomes an empty stream.
    return UploadStream::opusData(path).value_or(QByteArray());
}

// lacing is the page's segment table, one byte per segment. A packet ends with the first value
// below 255, so 300 bytes are listed as 255 and 45.
struct Page {
    quint8 headerType = 0;
    quint64 granule = 0;
    quint32 serial = 0;
    quint32 sequence = 0;
    QByteArray lacing;
    QByteArray body;
};

// Splits a file into its pages by the header layout (the test's own reading of RFC 3533).
std::vector<Page> pagesOf(const QByteArray &file)
{
    std::vector<Page> pages;
    qsizetype offset = 0;
    while (offset + 27 <= file.size() && file.mid(offset, 4) == "OggS") {
        Page page;
        const char *h = file.constData() + offset;
        page.headerType = quint8(h[5]);
        page.granule = qFromLittleEndian<quint64>(h + 6);
        page.serial = qFromLittleEndian<quint32>(h + 14);
        page.sequence = qFromLittleEndian<quint32>(h + 18);
        // The cast matters where char is signed: 255 would otherwise read as -1 and shrink the
        // page.
        const int segments = quint8(h[26]);
        page.lacing = file.mid(offset + 27, segments);
        qsizetype bodySize = 0;
        for (const char value : page.lacing)
            bodySize += quint8(value);
        page.body = file.mid(offset + 27 + segments, bodySize);
        offset += 27 + segments + bodySize;
        pages.push_back(page);
    }
    // A file counts only if its pages fill it exactly. Trailing bytes leave offset short of the
    // end, and a cut body pushes it past; either way the caller gets no pages.
    return offset == file.size() ? pages : std::vector<Page>{};
}

QString run(const QString &program, const QStringList &arguments, int *exitCode)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(30000);
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAll());
}

void setModified(const QString &path, const QDateTime &when)
{
    // AT_SYMLINK_NOFOLLOW below dates a link itself instead of its target, which staleEntries
    // relies on. The nanoseconds are 0, so ages such as 3600 and 3601 seconds are exact.
    const timespec times[2] = {{when.toSecsSinceEpoch(), 0}, {when.toSecsSinceEpoch(), 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

} // namespace

class HistoryRecordingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void packetsOfStream_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QList<QByteArray>>("packets");
        QTest::addColumn<std::optional<Kind>>("error");
        const QByteArray big(1500, 'x');
        const QByteArray mid(258, 'y');
        // An empty stream simply has no packets here; the two exports reject it with Kind::empty.
        QTest::newRow("empty") << QByteArray() << QList<QByteArray>{} << std::optional<Kind>();
        QTest::newRow("one record") << QByteArray::fromHex("0002AABB") << QList<QByteArray>{QByteArray::fromHex("AABB")} << std::optional<Kind>();
        QTest::newRow("1500 bytes") << (QByteArray::fromHex("05DC") + big) << QList<QByteArray>{big} << std::optional<Kind>();
        // 0102 is 258, and would be 513 with its bytes swapped, so this row fixes the byte order.
        QTest::newRow("258 bytes, twice") << (QByteArray::fromHex("0102") + mid + QByteArray::fromHex("0102") + mid)
                                          << QList<QByteArray>{mid, mid} << std::optional<Kind>();
        // One bad record spoils the whole stream: no packets are returned, not even the good ones
        // before it. FFFF claims 65535 bytes where one follows, and a single byte left over cannot
        // hold a length.
        QTest::newRow("record past the end") << QByteArray::fromHex("0002AA") << QList<QByteArray>{} << std::optional(Kind::malformedStream);
        QTest::newRow("zero length") << QByteArray::fromHex("0000") << QList<QByteArray>{} << std::optional(Kind::malformedStream);
        QTest::newRow("zero length after a record") << QByteArray::fromHex("0001AA0000") << QList<QByteArray>{} << std::optional(Kind::malformedStream);
        QTest::newRow("stray byte") << QByteArray::fromHex("0001AA07") << QList<QByteArray>{} << std::optional(Kind::malformedStream);
        QTest::newRow("huge length") << QByteArray::fromHex("FFFF00") << QList<QByteArray>{} << std::optional(Kind::malformedStream);
    }

    void packetsOfStream()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QList<QByteArray>, packets);
        QFETCH(std::optional<Kind>, error);
        std::vector<QByteArray> parsed;
        QCOMPARE(errorOf([&] { parsed = HistoryRecording::opusPackets(stream); }), error);
        if (!error)
            QCOMPARE(QList<QByteArray>(parsed.begin(), parsed.end()), packets);
    }

    void wavHeader()
    {
        const std::vector<std::int16_t> none;
        const QByteArray empty = HistoryRecording::wavData(none, 16000);
        // 44 bytes: 12 for RIFF and WAVE, 24 for the fmt chunk with its header, 8 for the header
        // of the data chunk. The RIFF size leaves out the first 8 bytes, hence the 36 below.
        QCOMPARE(empty.size(), 44);
        QCOMPARE(empty.left(4), QByteArray("RIFF"));
        QCOMPARE(qFromLittleEndian<quint32>(empty.constData() + 4), 36u);
        QCOMPARE(empty.mid(8, 8), QByteArray("WAVEfmt "));
        QCOMPARE(qFromLittleEndian<quint32>(empty.constData() + 16), 16u);
        QCOMPARE(qFromLittleEndian<quint16>(empty.constData() + 20), quint16(1));
        QCOMPARE(qFromLittleEndian<quint16>(empty.constData() + 22), quint16(1));
        QCOMPARE(qFromLittleEndian<quint32>(empty.constData() + 24), 16000u);
        QCOMPARE(qFromLittleEndian<quint32>(empty.constData() + 28), 32000u);
        QCOMPARE(qFromLittleEndian<quint16>(empty.constData() + 32), quint16(2));
        QCOMPARE(qFromLittleEndian<quint16>(empty.constData() + 34), quint16(16));
        QCOMPARE(empty.mid(36, 4), QByteArray("data"));
        QCOMPARE(qFromLittleEndian<quint32>(empty.constData() + 40), 0u);
        const std::vector<std::int16_t> two{-2, 0x1234};
        // From offset 40: the data size 4, then -2 as FE FF and 0x1234 as 34 12, all low byte
        // first.
        QCOMPARE(HistoryRecording::wavData(two, 8000).mid(40), QByteArray::fromHex("04000000FEFF3412"));
        QVERIFY(HistoryRecording::isWAV(empty));
        // Twelve bytes decide: the first four and the last four. The size between them is ignored,
        // so xxxx passes, and eleven bytes are too few.
        QVERIFY(!HistoryRecording::isWAV(empty.left(11)));
        QVERIFY(HistoryRecording::isWAV(QByteArray("RIFFxxxxWAVE")));
        QVERIFY(!HistoryRecording::isWAV(QByteArray("RIFFxxxxWAVX")));
    }

    // soxi reads our WAV files, with the duration of their samples.
    void wavFromOpusStreamPlays()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("soxi")).isEmpty())
            QSKIP("soxi is not installed (scripts/test installs sox)");
        const QByteArray stream = encodedStream(1.5);
        const auto packets = HistoryRecording::opusPackets(stream);
        const QByteArray wav = HistoryRecording::wavDataFromOpusStream(stream);
        // Each packet holds 60 ms, which is 960 samples at 16 kHz with 2 bytes each.
        QCOMPARE(wav.size(), qsizetype(44 + packets.size() * 960 * 2));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("export.wav"));
        QVERIFY(AudioTestSignals::writeFile(path, wav));
        int code = 0;
        QCOMPARE(run(QStringLiteral("soxi"), {QStringLiteral("-s"), path}, &code).trimmed(),
                 QString::number(packets.size() * 960));
        QCOMPARE(code, 0);
        QCOMPARE(run(QStringLiteral("soxi"), {QStringLiteral("-r"), path}, &code).trimmed(), QStringLiteral("16000"));
        QCOMPARE(run(QStringLiteral("soxi"), {QStringLiteral("-c"), path}, &code).trimmed(), QStringLiteral("1"));
        QCOMPARE(run(QStringLiteral("soxi"), {QStringLiteral("-b"), path}, &code).trimmed(), QStringLiteral("16"));
    }

    void wavFromOpusStreamErrors_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<Kind>("error");
        QTest::newRow("empty") << QByteArray() << Kind::empty;
        QTest::newRow("truncated") << QByteArray::fromHex("00050102") << Kind::malformedStream;
        // A code-3 packet announcing no frames never decodes.
        QTest::newRow("nothing decodes") << QByteArray::fromHex("00020300" "00020300") << Kind::empty;
        // Records whose frames hold no data would each decode to a packet of concealment audio.
        QTest::newRow("empty record") << QByteArray::fromHex("000108") << Kind::malformedStream;
        // Three bytes per record: these 60 kB would otherwise become 20000 × 20 ms = 400 s of
        // made-up sound.
        QTest::newRow("empty records") << QByteArray::fromHex("000108").repeated(20000) << Kind::malformedStream;
        QTest::newRow("two empty frames") << QByteArray::fromHex("000109") << Kind::malformedStream;
        // Good audio before it does not help: such a record fails the whole export, unlike a
        // packet the decoder rejects, which is only skipped.
        QTest::newRow("empty record after audio") << encodedStream(0.5) + QByteArray::fromHex("000108") << Kind::malformedStream;
    }

    void wavFromOpusStreamErrors()
    {
        QFETCH(QByteArray, stream);
        QFETCH(Kind, error);
        QCOMPARE(errorOf([&] { (void)HistoryRecording::wavDataFromOpusStream(stream); }), std::optional(error));
    }

    // A whole minute exports exactly as its packets decode, one after the other through one decoder.
    void longStreamExportsEveryDecodedSample()
    {
        const QByteArray stream = encodedStream(60.0);
        // Opus carries state from packet to packet, so the expected samples need a single decoder
        // fed in stream order; a fresh one per packet would give other values.
        auto decoder = OpusStreamDecoder::create();
        QVERIFY(decoder);
        std::vector<std::int16_t> samples;
        for (const QByteArray &packet : HistoryRecording::opusPackets(stream)) {
            const auto decoded = decoder->decode(packet);
            QVERIFY(decoded);
            samples.insert(samples.end(), decoded->begin(), decoded->end());
        }
        // 60 s at 16 kHz are 960000 samples. Padding of the last packet may add some, so this is a
        // lower bound; it also keeps two equally shortened results from passing as equal.
        QVERIFY(samples.size() >= std::size_t(60 * 16000));
        QCOMPARE(HistoryRecording::wavDataFromOpusStream(stream), HistoryRecording::wavData(samples, 16000));
    }

    // A packet the decoder rejects is skipped; the rest still come out.
    void undecodablePacketSkipped()
    {
        const QByteArray stream = encodedStream(0.5);
        const auto packets = HistoryRecording::opusPackets(stream);
        // The low two bits of 03 put the frame count in the next byte, and that count is 0. The
        // stream still splits into records, so the fault shows only at decoding, and the size must
        // be that of the good packets alone.
        const QByteArray withBad = record(QByteArray::fromHex("0300")) + stream;
        QCOMPARE(HistoryRecording::wavDataFromOpusStream(withBad).size(), qsizetype(44 + packets.size() * 960 * 2));
    }

    void tocSampleCount_data()
    {
        // Counts are in samples at 48 kHz, so 10 ms are 480. The first byte's top five bits give
        // the mode and frame length, its low two bits the number of frames: 0 is one, 1 and 2 are
        // two, 3 takes it from the low six bits of the next byte. For 1101 that is 40 ms twice, 2
        // × 1920 = 3840. Only the header is counted: 7A has no frame data and still gives 1920.
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<int>("samples"); // -1: malformed
        QTest::newRow("empty") << QByteArray() << -1;
        QTest::newRow("SILK 10 ms") << QByteArray::fromHex("00") << 480;
        QTest::newRow("SILK 60 ms") << QByteArray::fromHex("18") << 2880;
        QTest::newRow("SILK 40 ms, two frames") << QByteArray::fromHex("1101") << 3840;
        QTest::newRow("hybrid 10 ms") << QByteArray::fromHex("60") << 480;
        QTest::newRow("hybrid 20 ms, two frames") << QByteArray::fromHex("7A") << 1920;
        QTest::newRow("CELT 2.5 ms") << QByteArray::fromHex("80") << 120;
        QTest::newRow("CELT 5 ms, two frames") << QByteArray::fromHex("8900") << 480;
        QTest::newRow("CELT 20 ms, code 3, five frames") << QByteArray::fromHex("FB05") << 4800;
        QTest::newRow("code 3 without count") << QByteArray::fromHex("FB") << -1;
        // 40 sets a flag above the six count bits, so the count itself is 0.
        QTest::newRow("code 3 with count 0") << QByteArray::fromHex("FB40") << -1;
    }

    void tocSampleCount()
    {
        QFETCH(QByteArray, packet);
        QFETCH(int, samples);
        QCOMPARE(HistoryRecording::opusPacketSampleCount(packet).value_or(-1), samples);
    }

    void crc()
    {
        QCOMPARE(HistoryRecording::oggCRC(QByteArray()), 0u);
        // CRC-32 with polynomial 0x04C11DB7, initial 0, unreflected, no final inversion.
        QCOMPARE(HistoryRecording::oggCRC(QByteArray("123456789")), 0x89A1897Fu);
        // libogg computes the same checksum for our pages.
        QByteArray page = HistoryRecording::oggPage({QByteArray(300, 'a'), QByteArray("b")}, 2880, 0x56656C6F, 7, 0);
        // Must be read before libogg writes its own checksum into the same four bytes.
        const quint32 ours = qFromLittleEndian<quint32>(page.constData() + 22);
        // 300 bytes take two lacing values and the single byte takes one, so the header is 27 + 3
        // = 30 bytes long and the body starts right after it.
        ogg_page view{reinterpret_cast<unsigned char *>(page.data()), 27 + 3,
                      reinterpret_cast<unsigned char *>(page.data()) + 30, long(page.size() - 30)};
        ogg_page_checksum_set(&view);
        QCOMPARE(qFromLittleEndian<quint32>(page.constData() + 22), ours);
    }

    void pageLayout()
    {
        const QByteArray page = HistoryRecording::oggPage({QByteArray(300, 'p'), QByteArray(255, 'q'), QByteArray()},
                                                          123456789012, 0x56656C6F, 9, 4);
        const auto pages = pagesOf(page);
        QCOMPARE(pages.size(), std::size_t(1));
        QCOMPARE(page.mid(0, 6), QByteArray("OggS\0\4", 6));
        // This granule needs more than 32 bits, so a truncated write would show.
        QCOMPARE(pages[0].granule, quint64(123456789012));
        QCOMPARE(page.mid(14, 4), QByteArray("oleV"));
        QCOMPARE(pages[0].sequence, 9u);
        // 300 is 255 + 45 (2D). A packet of exactly 255 bytes needs a closing 0, or a reader would
        // take the next packet as its continuation. An empty packet is a single 0.
        QCOMPARE(pages[0].lacing, QByteArray::fromHex("FF2D" "FF00" "00"));
        QCOMPARE(pages[0].body.size(), 555);
        // More than 255 lacing values do not fit on a page.
        QCOMPARE(errorOf([] { (void)HistoryRecording::oggPage({QByteArray(65025, 'x')}, 0, 1, 2, 0); }),
                 std::optional(Kind::malformedStream));
    }

    // 120 packets of 60 ms: pages of 50, 50 and 20 packets after the two header pages.
    void oggPagesOfStream()
    {
        QByteArray stream;
        std::vector<QByteArray> packets;
        // Packets of 11 to 130 bytes need one lacing value each, so it is the limit of 50 packets
        // that ends a page here and not the lacing.
        for (int i = 0; i < 120; ++i) {
            // TOC 0x18: SILK, 60 ms, one frame; then some payload of varying length.
            const QByteArray packet = QByteArray(1, char(0x18)) + QByteArray(10 + i, char(i));
            packets.push_back(packet);
            stream += record(packet);
        }
        const QByteArray file = HistoryRecording::oggOpusData(stream);
        const auto pages = pagesOf(file);
        QCOMPARE(pages.size(), std::size_t(5));
        // Header type 2 marks the first page of a stream and 4 the last; the pages between have 0.
        QCOMPARE(pages[0].headerType, quint8(2));
        QCOMPARE(pages[0].body, QByteArray::fromHex("4F70757348656164" "01" "01" "0000" "803E0000" "0000" "00"));
        QCOMPARE(pages[1].headerType, quint8(0));
        QCOMPARE(pages[1].body, QByteArray::fromHex("4F70757354616773" "05000000") + "Velor" + QByteArray::fromHex("00000000"));
        const int counts[] = {50, 50, 20};
        // A page's granule is the number of 48 kHz samples up to its end, whatever rate the header
        // names. At 2880 per packet the first audio page ends at 144000, which is 3 s.
        const quint64 granules[] = {50 * 2880, 100 * 2880, 120 * 2880};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(pages[i].serial, 0x56656C6Fu);
            QCOMPARE(pages[i].sequence, quint32(i));
            if (i < 2) {
                QCOMPARE(pages[i].granule, quint64(0));
                continue;
            }
            QCOMPARE(pages[i].lacing.size(), counts[i - 2]);
            QCOMPARE(pages[i].granule, granules[i - 2]);
            QCOMPARE(pages[i].headerType, quint8(i == 4 ? 4 : 0));
        }
        int pageCount = 0;
        const auto read = packetsByLibogg(file, &pageCount);
        QVERIFY2(read, "libogg rejected a page (CRC or framing)");
        QCOMPARE(pageCount, 5);
        // 120 packets plus the two headers; the comparison below skips those two and expects the
        // payloads unchanged.
        QCOMPARE(read->size(), std::size_t(122));
        QVERIFY(std::equal(packets.begin(), packets.end(), read->begin() + 2));
    }

    // Packets that need many lacing values start a new page before the 50th.
    void lacingLimitsPage()
    {
        QByteArray stream;
        // 25501 bytes make 100 values of 255 and a last one of 1. Two such packets use 202 of the
        // 255 places; a third would need 303, so it opens the next page, where the 300-byte packet
        // joins it as FF 2D.
        for (int i = 0; i < 3; ++i)
            stream += record(QByteArray(1, char(0x18)) + QByteArray(255 * 100, 'z')); // 101 lacing values each
        stream += record(QByteArray(1, char(0x18)) + QByteArray(299, 'w'));
        const auto pages = pagesOf(HistoryRecording::oggOpusData(stream));
        QCOMPARE(pages.size(), std::size_t(4));
        QCOMPARE(pages[2].lacing.size(), 202);
        QCOMPARE(pages[3].lacing.size(), 101 + 2);
        QCOMPARE(pages[3].lacing.right(2), QByteArray::fromHex("FF2D"));
        QCOMPARE(pages[3].headerType, quint8(4));
        QCOMPARE(pages[3].granule, quint64(4 * 2880));
    }

    void oggErrors_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<Kind>("error");
        const std::vector<std::int16_t> samples(100, 5);
        // Read as a stream, the letters RI are a length of 0x5249 = 21065, far more than the 244
        // bytes of this file, so the first record already runs past the end.
        QTest::newRow("a WAV recording") << HistoryRecording::wavData(samples, 16000) << Kind::malformedStream;
        QTest::newRow("no packets") << QByteArray() << Kind::empty;
        QTest::newRow("truncated record") << QByteArray::fromHex("000318AA") << Kind::malformedStream;
        QTest::newRow("zero length") << QByteArray::fromHex("000118" "0000") << Kind::malformedStream;
        // 65025 bytes fit the two-byte length but are 255 × 255, which takes 255 full values and a
        // closing 0: 256, one more than a page can list.
        QTest::newRow("packet too big for a page") << record(QByteArray(1, char(0x18)) + QByteArray(65024, 'x')) << Kind::malformedStream;
        QTest::newRow("bad TOC") << record(QByteArray::fromHex("FB")) << Kind::malformedStream;
    }

    void oggErrors()
    {
        QFETCH(QByteArray, stream);
        QFETCH(Kind, error);
        QCOMPARE(errorOf([&] { (void)HistoryRecording::oggOpusData(stream); }), std::optional(error));
    }

    // Other programs play the export: opus-tools and vorbis-tools accept it, with its duration.
    void exportedOggPlays()
    {
        for (const char *tool : {"opusinfo", "opusdec", "ogginfo"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP("opus-tools and vorbis-tools are not installed (scripts/test installs them)");
        }
        const QByteArray stream = encodedStream(3.03);
        const auto packets = HistoryRecording::opusPackets(stream);
        // 3.03 s / 60 ms is 50.5, so 51 packets are needed, and 51 × 60 ms gives the 3.060 s
        // expected from opusinfo below.
        QCOMPARE(packets.size(), std::size_t(51)); // 3.03 s, the last packet padded
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Velor.ogg"));
        QVERIFY(AudioTestSignals::writeFile(path, HistoryRecording::oggOpusData(stream)));
        int code = 0;
        const QString info = run(QStringLiteral("opusinfo"), {path}, &code);
        // The identification header carries a pre-skip of 0, which opusinfo calls implausible (and
        // exits with 1 for); anything else it finds is a fault.
        QStringList complaints = info.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("WARNING|ERROR")));
        // Drops only lines equal to this text, so a differently worded complaint about the
        // pre-skip stays in the list and fails the test.
        complaints.removeAll(QStringLiteral("WARNING: Implausibly low preskip in Opus stream (1)"));
        QVERIFY2(complaints.isEmpty() && code <= 1, qPrintable(info));
        QVERIFY2(info.contains(QLatin1String("Playback length: 0m:03.060s")), qPrintable(info));
        QVERIFY2(info.contains(QLatin1String("Packet duration:   60.0ms (max),   60.0ms (avg),   60.0ms (min)")), qPrintable(info));
        const QString checked = run(QStringLiteral("ogginfo"), {path}, &code);
        QVERIFY2(code == 0 && !checked.contains(QLatin1String("WARNING"), Qt::CaseInsensitive), qPrintable(checked));
        const QString decodedPath = dir.filePath(QStringLiteral("decoded.wav"));
        const QString decodeLog = run(QStringLiteral("opusdec"), {QStringLiteral("--rate"), QStringLiteral("16000"), path, decodedPath}, &code);
        QVERIFY2(code == 0, qPrintable(decodeLog));
        QFile decoded(decodedPath);
        QVERIFY(decoded.open(QIODevice::ReadOnly));
        // 51 packets of 960 samples at 16 kHz, as 16-bit samples after a WAV header.
        QVERIFY(std::abs((decoded.size() - 44) / 2 - 51 * 960) <= 1);
    }

    void fileNames_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("name");
        // The zone decides the name: 06:05 UTC is 14.05 in Shanghai, eight hours ahead, and 01.05
        // in New York, five behind. The 59 seconds are dropped, not rounded up to the next minute.
        const QDateTime utc(QDate(2025, 3, 7), QTime(6, 5, 59), Qt::UTC);
        QTest::newRow("Shanghai") << utc << "Asia/Shanghai" << "ogg" << QStringLiteral("Velor-录音-2025-03-07-14.05.ogg");
        QTest::newRow("UTC wav") << utc << "UTC" << "wav" << QStringLiteral("Velor-录音-2025-03-07-06.05.wav");
        QTest::newRow("New York, day before") << utc << "America/New_York" << "ogg" << QStringLiteral("Velor-录音-2025-03-07-01.05.ogg");
    }

    void fileNames()
    {
        QFETCH(QDateTime, date);
        QFETCH(QString, zone);
        QFETCH(QString, extension);
        QFETCH(QString, name);
        // The user's locale (here one with its own digits) must not reach the name.
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
        const QString result = HistoryRecording::exportFileName(date, extension, QTimeZone(zone.toUtf8()));
        // Restored before the comparison, since a failing QCOMPARE leaves the function at once and
        // later tests would run with the Arabic locale.
        QLocale::setDefault(previous);
        QCOMPARE(result, name);
    }

    void fileExtensions()
    {
        QTemporaryDir dir;
        // The names have no suffix, so the answer has to come from the content. What is not
        // recognised as WAV counts as ogg, a missing file included.
        const QString wav = dir.filePath(QStringLiteral("a"));
        const QString opus = dir.filePath(QStringLiteral("b"));
        const std::vector<std::int16_t> samples(10, 0);
        QVERIFY(AudioTestSignals::writeFile(wav, HistoryRecording::wavData(samples, 16000)));
        QVERIFY(AudioTestSignals::writeFile(opus, QByteArray::fromHex("000118")));
        QCOMPARE(HistoryRecording::fileExtension(wav), QStringLiteral("wav"));
        QCOMPARE(HistoryRecording::fileExtension(opus), QStringLiteral("ogg"));
        QCOMPARE(HistoryRecording::fileExtension(dir.filePath(QStringLiteral("missing"))), QStringLiteral("ogg"));
        QCOMPARE(errorOf([&] { (void)HistoryRecording::oggOpusData(HistoryRecording::wavData(samples, 16000)); }),
                 std::optional(Kind::malformedStream));
    }

    void staleEntries()
    {
        QTemporaryDir dir;
        QTemporaryDir outside;
        // A fixed time, passed to each call, so the ages do not depend on the clock.
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000);
        const QString folder = dir.path();
        // Creates an entry and then sets its age in seconds; the date comes last because creating
        // or writing the entry sets it to the present.
        const auto make = [&](const QString &name, int age, bool directory = false) {
            const QString path = folder + QLatin1Char('/') + name;
            if (directory)
                QVERIFY(QDir().mkdir(path));
            else
                QVERIFY(AudioTestSignals::writeFile(path, "x"));
            setModified(path, now.addSecs(-age));
        };
        // The limit itself is still fresh: 3600 s stays, 3601 s is reported. The kept name and the
        // dotfile are as old as a-old.opus and still must not appear.
        make(QStringLiteral("c-fresh.wav"), 3600);
        make(QStringLiteral("b-old.wav"), 3601);
        make(QStringLiteral("a-old.opus"), 90000);
        make(QStringLiteral("kept.opus"), 90000);
        make(QStringLiteral(".hidden"), 90000);
        make(QStringLiteral("d-old-folder"), 7200, true);
        make(QStringLiteral("e-fresh-folder"), 10, true);
        // A link to an old folder elsewhere: judged by the link itself, never taken for a folder.
        setModified(outside.path(), now.addSecs(-90000));
        const QString link = folder + QStringLiteral("/f-link");
        QVERIFY(QFile::link(outside.path(), link));
        setModified(link, now.addSecs(-5000));

        const QStringList files = HistoryRecording::staleFiles(folder, {QStringLiteral("kept.opus")}, now, 3600);
        // Sorted by name, though c and b were created before a. The old folder and the link are
        // listed here too, while the directory list below leaves the link out.
        QCOMPARE(files, (QStringList{folder + "/a-old.opus", folder + "/b-old.wav", folder + "/d-old-folder", link}));
        const QStringList folders = HistoryRecording::staleDirectories(folder, now, 3600);
        QCOMPARE(folders, QStringList{folder + "/d-old-folder"});

        // The folder itself is never reached through a symlink.
        const QString linkedFolder = outside.filePath(QStringLiteral("linked"));
        QVERIFY(QFile::link(folder, linkedFolder));
        bool refused = false;
        try {
            (void)HistoryRecording::staleFiles(linkedFolder, {}, now, 3600);
        } catch (const FileReadError &) {
            refused = true;
        }
        QVERIFY(refused);
        // Nor a folder others may write into.
        QVERIFY(QFile::setPermissions(folder, QFile::permissions(folder) | QFileDevice::WriteOther));
        // Others can write to the folder from here on, so the listings that must succeed come
        // before this point.
        bool shared = false;
        try {
            (void)HistoryRecording::staleDirectories(folder, now, 3600);
        } catch (const FileReadError &error) {
            shared = error.kind() == FileReadError::Kind::noPermission;
        }
        QVERIFY(shared);
        // A folder that does not exist is an error of its own kind, not an empty list.
        bool missing = false;
        try {
            (void)HistoryRecording::staleDirectories(folder + QStringLiteral("/nope"), now, 3600);
        } catch (const FileReadError &error) {
            missing = error.kind() == FileReadError::Kind::noSuchFile;
        }
        QVERIFY(missing);
    }

    void shareDirectoryIsPrivate()
    {
        // Has to be in place before shareDirectory is called, because the expected path lies
        // inside this temporary home.
        TestHelpers::TemporaryHome home;
        QCOMPARE(HistoryRecording::shareDirectory(), home.filePath(QStringLiteral("tmp/velor-recording-share")));
    }
};

VELOR_TEST(HistoryRecordingTest)
#include "HistoryRecordingTest.moc"
