/*
 * Converts a stored stream of length-prefixed Opus packets to WAV or Ogg Opus, and lists old
 * folder entries. Both conversions begin in opusPackets, which splits the stream. The WAV path
 * decodes the packets and checks the result against the duration they state; the Ogg path copies
 * them undecoded into checksummed pages and uses the same durations as positions. Unusable streams
 * end in an ExportError, unreadable folders in a FileReadError. The listings only return paths and
 * remove nothing.
 */
#include "audio/HistoryRecording.h"

#include "app/L10n.h"

#include "audio/FileReadError.h"
#include "audio/OpusStreamEncoder.h"
#include "platform/audio/WavFileWriter.h"
#include "platform/files/PrivateTemp.h"

#include <QFile>
#include <QLocale>
#include <QtEndian>

#include <opus.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Kind = HistoryRecording::ExportError::Kind;

[[noreturn]] void fail(Kind kind)
{
    throw HistoryRecording::ExportError(kind);
}

// The stream's serial number: the letters "Velo" read as a big-endian number.
constexpr std::uint32_t oggSerial = 0x56656C6F;
// A page closes at this count or when its lacing table is full, whichever comes first. With 20 ms
// packets, 50 make one second.
constexpr int maxPacketsPerPage = 50;
constexpr std::uint8_t headerTypeBeginning = 2;
constexpr std::uint8_t headerTypeEnd = 4;

