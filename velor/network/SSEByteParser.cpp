#include "network/SSEByteParser.h"

#include <bit>
#include <cstring>

namespace {

// Consumed bytes are dropped from the front once they are at least half of the storage (and not
// tiny), so the buffer never grows with the length of the stream and each byte is moved O(1)
// times on average.
constexpr qsizetype kCompactThreshold = 4096;
// Storage larger than this is freed once every byte in it has been consumed, so one large event
// does not keep its memory for the rest of the stream.
constexpr qsizetype kKeptCapacity = 64 * 1024;

// Strict UTF-8, as the stream's text must be: no malformed, overlong, surrogate, out-of-range or
// cut-off sequence (exactly what Qt's strict decoder refuses). Runs of ASCII are checked eight
// bytes at a time, and the three-byte sequences of most CJK text take one short path.
bool isStrictUtf8(const char *bytes, qsizetype size)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes);
    const unsigned char *const end = p + size;
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            while (end - p >= 8) {
                quint64 word;
                std::memcpy(&word, p, 8);
                // Straight to the first byte that is not ASCII.
                if (const quint64 high = word & 0x8080808080808080ULL) {
                    p += (std::endian::native == std::endian::little ? std::countr_zero(high) : std::countl_zero(high)) / 8;
                    break;
                }
                p += 8;
            }
            continue;
        }
        if (lead >= 0xE0 && lead <= 0xEF) {
            if (end - p < 3 || (p[2] & 0xC0) != 0x80)
                return false;
            const unsigned char second = p[1];
            if (lead == 0xE0 ? (second < 0xA0 || second > 0xBF)       // overlong
                             : lead == 0xED ? (second < 0x80 || second > 0x9F) // surrogates
                                            : (second & 0xC0) != 0x80)
                return false;
            p += 3;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            if (end - p < 2 || (p[1] & 0xC0) != 0x80)
                return false;
            p += 2;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            if (end - p < 4 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80)
                return false;
            const unsigned char second = p[1];
            if (lead == 0xF0 ? (second < 0x90 || second > 0xBF)       // overlong
                             : lead == 0xF4 ? (second < 0x80 || second > 0x8F) // above U+10FFFF
                                            : (second & 0xC0) != 0x80)
                return false;
            p += 4;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

void SSEByteParser::append(QByteArrayView chunk)
{
    if (chunk.isEmpty())
        return;
    // Grown in place (the allocator may move the pages of a large block without copying them):
    // QByteArray::append() copies into a new block and frees the old one only after, which
    // briefly holds a large open event twice.
    const qsizetype size = m_bytes.size();
    m_bytes.resize(size + chunk.size());
    std::memcpy(m_bytes.data() + size, chunk.data(), size_t(chunk.size()));
}

QByteArray SSEByteParser::buffer() const
{
    return m_start == 0 ? m_bytes : m_bytes.mid(m_start);
}

SSEByteParser::Events SSEByteParser::drain(bool final)
{
    Events events;
    if (m_overBound)
        return events;
    const char *const base = m_bytes.constData();
    const qsizetype size = m_bytes.size();
    while (m_scanFrom < size) {
        const void *found = std::memchr(base + m_scanFrom, '\n', size_t(size - m_scanFrom));
        if (!found) {
            m_scanFrom = size;
            break;
        }
        qsizetype feed = static_cast<const char *>(found) - base;
        if (feed > m_lineStart || m_lineStart == m_start) {
            readLine(m_lineStart, feed);
            m_lineStart = m_scanFrom = feed + 1;
            if (feed + 1 == size || base[feed + 1] != '\n')
                continue;
            ++feed; // the empty line that follows at once, looked at without a search
        }
        // An empty line that is not the block's first: the separator. The block ends at the line
        // feed before it.
        const qsizetype blockEnd = feed - 1;
        if (blockEnd - m_start > m_maxBlockBytes) {
            // A whole block past the bound within the bytes at hand: it and what follows are not
            // read.
            m_overBound = true;
            return events;
        }
        endBlock(events);
        m_start = m_lineStart = m_scanFrom = feed + 1;
    }

    if (final && m_start < size) {
        if (!isOverBound()) {
            readLine(m_lineStart, size);
            endBlock(events);
        } else {
            resetBlock();
        }
        m_start = m_lineStart = m_scanFrom = size;
    }
    compact(!events.isEmpty());
    return events;
}

void SSEByteParser::readLine(qsizetype from, qsizetype to)
{
    if (m_blockInvalid)
        return;
    const char *line = m_bytes.constData() + from;
    qsizetype size = to - from;
    // Checking every line checks the block: the line feeds between them are ASCII.
    if (!isStrictUtf8(line, size)) {
        m_blockInvalid = true;
        return;
    }
    while (size > 0 && *line == '\r') {
        ++line;
        --size;
    }
    while (size > 0 && line[size - 1] == '\r')
        --size;
    const char *const block = m_bytes.constData() + m_start;
    if (size >= 6 && std::memcmp(line, "data: ", 6) == 0) {
        if (m_dataLines == 0) {
            m_dataFrom = line + 6 - block;
            m_dataSize = size - 6;
        } else {
            if (m_dataLines == 1)
                m_joinedData = QByteArray(block + m_dataFrom, m_dataSize);
            m_joinedData += '\n';
            m_joinedData.append(line + 6, size - 6);
        }
        ++m_dataLines;
    } else if (size >= 7 && std::memcmp(line, "event: ", 7) == 0) {
        m_nameFrom = line + 7 - block;
        m_nameSize = size - 7;
    }
}

void SSEByteParser::endBlock(Events &events)
{
    if (!m_blockInvalid && (m_nameSize > 0 || m_dataLines > 0)) {
        if (events.m_bytes.isNull())
            events.m_bytes = m_bytes; // shared, not copied: the views below stay valid
        const char *const block = events.m_bytes.constData() + m_start;
        Event event{QByteArrayView(block + m_nameFrom, m_nameSize), QByteArrayView(block + m_dataFrom, m_dataSize)};
        if (m_dataLines > 1) {
            events.m_joined.append(std::move(m_joinedData));
            event.data = events.m_joined.constLast();
        }
        events.m_events.append(event);
    }
    resetBlock();
}

void SSEByteParser::resetBlock()
{
    m_blockInvalid = false;
    m_nameSize = 0;
    m_dataSize = 0;
    m_dataLines = 0;
    m_joinedData = QByteArray();
}

bool SSEByteParser::isOverBound() const
{
    if (m_overBound)
        return true;
    const qsizetype open = m_bytes.size() - m_start;
    if (open <= m_maxBlockBytes)
        return false;
    return open - 1 > m_maxBlockBytes || m_bytes.back() != '\n';
}

void SSEByteParser::discard()
{
    m_bytes = QByteArray();
    m_start = m_lineStart = m_scanFrom = 0;
    resetBlock();
}

void SSEByteParser::compact(bool shared)
{
    if (m_start == m_bytes.size()) {
        // The storage is the events' now, or too large to keep for what comes next.
        if (shared || m_bytes.capacity() > kKeptCapacity)
            m_bytes = QByteArray();
        else
            m_bytes.resize(0);
        m_start = m_lineStart = m_scanFrom = 0;
        return;
    }
    if (shared) {
        // The open block came after the last event cut, so it arrived since the last drain: copying
        // it keeps the work linear, and the events keep the storage unchanged.
        m_bytes = m_bytes.sliced(m_start);
    } else if (m_start >= kCompactThreshold && m_start * 2 >= m_bytes.size()) {
        m_bytes.remove(0, m_start);
    } else {
        return;
    }
    m_lineStart -= m_start;
    m_scanFrom -= m_start;
    m_start = 0;
}
