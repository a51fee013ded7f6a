#include "history/HistoryLeafScan.h"

#include <QHash>
#include <QIODevice>
#include <QSet>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

namespace HistoryLeafScan {
namespace {

// The SQLite file format (sqlite.org/fileformat.html); every number in it is big-endian but the
// write-ahead log's checksummed words, whose order the log's magic number gives.
constexpr qint64 kFileHeaderSize = 100; // before page 1's own b-tree header
constexpr char kFileMagic[] = "SQLite format 3"; // with its NUL: the first 16 bytes
constexpr unsigned char kTableLeafPage = 0x0D;
constexpr size_t kLeafHeaderSize = 8;
constexpr size_t kMinUsableSize = 480;
constexpr quint32 kUtf8 = 1;
constexpr quint32 kLogMagic = 0x377f0682; // | 1 when the checksums read big-endian words
constexpr quint32 kLogVersion = 3007000;
constexpr qint64 kLogHeaderSize = 32;
constexpr qint64 kFrameHeaderSize = 24;

using Bytes = std::span<const unsigned char>;

Bytes bytesOf(const QByteArray &bytes)
{
    return {reinterpret_cast<const unsigned char *>(bytes.constData()), size_t(bytes.size())};
}

// Callers check that the bytes are there.
quint32 be16(Bytes bytes, size_t at) { return quint32(bytes[at]) << 8 | bytes[at + 1]; }
quint32 be32(Bytes bytes, size_t at) { return be16(bytes, at) << 16 | be16(bytes, at + 2); }
quint32 le32(Bytes bytes, size_t at)
{
    return quint32(bytes[at + 3]) << 24 | quint32(bytes[at + 2]) << 16 | quint32(bytes[at + 1]) << 8 | bytes[at];
}

bool isPageSize(qint64 size) { return size >= 512 && size <= 65536 && std::has_single_bit(quint64(size)); }

// The page size field of a file header: 1 stands for 65536.
qint64 headerPageSize(Bytes header)
{
    const quint32 field = be16(header, 16);
    return field == 1 ? 65536 : field;
}

// `size` bytes at `offset`; empty unless all of them are there.
QByteArray readAt(QIODevice &device, qint64 offset, qint64 size)
{
    if (offset < 0 || offset > device.size() - size || !device.seek(offset))
        return {};
    QByteArray bytes = device.read(size);
    return bytes.size() == size ? bytes : QByteArray();
}

// A variable-length integer at `at` (one to nine bytes, seven bits each but the ninth's eight);
// `at` moves past it. False when the bytes end first.
bool readVarint(Bytes bytes, size_t &at, quint64 &value)
{
    value = 0;
    for (int i = 0; i < 9; ++i) {
        if (at >= bytes.size())
            return false;
        const unsigned char byte = bytes[at++];
        if (i == 8) {
            value = value << 8 | byte;
            return true;
        }
        value = value << 7 | (byte & 0x7f);
        if (!(byte & 0x80))
            return true;
    }
    return true;
}

// The log's running checksum over `bytes` (a multiple of eight long).
void addChecksum(Bytes bytes, bool bigEndian, quint32 &s0, quint32 &s1)
{
    const auto word = [&](size_t at) { return bigEndian ? be32(bytes, at) : le32(bytes, at); };
    for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        s0 += word(at) + s1;
        s1 += word(at + 4) + s0;
    }
}

// The value of a number column: serial types 1-6 are signed integers of 1, 2, 3, 4, 6 and 8
// bytes, 7 a double, 8 and 9 the constants 0 and 1.
double numberValue(Bytes content, quint64 type)
{
    if (type == 8 || type == 9)
        return double(type - 8);
    quint64 bits = (content[0] & 0x80) && type != 7 ? ~quint64(0) : 0;
    for (const unsigned char byte : content)
        bits = bits << 8 | byte;
    return type == 7 ? std::bit_cast<double>(bits) : double(std::bit_cast<qint64>(bits));
}

quint64 numberSize(quint64 type)
{
    static constexpr quint64 kSizes[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
    return kSizes[type];
}

// A history row from a record: its header (its own size, then one serial type a column) and the
// columns' contents, which must fill the record exactly.
std::optional<HistoryRow> decodeRecord(Bytes record)
{
    size_t at = 0;
    quint64 headerSize = 0;
    if (!readVarint(record, at, headerSize) || headerSize < at || headerSize > record.size())
        return std::nullopt;
    const Bytes header = record.first(headerSize);
    quint64 types[3] = {};
    int columns = 0;
    while (at < header.size()) {
        if (columns == 3 || !readVarint(header, at, types[columns]))
            return std::nullopt;
        ++columns;
    }
    const bool textId = types[0] >= 13 && types[0] % 2 == 1;
    const bool numberTime = types[1] >= 1 && types[1] <= 9;
    const bool bytesPayload = types[2] >= 12;
    if (columns != 3 || !textId || !numberTime || !bytesPayload)
        return std::nullopt;
    const quint64 idSize = (types[0] - 13) / 2;
    const quint64 timeSize = numberSize(types[1]);
    const quint64 payloadSize = (types[2] - (types[2] % 2 == 0 ? 12 : 13)) / 2;
    const quint64 body = record.size() - headerSize;
    if (idSize > body || payloadSize > body || idSize + timeSize + payloadSize != body)
        return std::nullopt;
    const Bytes id = record.subspan(headerSize, idSize);
    const Bytes time = record.subspan(headerSize + idSize, timeSize);
    const Bytes payload = record.subspan(headerSize + idSize + timeSize);
    HistoryRow row;
    row.createdAtMs = numberValue(time, types[1]);
    if (!std::isfinite(row.createdAtMs))
        return std::nullopt;
    row.id = QString::fromUtf8(reinterpret_cast<const char *>(id.data()), qsizetype(id.size()));
    row.payload = QByteArray(reinterpret_cast<const char *>(payload.data()), qsizetype(payload.size()));
    return row;
}

// The database's pages as SQLite reads them: the log's last committed copy of a page, else the
// file's own. Only whole pages are given.
class Pages {
public:
    Pages(QIODevice &database, QIODevice *wal) : m_database(database), m_wal(wal)
    {
        const QByteArray fileHeader = readAt(database, 0, kFileHeaderSize);
        const bool hasHeader = fileHeader.startsWith(QByteArray(kFileMagic, sizeof kFileMagic));
        const qint64 filePageSize = hasHeader ? headerPageSize(bytesOf(fileHeader)) : 0;
        if (wal)
            readLog(*wal, filePageSize);
        if (m_fromLog.isEmpty())
            m_pageSize = filePageSize;
        if (!isPageSize(m_pageSize))
            return;
        const quint32 filePages = quint32(std::min<qint64>(database.size() / m_pageSize, UINT32_MAX));
        m_count = m_logPageCount ? m_logPageCount : filePages;
        for (qint64 number = 1; number <= std::min(filePages, m_count); ++number)
            m_present.append(quint32(number));
        QList<quint32> onlyLogged;
        for (auto it = m_fromLog.cbegin(); it != m_fromLog.cend(); ++it) {
            if (it.key() > filePages && it.key() <= m_count)
                onlyLogged.append(it.key());
        }
        std::sort(onlyLogged.begin(), onlyLogged.end());
        m_present += onlyLogged;

        const std::optional<QByteArray> first = page(1);
        if (!first || !first->startsWith(QByteArray(kFileMagic, sizeof kFileMagic)))
            return;
        const Bytes header = bytesOf(*first);
        const size_t usable = size_t(m_pageSize) - header[20];
        if (headerPageSize(header) != m_pageSize || usable < kMinUsableSize || be32(header, 56) != kUtf8)
            return;
        m_usable = usable;
        readFreeList(be32(header, 32));
    }

    [[nodiscard]] bool readable() const { return m_usable != 0; }
    // The numbers of the pages there are bytes for, in order.
    [[nodiscard]] const QList<quint32> &present() const { return m_present; }
    [[nodiscard]] size_t usable() const { return m_usable; }
    [[nodiscard]] bool isFree(quint32 number) const { return m_free.contains(number); }

    [[nodiscard]] std::optional<QByteArray> page(quint32 number) const
    {
        if (number == 0 || number > m_count)
            return std::nullopt;
        const auto logged = m_fromLog.constFind(number);
        QByteArray bytes = logged != m_fromLog.cend() ? readAt(*m_wal, *logged, m_pageSize)
                                                      : readAt(m_database, qint64(number - 1) * m_pageSize, m_pageSize);
        if (bytes.isEmpty())
            return std::nullopt;
        return bytes;
    }

    // A cell's whole payload of `size` bytes, from `local` (the page from where it starts) and
    // the overflow pages it goes on to; none when a page of it is missing or the cell is damaged.
    [[nodiscard]] std::optional<QByteArray> payload(Bytes local, quint64 size)
    {
        const quint64 maxLocal = m_usable - 35;
        if (size <= maxLocal) {
            if (size > local.size())
                return std::nullopt;
            return QByteArray(reinterpret_cast<const char *>(local.data()), qsizetype(size));
        }
        // What stays on the page when the payload spills: as the format fixes it, so that the
        // last overflow page is not left almost empty.
        const quint64 minLocal = (m_usable - 12) * 32 / 255 - 23;
        const quint64 spilled = minLocal + (size - minLocal) % (m_usable - 4);
        const quint64 onPage = spilled <= maxLocal ? spilled : minLocal;
        const quint64 perPage = m_usable - 4;
        // Never more than the pages there are: a damaged size asks for nothing it cannot fill.
        if (onPage + 4 > local.size() || size - onPage > quint64(m_present.size()) * perPage)
            return std::nullopt;
        QByteArray bytes;
        bytes.reserve(qsizetype(size));
        bytes.append(reinterpret_cast<const char *>(local.data()), qsizetype(onPage));
        quint32 next = be32(local, onPage);
        // Each step takes a page's worth, so a chain that loops ends when the size is reached.
        while (quint64(bytes.size()) < size) {
            // In a sound file every overflow page belongs to one payload, so the whole scan reads
            // each at most once; damaged cells that send it round the same pages again stop there.
            if (isFree(next) || m_overflowReads >= m_present.size())
                return std::nullopt;
            ++m_overflowReads;
            const std::optional<QByteArray> overflow = page(next);
            if (!overflow)
                return std::nullopt;
            const quint64 take = std::min(perPage, size - quint64(bytes.size()));
            bytes.append(overflow->constData() + 4, qsizetype(take));
            next = be32(bytesOf(*overflow), 0);
        }
        return bytes;
    }

private:
    // The frames of the log up to the last commit whose checksums hold, as SQLite recovers a log:
    // frames after it, or of an earlier generation of the log (other salts), are not the database.
    void readLog(QIODevice &wal, qint64 filePageSize)
    {
        const QByteArray headerBytes = readAt(wal, 0, kLogHeaderSize);
        if (headerBytes.isEmpty())
            return;
        const Bytes header = bytesOf(headerBytes);
        const quint32 magic = be32(header, 0);
        const qint64 pageSize = be32(header, 8);
        if ((magic & ~1u) != kLogMagic || be32(header, 4) != kLogVersion || !isPageSize(pageSize)
            || (filePageSize && pageSize != filePageSize))
            return;
        const bool bigEndian = magic & 1;
        quint32 s0 = 0, s1 = 0;
        addChecksum(header.first(24), bigEndian, s0, s1);
        if (s0 != be32(header, 24) || s1 != be32(header, 28))
            return;
        QHash<quint32, qint64> uncommitted;
        for (qint64 offset = kLogHeaderSize; offset <= wal.size() - kFrameHeaderSize - pageSize;
             offset += kFrameHeaderSize + pageSize) {
            const QByteArray frameBytes = readAt(wal, offset, kFrameHeaderSize + pageSize);
            if (frameBytes.isEmpty())
                break;
            const Bytes frame = bytesOf(frameBytes);
            const quint32 number = be32(frame, 0);
            if (number == 0 || be32(frame, 8) != be32(header, 16) || be32(frame, 12) != be32(header, 20))
                break;
            addChecksum(frame.first(8), bigEndian, s0, s1);
            addChecksum(frame.subspan(kFrameHeaderSize), bigEndian, s0, s1);
            if (s0 != be32(frame, 16) || s1 != be32(frame, 20))
                break;
            uncommitted.insert(number, offset + kFrameHeaderSize);
            if (const quint32 pagesAfterCommit = be32(frame, 4)) {
                m_fromLog.insert(uncommitted);
                uncommitted.clear();
                m_logPageCount = pagesAfterCommit;
            }
        }
        if (!m_fromLog.isEmpty())
            m_pageSize = pageSize;
    }

    // The free list's trunk pages and the leaf pages they list: no longer part of any table.
    void readFreeList(quint32 trunk)
    {
        while (trunk != 0 && trunk <= m_count && !m_free.contains(trunk) && m_free.size() < m_present.size()) {
            m_free.insert(trunk);
            const std::optional<QByteArray> trunkPage = page(trunk);
            if (!trunkPage)
                return;
            const Bytes bytes = bytesOf(*trunkPage);
            const quint32 leaves = be32(bytes, 4);
            for (quint32 i = 0; i < leaves && 8 + 4 * size_t(i) + 4 <= m_usable; ++i) {
                const quint32 leaf = be32(bytes, 8 + 4 * size_t(i));
                if (leaf <= m_count)
                    m_free.insert(leaf);
            }
            trunk = be32(bytes, 0);
        }
    }

    QIODevice &m_database;
    QIODevice *m_wal;
    qint64 m_pageSize = 0;
    size_t m_usable = 0; // 0: the database cannot be read
    quint32 m_count = 0; // pages the database has
    QList<quint32> m_present;
    quint32 m_logPageCount = 0; // the database's size at the log's last commit; 0: no commit
    QHash<quint32, qint64> m_fromLog; // page → offset of its content in the log
    QSet<quint32> m_free;
    qsizetype m_overflowReads = 0;
};

void readLeaf(Pages &pages, quint32 number, Bytes page, QList<FoundRow> &found)
{
    const size_t header = number == 1 ? size_t(kFileHeaderSize) : 0;
    const size_t pointers = header + kLeafHeaderSize;
    const quint32 cells = be16(page, header + 3);
    for (quint32 i = 0; i < cells && pointers + 2 * size_t(i) + 2 <= pages.usable(); ++i) {
        const size_t cell = be16(page, pointers + 2 * size_t(i));
        if (cell < pointers || cell >= pages.usable())
            continue;
        const Bytes rest = page.subspan(cell, pages.usable() - cell);
        size_t at = 0;
        quint64 payloadSize = 0;
        quint64 rowid = 0;
        if (!readVarint(rest, at, payloadSize) || !readVarint(rest, at, rowid))
            continue;
        const std::optional<QByteArray> payload = pages.payload(rest.subspan(at), payloadSize);
        if (!payload)
            continue;
        if (std::optional<HistoryRow> row = decodeRecord(bytesOf(*payload)))
            found.append(FoundRow{std::bit_cast<qint64>(rowid), std::move(*row)});
    }
}

} // namespace

QList<FoundRow> rows(QIODevice &database, QIODevice *wal)
{
    QList<FoundRow> found;
    Pages pages(database, wal);
    if (!pages.readable())
        return found;
    for (const quint32 number : pages.present()) {
        if (pages.isFree(number))
            continue;
        const std::optional<QByteArray> page = pages.page(number);
        const size_t header = number == 1 ? size_t(kFileHeaderSize) : 0;
        if (page && quint8((*page)[qsizetype(header)]) == kTableLeafPage)
            readLeaf(pages, number, bytesOf(*page), found);
    }
    return found;
}

} // namespace HistoryLeafScan