// T fixes the width of the field, so callers name it explicitly: a plain 0 would otherwise be
// written as an int of four bytes.
template<typename T>
void appendLittleEndian(QByteArray &out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

// One lacing value of 255 per full 255 bytes, then the remainder (0 for an exact multiple).
int lacingCount(qsizetype packetSize)
{
    return int(packetSize / 255) + 1;
}

// Builds the 19-byte identification header. A pre-skip of 0 tells players to drop no leading
// samples, which agrees with oggOpusData counting positions from zero. The input rate is
// informative only; Ogg Opus positions count at 48 kHz regardless.
QByteArray opusHead()
{
    QByteArray head("OpusHead");
    head.append(char(1)); // version
    head.append(char(1)); // channels
    appendLittleEndian<quint16>(head, 0);     // pre-skip
    appendLittleEndian<quint32>(head, 16000); // input sample rate
    appendLittleEndian<qint16>(head, 0);      // output gain
    head.append(char(0));                     // channel mapping family
    return head;
}

QByteArray opusTags()
{
    QByteArray tags("OpusTags");
    // The byte length of the vendor string that follows; the two must change together.
    appendLittleEndian<quint32>(tags, 5);
    tags.append("Velor");
    appendLittleEndian<quint32>(tags, 0); // user comments
    return tags;
}

struct DirCloser {
    void operator()(DIR *dir) const { ::closedir(dir); }
};

struct Entry {
    QString name;
    bool isDirectory = false;
    bool statusRead = false;
    // Also the value kept when lstat fails, which isStale reads as old enough.
    qint64 modifiedMs = LLONG_MIN; // the distant past when unknown
};

// The entries of `folder` with their lstat results; the folder itself is opened without following
// a symlink, and entries are examined relative to that handle, so nothing can redirect the listing.
std::vector<Entry> listFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw FileReadError::fromErrno(errno);
    // Only our own private folders are swept: one that others may write into could hold entries
    // planted to make us remove something.
    struct stat folderStatus {};
    // Checked on the open handle rather than the path, so the folder examined is the very one
    // listed below.
    if (::fstat(fd, &folderStatus) != 0 || folderStatus.st_uid != ::geteuid()
        || (folderStatus.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(fd);
        throw FileReadError(FileReadError::Kind::noPermission, EPERM);
    }
    // On success the DIR owns the descriptor and closedir releases it. On failure it is still ours
    // to close, and errno is saved first because close may overwrite it.
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    if (!dir) {
        const int error = errno;
        ::close(fd);
        throw FileReadError::fromErrno(error);
    }
    std::vector<Entry> entries;
    for (;;) {
        // readdir returns null both at the end and on failure; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent *item = ::readdir(dir.get());
        if (!item) {
            if (errno != 0)
                throw FileReadError::fromErrno(errno);
            break;
        }
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0)
            continue;
        Entry entry;
        entry.name = QFile::decodeName(item->d_name);
        struct stat status {};
        // A symlink is described as itself, not as its target, so a link to a directory does not
        // count as one.
        if (::fstatat(::dirfd(dir.get()), item->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.statusRead = true;
            entry.isDirectory = S_ISDIR(status.st_mode);
            entry.modifiedMs = qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool isStale(const Entry &entry, const QDateTime &now, double olderThanSeconds)
{
    if (entry.modifiedMs == LLONG_MIN)
        return true;
    // The age must exceed the limit: an entry exactly at it stays, and a modification time in the
    // future gives a negative age.
    return double(now.toMSecsSinceEpoch() - entry.modifiedMs) > olderThanSeconds * 1000.0;
}

QStringList sortedPaths(const QString &folder, QStringList names)
{
    // Sorted while still bare names; the shared prefix added afterwards does not alter the order.
    std::sort(names.begin(), names.end());
    for (QString &name : names)
        name = folder + QLatin1Char('/') + name;
    return names;
}

} // namespace

bool HistoryRecording::isWAV(const QByteArray &data)
{
    // Bytes 4 to 7 hold the RIFF size and are not compared. The length test comes first, so
    // shorter data is never read past its end.
    return data.size() >= 12 && std::memcmp(data.constData(), "RIFF", 4) == 0
           && std::memcmp(data.constData() + 8, "WAVE", 4) == 0;
}

// Each record is a two-byte big-endian length followed by that many bytes: 00 03 and three payload
// bytes advance the offset by 5. An empty stream yields an empty list, which the callers report as
// Kind::empty.
std::vector<QByteArray> HistoryRecording::opusPackets(const QByteArray &data)
{
    std::vector<QByteArray> packets;
    qsizetype offset = 0;
    const qsizetype size = data.size();
    while (offset < size) {
        // A single byte left at the end cannot hold a length, so the whole stream is refused.
        if (size - offset < 2)
            fail(Kind::malformedStream);
        const qsizetype length = qFromBigEndian<quint16>(data.constData() + offset);
        if (length == 0 || length > size - offset - 2)
            fail(Kind::malformedStream);
        packets.push_back(data.mid(offset + 2, length));
        offset += 2 + length;
    }
    return packets;
}

// The header is built from the sample count before any data is written. That count is narrowed to
// 32 bits here, so a caller must bound it, as wavDataFromOpusStream does.
QByteArray HistoryRecording::wavData(std::span<const std::int16_t> samples, int sampleRate)
{
    const auto header = audio::WavFileWriter::header(quint32(sampleRate), quint32(samples.size()));
    QByteArray wav;
    wav.reserve(qsizetype(header.size() + samples.size() * 2));
    wav.append(header.data(), qsizetype(header.size()));
    for (const std::int16_t sample : samples)
        appendLittleEndian<qint16>(wav, sample);
    return wav;
}

QByteArray HistoryRecording::wavDataFromOpusStream(const QByteArray &stream)
{
    const std::vector<QByteArray> packets = opusPackets(stream);
    if (packets.empty())
        fail(Kind::empty);
    // One decoder takes the packets in stream order, because Opus decoding carries state from one
    // packet to the next.
    auto decoder = OpusStreamDecoder::create();
    if (!decoder)
        fail(Kind::decoderUnavailable);
    // A WAV file counts its data in 32 bits: more samples than that cannot be written.
    constexpr std::size_t maxSamples = (std::size_t(UINT32_MAX) - 36) / 2;
    std::vector<std::int16_t> samples;
    for (const QByteArray &packet : packets) {
        // A record whose frames carry no data would decode to concealment audio: hundreds of
        // samples out of a few bytes, so a damaged file could ask for gigabytes.
        if (!hasFrameData(packet))
            fail(Kind::malformedStream);
        const auto decoded = decoder->decode(packet);
        // A packet the decoder refuses is left out and the rest still play; if none yields
        // samples, the result is Kind::empty.
        if (!decoded)
            continue;
        // Never more audio than the record's frames state.
        const auto stated = opusPacketSampleCount(packet);
        // Stated durations count at 48 kHz and are scaled to the output rate: at 16 kHz, a stated
        // 960 allows at most 320 samples.
        if (!stated || decoded->size() > std::size_t(*stated) * OpusFormat::sampleRate / 48000)
            fail(Kind::malformedStream);
        // Written as a subtraction so that it cannot overflow; the running total never exceeds the
        // maximum.
        if (decoded->size() > maxSamples - samples.size())
            fail(Kind::malformedStream);
        samples.insert(samples.end(), decoded->begin(), decoded->end());
    }
    if (samples.empty())
        fail(Kind::empty);
    return wavData(samples, OpusFormat::sampleRate);
}

bool HistoryRecording::hasFrameData(const QByteArray &packet)
{
    unsigned char toc = 0;
    // Opus allows at most 48 frames in a packet, 120 ms of 2.5 ms frames, so these arrays fit
    // whatever the parser reports.
    std::array<const unsigned char *, 48> frames{};
    std::array<opus_int16, 48> sizes{};
    const int count = opus_packet_parse(reinterpret_cast<const unsigned char *>(packet.constData()),
                                        opus_int32(packet.size()), &toc, frames.data(), sizes.data(), nullptr);
    // A packet that does not parse is the decoder's to refuse.
    if (count <= 0)
        return true;
    return std::any_of(sizes.begin(), sizes.begin() + count, [](opus_int16 size) { return size > 0; });
}

// Reads the duration from the packet's leading bytes without decoding. The first byte holds the
// configuration in its upper five bits and the frame-count code in its lower two: 0x48 is
// configuration 9 with one frame, giving 960, and 0x49 has two frames, giving 1920.
std::optional<int> HistoryRecording::opusPacketSampleCount(const QByteArray &packet)
{
    if (packet.isEmpty())
        return std::nullopt;
    const auto toc = quint8(packet[0]);
    const int config = toc >> 3;
    // Frame durations in 48 kHz samples: SILK 10/20/40/60 ms, hybrid 10/20 ms, CELT 2.5/5/10/20 ms.
    static constexpr std::array<int, 4> silk{480, 960, 1920, 2880};
    static constexpr std::array<int, 4> celt{120, 240, 480, 960};
    int frameSamples = 0;
    if (config < 12)
        frameSamples = silk[config & 3];
    else if (config < 16)
        frameSamples = (config & 1) ? 960 : 480;
    else
        frameSamples = celt[config & 3];
    int frames = 0;
    switch (toc & 3) {
    case 0:
        frames = 1;
        break;
    case 1:
    case 2:
        frames = 2;
        break;
    default:
        if (packet.size() < 2)
            return std::nullopt;
        // Code 3 keeps the frame count in the low six bits of the second byte; the upper two are
        // flags and must be masked off.
        frames = quint8(packet[1]) & 0x3F;
        if (frames == 0)
            return std::nullopt;
    }
    return frameSamples * frames;
}

// Ogg's checksum shifts the high bit first, starts at zero and has no final inversion, so the
// common reflected CRC-32, as in zlib, gives different values despite sharing the polynomial.
std::uint32_t HistoryRecording::oggCRC(std::span<const char> bytes)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t r = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            entries[i] = r;
        }
        return entries;
    }();
    std::uint32_t crc = 0;
    for (const char byte : bytes)
        crc = (crc << 8) ^ table[((crc >> 24) ^ quint8(byte)) & 0xFF];
    return crc;
}

