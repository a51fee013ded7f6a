#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <limits>

// Cuts an event stream ("text/event-stream") into events as its bytes arrive. A collector owns
// one parser, appends every received chunk and drains the events that are complete.
//
// The backend separates events by an empty line written as two line feeds; nothing else cuts a
// block (a CR LF CR LF pair does not). Inside a block, lines are split at every line feed and
// carriage returns are trimmed from both ends of each line; "event: " and "data: " (each with its
// space) are the only lines read. Work is linear in the bytes received: every byte is searched
// once for the separator, however small the chunks.
class SSEByteParser {
public:
    struct Event {
        QString event; // empty when the block had no "event: " line
        QString data;  // the "data: " lines joined with "\n"
        friend bool operator==(const Event &, const Event &) = default;
    };

    SSEByteParser() = default;
    // A parser whose open block may hold at most `maxBlockBytes` bytes (see isOverBound()).
    explicit SSEByteParser(qsizetype maxBlockBytes) : m_maxBlockBytes(maxBlockBytes) {}

    // The most bytes the block still open may hold; by default there is no bound.
    void setMaxBlockBytes(qsizetype maxBlockBytes) { m_maxBlockBytes = maxBlockBytes; }
    [[nodiscard]] qsizetype maxBlockBytes() const { return m_maxBlockBytes; }

    // Whether a block went past the bound: one that drain() found whole (drain() then stops there
    // and gives no more events), or the bytes not yet cut into events, which after drain() are the
    // block still open (its separator not counted: a line feed at the end that may begin one is
    // given the benefit of the doubt) and for a body that is never drained all of it. Checked once
    // per chunk by the owner, which then ends the stream as failed and calls discard(). A block
    // past the bound never becomes an event.
    [[nodiscard]] bool isOverBound() const;
    // Drops every byte held and frees the storage.
    void discard();

    void append(QByteArrayView chunk);

    // The bytes received and not yet cut into events (all of them for a body that is not an
    // event stream and is never drained).
    [[nodiscard]] QByteArray buffer() const;
    [[nodiscard]] bool isEmpty() const { return m_start == m_bytes.size(); }

    // The events completed so far, in stream order; each block is removed with its separator.
    // With `final`, the bytes left after the last separator form one more block and the buffer is
    // emptied. A block that is not valid UTF-8, or that has neither a name nor a data line, gives
    // no event.
    [[nodiscard]] QList<Event> drain(bool final);

    // One block read as an event; false when it gives none.
    static bool readBlock(QByteArrayView block, Event &event);

private:
    // A stream names most of its events alike: the last name's text is shared, not decoded again.
    struct NameCache {
        QByteArray bytes;
        QString text;
    };
    static bool readBlock(QByteArrayView block, Event &event, NameCache *names);
    void compact();

    NameCache m_names;
    qsizetype m_maxBlockBytes = std::numeric_limits<qsizetype>::max();
    bool m_overBound = false; // a whole block past the bound was found; nothing more is read

    QByteArray m_bytes;
    qsizetype m_start = 0;    // first byte not yet cut into an event
    qsizetype m_scanFrom = 0; // where the search for the next separator resumes
};
