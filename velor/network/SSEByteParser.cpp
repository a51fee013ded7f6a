#include "network/SSEByteParser.h"

#include <QStringDecoder>
#include <QStringView>

namespace {

// Consumed bytes are dropped from the front once they are at least half of the storage (and not
// tiny), so the buffer never grows with the length of the stream and each byte is moved O(1)
// times on average.
constexpr qsizetype kCompactThreshold = 4096;

QStringView trimCarriageReturns(QStringView line)
{
    while (!line.isEmpty() && line.front() == u'\r')
        line = line.mid(1);
    while (!line.isEmpty() && line.back() == u'\r')
        line.chop(1);
    return line;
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
    const QByteArrayView bytes(m_bytes);
    for (;;) {
        const qsizetype separator = bytes.indexOf(QByteArrayView("\n\n", 2), m_scanFrom);
        if (separator < 0)
            break;
        Event event;
        if (readBlock(bytes.sliced(m_start, separator - m_start), event))
            events.append(std::move(event));
        m_start = separator + 2;
        m_scanFrom = m_start;
    }
    // A line feed at the very end may pair with the first byte of the next chunk.
    m_scanFrom = std::max(m_start, m_bytes.size() - 1);

    if (final && m_start < m_bytes.size()) {
        Event event;
        if (readBlock(bytes.sliced(m_start), event))
            events.append(std::move(event));
        m_start = m_bytes.size();
    }
    compact();
    return events;
}

void SSEByteParser::compact()
{
    if (m_start == m_bytes.size()) {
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
    // Strict UTF-8: a block with a malformed, overlong, surrogate or cut-off sequence gives no
    // event. A byte-order mark is kept as a character, like every other byte of the block.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(block);
    if (decoder.hasError())
        return false;

    QString name;
    QString data;
    bool hasData = false;
    qsizetype lineStart = 0;
    const QStringView view(text);
    while (lineStart <= view.size()) {
        qsizetype lineEnd = view.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = view.size();
        const QStringView line = trimCarriageReturns(view.sliced(lineStart, lineEnd - lineStart));
        if (line.startsWith(u"event: ")) {
            name = line.sliced(7).toString();
        } else if (line.startsWith(u"data: ")) {
            if (hasData)
                data += u'\n';
            data += line.sliced(6);
            hasData = true;
        }
        lineStart = lineEnd + 1;
    }
    if (name.isEmpty() && !hasData)
        return false;
    event.event = std::move(name);
    event.data = std::move(data);
    return true;
}