// Writes one page: a 27-byte fixed header, the lacing table, then the packet bodies. Packets must
// be whole, as nothing here marks one as continued from another page.
QByteArray HistoryRecording::oggPage(const std::vector<QByteArray> &packets, std::uint64_t granulePosition,
                                     std::uint32_t serial, std::uint32_t sequence, std::uint8_t headerType)
{
    QByteArray lacing;
    qsizetype bodySize = 0;
    for (const QByteArray &packet : packets) {
        // The header stores the number of lacing values in a single byte, hence the limit of 255.
        if (lacing.size() + lacingCount(packet.size()) > 255)
            fail(Kind::malformedStream);
        lacing.append(packet.size() / 255, char(255));
        // A value below 255 ends a packet, so the remainder is written even when it is 0: 510
        // bytes become 255, 255, 0. Without it the packet would appear to run on.
        lacing.append(char(packet.size() % 255));
        bodySize += packet.size();
    }
    QByteArray page;
    page.reserve(27 + lacing.size() + bodySize);
    page.append("OggS");
    page.append(char(0)); // stream structure version
    page.append(char(headerType));
    appendLittleEndian<quint64>(page, granulePosition);
    appendLittleEndian<quint32>(page, serial);
    appendLittleEndian<quint32>(page, sequence);
    appendLittleEndian<quint32>(page, 0); // CRC, filled in below
    page.append(char(lacing.size()));
    page.append(lacing);
    for (const QByteArray &packet : packets)
        page.append(packet);
    // The checksum covers the whole page with its own field still zero, so it must come last. The
    // field follows 22 bytes: 4 + 1 + 1 + 8 + 4 + 4.
    qToLittleEndian<quint32>(oggCRC(page), page.data() + 22);
    return page;
}

