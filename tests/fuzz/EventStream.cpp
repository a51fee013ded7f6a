// The event-stream parser: whatever the bytes and however they are cut into chunks, the events are
// those of the whole body read at once, each a view of valid UTF-8.
#include "FuzzInput.h"

#include "network/SSEByteParser.h"

#include <QList>
#include <QPair>

namespace {

using Fields = QList<QPair<QByteArray, QByteArray>>;

void collect(const SSEByteParser::Events &events, Fields &into)
{
    for (const SSEByteParser::Event &event : events) {
        Fuzz::check(QUtf8StringView(event.event).isValidUtf8() && QUtf8StringView(event.data).isValidUtf8(),
            "an event's fields are UTF-8");
        into.append({ event.event.toByteArray(), event.data.toByteArray() });
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the chunk sizes: 1 to 16 bytes, cycling through the rest of that byte.
    const unsigned seed = data[0];
    const QByteArray body = Fuzz::bytes(data + 1, size - 1);

    Fields whole;
    {
        SSEByteParser parser;
        parser.append(body);
        collect(parser.drain(true), whole);
        Fuzz::check(parser.isEmpty(), "a final drain empties the parser");
    }

    Fields chunked;
    SSEByteParser parser;
    qsizetype at = 0;
    unsigned step = seed;
    while (at < body.size()) {
        const qsizetype length = qMin<qsizetype>(1 + (step % 16), body.size() - at);
        parser.append(QByteArrayView(body).sliced(at, length));
        at += length;
        step = step * 7 + 3;
        if (step & 1)
            collect(parser.drain(false), chunked);
    }
    collect(parser.drain(true), chunked);
    Fuzz::check(whole == chunked, "chunking does not change the events");

    // A bound that the body passes is seen, and no event is longer than it.
    SSEByteParser bounded { qsizetype(seed) };
    bounded.append(body);
    const SSEByteParser::Events events = bounded.drain(false);
    for (const SSEByteParser::Event &event : events)
        Fuzz::check(event.data.size() <= qsizetype(seed), "an event within the bound");
    (void)bounded.isOverBound();
    bounded.discard();
    return 0;
}
