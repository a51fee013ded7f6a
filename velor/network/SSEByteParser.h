#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <limits>

// Cuts an event stream ("text/event-stream") into events as its bytes arrive. A collector owns
// one parser, appends every received chunk and drains the events that are complete.
//
// The backend separates events by an empty line written as two line feeds; nothing else cuts a
// block (a CR LF CR LF pair does not). Inside a block, lines are split at every line feed and
// carriage returns are trimmed from both ends of each line; "event: " and "data: " (each with its
// space) are the only lines read.
//
// Work is linear in the bytes received, however small the chunks: every byte is searched once for
// a line feed, and each line is read once, when its line feed arrives. Nothing is copied per
// event: the events of a drain view the parser's storage, which they share rather than copy (only
// a data of several lines is joined into storage of its own), so one event takes about its own
// size in memory.
class SSEByteParser {
public:
    // An event's fields as the stream sent them: UTF-8, checked strictly (a block with a malformed
    // sequence anywhere gives no event), not decoded; a reader decodes what it uses, once. The
    // bytes belong to the Events the event came in.
    struct Event {
        QByteArrayView event; // empty when the block had no "event: " line
        QByteArrayView data;  // the "data: " lines joined with "\n"
    };

    // The events of one drain(), in stream order. Their bytes live as long as this object does
    // (it shares the parser's storage of the time; the parser copies its own remainder before it
    // changes it).
    class Events {
    public:
        [[nodiscard]] qsizetype size() const { return m_events.size(); }
        [[nodiscard]] bool isEmpty() const { return m_events.isEmpty(); }
        [[nodiscard]] const Event &at(qsizetype i) const { return m_events.at(i); }
        [[nodiscard]] QList<Event>::const_iterator begin() const { return m_events.cbegin(); }
        [[nodiscard]] QList<Event>::const_iterator end() const { return m_events.cend(); }

    private:
        friend class SSEByteParser;
        QByteArray m_bytes;         // the parser's storage the events view
        QList<QByteArray> m_joined; // the data of events of several data lines
        QList<Event> m_events;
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
    [[nodiscard]] Events drain(bool final);

private:
    // Reads the line [from, to) of the open block.
    void readLine(qsizetype from, qsizetype to);
    // Ends the open block (within the bound), adding its event to `events` when it gives one.
    void endBlock(Events &events);
    void resetBlock();
    // Drops what the events took; `shared`: the storage is shared with them.
    void compact(bool shared);

    qsizetype m_maxBlockBytes = std::numeric_limits<qsizetype>::max();
    bool m_overBound = false; // a whole block past the bound was found; nothing more is read

    QByteArray m_bytes;
    qsizetype m_start = 0;     // first byte of the open block (not yet cut into an event)
    qsizetype m_lineStart = 0; // first byte of the line not yet read
    qsizetype m_scanFrom = 0;  // where the search for the next line feed resumes

    // The open block as read so far; offsets from m_start.
    bool m_blockInvalid = false; // a line that is not UTF-8
    qsizetype m_nameFrom = 0;
    qsizetype m_nameSize = 0;
    qsizetype m_dataFrom = 0;
    qsizetype m_dataSize = 0;
    int m_dataLines = 0;
    QByteArray m_joinedData; // from the second data line on
};