QByteArray HistoryRecording::oggOpusData(const QByteArray &stream)
{
    // WAV recordings are exported as they are, never wrapped.
    if (isWAV(stream))
        fail(Kind::malformedStream);
    const std::vector<QByteArray> packets = opusPackets(stream);
    if (packets.empty())
        fail(Kind::empty);

    // Ogg Opus requires the identification header alone on the first page and the tags to finish
    // their own page before audio begins. Both carry position 0, and audio pages continue the
    // numbering at 2.
    QByteArray file = oggPage({opusHead()}, 0, oggSerial, 0, headerTypeBeginning);
    file.append(oggPage({opusTags()}, 0, oggSerial, 1, 0));

    std::uint32_t sequence = 2;
    std::uint64_t granule = 0;
    std::size_t next = 0;
    while (next < packets.size()) {
        std::vector<QByteArray> page;
        int lacingValues = 0;
        while (next < packets.size() && page.size() < std::size_t(maxPacketsPerPage)) {
            const QByteArray &packet = packets[next];
            const int needed = lacingCount(packet.size());
            if (lacingValues + needed > 255)
                break; // left for the next page
            const auto samples = opusPacketSampleCount(packet);
            if (!samples)
                fail(Kind::malformedStream);
            // A page's position is the total up to the end of its last packet: 50 packets of 960
            // put 48000 on the first audio page and 96000 on the second.
            granule += std::uint64_t(*samples);
            lacingValues += needed;
            page.push_back(packet);
            ++next;
        }
        // A packet of 65025 bytes or more fits on no page.
        if (page.empty())
            fail(Kind::malformedStream);
        // The list is not empty, so exactly one page, the final one, gets the end flag.
        const bool last = next == packets.size();
        file.append(oggPage(page, granule, oggSerial, sequence++, last ? headerTypeEnd : 0));
    }
    return file;
}

QString HistoryRecording::exportFileName(const QDateTime &date, const QString &fileExtension,
                                         const QTimeZone &timeZone)
{
    // The C locale keeps the digits the same whatever language the user has set.
    const QString formatted = QLocale::c().toString(date.toTimeZone(timeZone), QStringLiteral("yyyy-MM-dd-HH.mm"));
    return L10n::format(QStringLiteral("Velor-录音-{0}.{1}"), {formatted, fileExtension});
}

QString HistoryRecording::fileExtension(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("ogg");
    // A file shorter than 12 bytes fails the WAV test and is named ogg, like one that cannot be
    // opened.
    const QByteArray head = file.read(12);
    return isWAV(head) ? QStringLiteral("wav") : QStringLiteral("ogg");
}

// The exclusions are matched against bare entry names, not paths. Names starting with a dot are
// passed over.
QStringList HistoryRecording::staleFiles(const QString &folder, const QSet<QString> &excluding, const QDateTime &now,
                                         double olderThanSeconds)
{
    QStringList names;
    for (const Entry &entry : listFolder(folder)) {
        if (entry.name.startsWith(QLatin1Char('.')) || excluding.contains(entry.name))
            continue;
        if (isStale(entry, now, olderThanSeconds))
            names.append(entry.name);
    }
    return sortedPaths(folder, std::move(names));
}

QStringList HistoryRecording::staleDirectories(const QString &folder, const QDateTime &now, double olderThanSeconds)
{
    QStringList names;
    for (const Entry &entry : listFolder(folder)) {
        // An entry whose status could not be read is skipped here, since nothing proves it is a
        // directory; staleFiles has no such test and treats it as old.
        if (entry.name.startsWith(QLatin1Char('.')) || !entry.statusRead || !entry.isDirectory)
            continue;
        if (isStale(entry, now, olderThanSeconds))
            names.append(entry.name);
    }
    return sortedPaths(folder, std::move(names));
}

QString HistoryRecording::shareDirectory()
{
    const QString folder = PrivateTemp::folder();
    // Passes an empty folder on as empty; appending to it would produce a path at the file system
    // root.
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/velor-recording-share");
}
