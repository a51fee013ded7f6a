#include "network/SSEByteParser.h"

#include <QStringDecoder>

#include <cstring>
#include <optional>

namespace {

// Consumed bytes are dropped from the front once they are at least half of the storage (and not
// tiny), so the buffer never grows with the length of the stream and each byte is moved O(1)
// times on average.
constexpr qsizetype kCompactThreshold = 4096;
// Storage larger than this is freed once every byte in it has been consumed, so one large event
// does not keep its memory for the rest of the stream.
constexpr qsizetype kKeptCapacity = 64 * 1024;

// Strict UTF-8, as the stream's text must be: no malformed, overlong, surrogate, out-of-range or
// cut-off sequence. Runs of ASCII are checked eight bytes at a time.
bool isStrictUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const unsigned char *const end = p + bytes.size();
    while (p < end) {
        while (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ULL)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        int continuation;
        unsigned char low = 0x80, high = 0xBF; // the range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuation = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuation = 2;
            if (lead == 0xE0)
                low = 0xA0; // overlong
            else if (lead == 0xED)
                high = 0x9F; // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuation = 3;
            if (lead == 0xF0)
                low = 0x90; // overlong
            else if (lead == 0xF4)
                high = 0x8F; // above U+10FFFF
        } else {
            return false;
        }
        if (end - p <= continuation)
            return false;
        if (p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i <= continuation; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
        }
        p += continuation + 1;
    }
    return true;
}

QByteArrayView trimCarriageReturns(QByteArrayView line)
{
    while (!line.isEmpty() && line.front() == '\r')
        line = line.sliced(1);
    while (!line.isEmpty() && line.back() == '\r')
        line.chop(1);
    return line;
}

// The first "\n\n" at or after `from`, or -1. Line feeds are found with memchr, so the search runs
// at memory speed however long the block.
qsizetype findSeparator(QByteArrayView bytes, qsizetype from)
{
    const char *const base = bytes.data();
    const qsizetype size = bytes.size();
    while (from + 1 < size) {
        const void *found = std::memchr(base + from, '\n', size_t(size - from - 1));
        if (!found)
            return -1;
        const qsizetype at = static_cast<const char *>(found) - base;
        if (base[at + 1] == '\n')
            return at;
        from = at + 1;
    }
    return -1;
}

// The text of a slice when it is strict UTF-8, else nothing; one pass both checks and decodes. A
// byte-order mark at its start is a character like any other (QString::fromUtf8 would drop it).
std::optional<QString> strictText(QByteArrayView utf8)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(utf8);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

void SSEByteParser::append(QByteArrayView chunk)
{
    if (!chunk.isEmpty())
        m_bytes.append(chunk.data(), chunk.size());
}

QByteArray SSEByteParser::buffer() const
{
    return m_start == 0 ? m_bytes : m_bytes.mid(m_start);
}

QList<SSEByteParser::Event> SSEByteParser::drain(bool final)
{
    QList<Event> events;
    if (m_overBound)
        return events;
    const QByteArrayView bytes(m_bytes);
    for (;;) {
        const qsizetype separator = findSeparator(bytes, m_scanFrom);
        if (separator < 0)
            break;
        if (separator - m_start > m_maxBlockBytes) {
            // A whole block past the bound within the bytes at hand: it and what follows are not
            // read.
            m_overBound = true;
            return events;
        }
        Event event;
        if (readBlock(bytes.sliced(m_start, separator - m_start), event, &m_names))
            events.append(std::move(event));
        m_start = separator + 2;
        m_scanFrom = m_start;
    }
    // A line feed at the very end may pair with the first byte of the next chunk.
    m_scanFrom = std::max(m_start, m_bytes.size() - 1);

    if (final && m_start < m_bytes.size()) {
        Event event;
        if (!isOverBound() && readBlock(bytes.sliced(m_start), event, &m_names))
            events.append(std::move(event));
        m_start = m_bytes.size();
    }
    compact();
    return events;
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
    m_start = 0;
    m_scanFrom = 0;
}

void SSEByteParser::compact()
{
    if (m_start == m_bytes.size()) {
        if (m_bytes.capacity() > kKeptCapacity)
            m_bytes = QByteArray();
        else
            m_bytes.clear();
        m_start = 0;
        m_scanFrom = 0;
        return;
    }
    if (m_start >= kCompactThreshold && m_start * 2 >= m_bytes.size()) {
        m_bytes.remove(0, m_start);
        m_scanFrom -= m_start;
        m_start = 0;
    }
}

bool SSEByteParser::readBlock(QByteArrayView block, Event &event)
{
    return readBlock(block, event, nullptr);
}

bool SSEByteParser::readBlock(QByteArrayView block, Event &event, NameCache *names)
{
    // A block with a malformed sequence anywhere gives no event. The name and the data are checked
    // as they are decoded; every other line, and a name a later one replaced, is checked here. A
    // byte-order mark is an ordinary character, like every other of the block.
    //
    // Lines are cut on the bytes (a line feed never occurs inside a multi-byte sequence), and the
    // fields' prefixes and the trimmed carriage returns are ASCII, so checking a field's value
    // checks its line.
    QByteArrayView name;
    QByteArrayView firstData;
    QByteArray joinedData; // from the second data line on
    int dataLines = 0;
    qsizetype lineStart = 0;
    while (lineStart <= block.size()) {
        qsizetype lineEnd = block.indexOf('\n', lineStart);
        if (lineEnd < 0)
            lineEnd = block.size();
        const QByteArrayView line = trimCarriageReturns(block.sliced(lineStart, lineEnd - lineStart));
        if (line.startsWith("data: ")) {
            const QByteArrayView data = line.sliced(6);
            if (dataLines == 0) {
                firstData = data;
            } else {
                if (dataLines == 1)
                    joinedData = firstData.toByteArray();
                joinedData += '\n';
                joinedData += data;
            }
            ++dataLines;
        } else if (line.startsWith("event: ")) {
            if (!name.isEmpty() && !isStrictUtf8(name))
                return false;
            name = line.sliced(7);
        } else if (!isStrictUtf8(line)) {
            return false;
        }
        lineStart = lineEnd + 1;
    }
    if (name.isEmpty() && dataLines == 0)
        return false;

    std::optional<QString> data = strictText(dataLines > 1 ? QByteArrayView(joinedData) : firstData);
    if (!data)
        return false;
    if (!names || names->bytes != name) {
        std::optional<QString> text = strictText(name);
        if (!text)
            return false;
        if (!names) {
            event.event = std::move(*text);
            event.data = std::move(*data);
            return true;
        }
        names->bytes = name.toByteArray();
        names->text = std::move(*text);
    }
    event.event = names->text;
    event.data = std::move(*data);
    return true;
}
