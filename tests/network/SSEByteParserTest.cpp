#include "network/SSEByteParser.h"

#include "support/FakeBackend.h"
#include "support/TestRegistry.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

using Event = SSEByteParser::Event;

// A stream as the backend writes it, with the awkward parts in it: multi-byte UTF-8 (split across
// chunks below), a block with CR LF line ends, a block without a name, a comment, a "data:" line
// without its space, a block that is not UTF-8, an empty block, and a last block without the
// closing empty line.
const QByteArray kFixture = QByteArray(
    "event: transcription\ndata: {\"text\":\"你好，世界\"}\n\n"
    "event: answer_chunk\ndata: {\"delta\":\"Zoë 👍🏽\"}\n\n"
    "event: answer_chunk\r\ndata: {\"delta\":\"crlf\"}\r\n\n"
    "data: line one\ndata: line two\n\n"
    ": keep-alive comment\n\n"
    "event: hint\ndata:no space\n\n"
    "event: bad\ndata: \xC3\x28\n\n"
    "\n\n"
    "event: answer\ndata: {\"text\":\"done\"}");

// "[name|data]" for each event, in order.
QString describe(const SSEByteParser::Events &events)
{
    QStringList lines;
    for (const Event &event : events)
        lines << QStringLiteral("[%1|%2]").arg(QString::fromUtf8(event.event), QString::fromUtf8(event.data));
    return lines.join(QLatin1Char(' '));
}

// Appends the events' description to `described`.
void describeInto(QString &described, const SSEByteParser::Events &events)
{
    const QString more = describe(events);
    if (!more.isEmpty())
        described += (described.isEmpty() ? QString() : QStringLiteral(" ")) + more;
}

const QString kExpectedFixtureEvents = QStringLiteral("[transcription|{\"text\":\"你好，世界\"}] "
                                                      "[answer_chunk|{\"delta\":\"Zoë 👍🏽\"}] "
                                                      "[answer_chunk|{\"delta\":\"crlf\"}] "
                                                      "[|line one\nline two] "
                                                      "[hint|] "
                                                      "[answer|{\"text\":\"done\"}]");

struct OwnedEvent {
    QByteArray event;
    QByteArray data;
};

// One block read on its own, as the last block of a stream; none when it gives no event.
std::optional<OwnedEvent> readBlock(const QByteArray &block)
{
    SSEByteParser parser;
    parser.append(block);
    const SSEByteParser::Events events = parser.drain(true);
    if (events.size() != 1)
        return std::nullopt;
    return OwnedEvent{events.at(0).event.toByteArray(), events.at(0).data.toByteArray()};
}

} // namespace

class SSEByteParserTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void wholeStreamAtOnce()
    {
        SSEByteParser parser;
        parser.append(kFixture);
        const SSEByteParser::Events first = parser.drain(false);
        QCOMPARE(first.size(), 5); // the last block waits for its separator
        QVERIFY(!parser.isEmpty());
        QString events = describe(first);
        describeInto(events, parser.drain(true));
        QCOMPARE(events, kExpectedFixtureEvents);
        QVERIFY(parser.isEmpty());
        QCOMPARE(parser.buffer(), QByteArray());
    }

    // Wherever the network cuts the stream, the same events come out, in the same order.
    void everySplitPointGivesTheSameEvents()
    {
        const QString expected = kExpectedFixtureEvents;
        for (qsizetype cut = 0; cut <= kFixture.size(); ++cut) {
            SSEByteParser parser;
            parser.append(QByteArrayView(kFixture).first(cut));
            QString events = describe(parser.drain(false));
            parser.append(QByteArrayView(kFixture).sliced(cut));
            describeInto(events, parser.drain(false));
            describeInto(events, parser.drain(true));
            if (events != expected)
                QFAIL(qPrintable(QStringLiteral("cut at %1 gave %2").arg(cut).arg(events)));
        }
    }

    void oneByteAtATime()
    {
        SSEByteParser parser;
        QString events;
        for (char byte : kFixture) {
            parser.append(QByteArrayView(&byte, 1));
            describeInto(events, parser.drain(false));
        }
        describeInto(events, parser.drain(true));
        QCOMPARE(events, kExpectedFixtureEvents);
    }

    void blocks_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<bool>("hasEvent");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("data");
        auto row = [](const char *tag, QByteArray block, bool hasEvent, const char *name = "", const char *data = "") {
            QTest::newRow(tag) << block << hasEvent << QString::fromUtf8(name) << QString::fromUtf8(data);
        };
        row("name and data", "event: chunk\ndata: {}", true, "chunk", "{}");
        row("later name replaces earlier", "event: a\nevent: b\ndata: x", true, "b", "x");
        row("data lines joined", "data: a\ndata: \ndata: c", true, "", "a\n\nc");
        row("empty data line counts", "data: ", true, "", "");
        row("name only", "event: ping", true, "ping", "");
        row("event without space ignored", "event:chunk\ndata: x", true, "", "x");
        row("data without space ignored", "event: chunk\ndata:x", true, "chunk", "");
        row("nothing readable", "id: 7\nretry: 100", false);
        row("empty name and no data", "event: \n: comment", false);
        row("carriage returns trimmed at both ends", "\revent: chunk\r\r\ndata: x\r", true, "chunk", "x");
        row("inner carriage return kept", "data: a\rb", true, "", "a\rb");
        row("leading space is not a field", " data: x", false);
        row("name keeps inner spaces", "event:  padded ", true, " padded ", "");
        row("invalid byte", "data: \xFF", false);
        row("cut-off sequence", "data: \xE4\xBD", false);
        row("overlong encoding", "data: \xC0\xAF", false);
        row("encoded surrogate", "data: \xED\xA0\x80", false);
        row("four-byte character", "data: \xF0\x9F\x8E\x89", true, "", "🎉");
    }

    // A block's text is taken exactly when Qt's strict UTF-8 decoder takes it, and reads the same.
    void utf8AsStrictAsTheDecoder_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << QByteArray("abc");
        QTest::newRow("byte-order mark kept") << QByteArray("\xEF\xBB\xBFx");
        QTest::newRow("two byte-order marks kept") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFx");
        QTest::newRow("noncharacter U+FFFE") << QByteArray("\xEF\xBF\xBE");
        QTest::newRow("U+10FFFF") << QByteArray("\xF4\x8F\xBF\xBF");
        QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80");
        QTest::newRow("lead F5") << QByteArray("\xF5\x80\x80\x80");
        QTest::newRow("lead C1") << QByteArray("\xC1\xBF");
        QTest::newRow("overlong three bytes") << QByteArray("\xE0\x80\x80");
        QTest::newRow("lowest three bytes") << QByteArray("\xE0\xA0\x80");
        QTest::newRow("overlong four bytes") << QByteArray("\xF0\x8F\xBF\xBF");
        QTest::newRow("last before the surrogates") << QByteArray("\xED\x9F\xBF");
        QTest::newRow("first after the surrogates") << QByteArray("\xEE\x80\x80");
        QTest::newRow("lone continuation") << QByteArray("\x80");
        QTest::newRow("bad third byte") << QByteArray("\xE4\xBD\x41");
        QTest::newRow("cut four-byte sequence") << QByteArray("\xF0\x9F\x8E");
        QTest::newRow("five-byte lead") << QByteArray("\xF8\x88\x80\x80\x80");
        QTest::newRow("long ASCII run, then a bad byte") << QByteArray(20, 'a') + "\xFF";
        QTest::newRow("CJK, then a long ASCII run") << QByteArray("\xE4\xB8\xAD\xE6\x96\x87") + QByteArray(17, 'a');
    }
    void utf8AsStrictAsTheDecoder()
    {
        QFETCH(QByteArray, bytes);
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        const QString text = decoder.decode(bytes);
        Q_UNUSED(text);
        const std::optional<OwnedEvent> event = readBlock("event: e\ndata: " + bytes + "\r");
        QCOMPARE(event.has_value(), !decoder.hasError());
        if (event)
            QCOMPARE(event->data, bytes); // as sent, not decoded
    }

    void blocks()
    {
        QFETCH(QByteArray, block);
        QFETCH(bool, hasEvent);
        QFETCH(QString, name);
        QFETCH(QString, data);
        const std::optional<OwnedEvent> event = readBlock(block);
        QCOMPARE(event.has_value(), hasEvent);
        if (hasEvent) {
            QCOMPARE(QString::fromUtf8(event->event), name);
            QCOMPARE(QString::fromUtf8(event->data), data);
        }
    }

    // The fixture over a real HTTP stream, written in pieces cut inside a multi-byte character,
    // between the two line feeds of a separator and inside a field name, read as Qt delivers it.
    void streamFromTheFakeBackend()
    {
        FakeBackend backend;
        if (!backend.isRunning())
            QSKIP("the fake backend did not start (python3-aiohttp; scripts/test installs it)");
        const qsizetype multiByte = kFixture.indexOf("世") + 1;
        const qsizetype betweenFeeds = kFixture.indexOf("\n\n", kFixture.indexOf("line two")) + 1;
        const qsizetype insideName = kFixture.indexOf("event: answer\n") + 3;
        Json::Value chunks = Json::Value::array();
        qsizetype from = 0;
        for (qsizetype cut : {multiByte, betweenFeeds, insideName, kFixture.size()}) {
            chunks.push_back({{"dataBase64", kFixture.mid(from, cut - from).toBase64().toStdString()}, {"delayMs", 5}});
            from = cut;
        }
        backend.respond(QStringLiteral("POST"), QStringLiteral("/ask"), {{"chunks", chunks}});

        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> reply(manager.post(QNetworkRequest(backend.baseUrl().resolved(QUrl(QStringLiteral("ask")))), QByteArray()));
        SSEByteParser parser;
        QString events;
        connect(reply.get(), &QNetworkReply::readyRead, this, [&] {
            parser.append(reply->readAll());
            describeInto(events, parser.drain(false));
        });
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QVERIFY(reply->isFinished() || finished.wait(10000));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        parser.append(reply->readAll());
        describeInto(events, parser.drain(true));
        QCOMPARE(events, kExpectedFixtureEvents);
    }

    // Only two line feeds in a row cut a block; CR LF CR LF does not.
    void crlfPairIsNotASeparator()
    {
        SSEByteParser parser;
        parser.append("event: a\r\ndata: 1\r\n\r\nevent: b\r\ndata: 2\r\n\r\n");
        QVERIFY(parser.drain(false).isEmpty());
        // One merged block; the later name wins.
        QCOMPARE(describe(parser.drain(true)), QStringLiteral("[b|1\n2]"));
    }

    // A body that is not an event stream is never drained; its bytes stay readable as one.
    void bufferKeepsWhatWasNotCut()
    {
        SSEByteParser parser;
        parser.append("event: a\ndata: 1\n\nrest");
        QCOMPARE(parser.drain(false).size(), 1);
        QCOMPARE(parser.buffer(), QByteArray("rest"));
        parser.append(" of it\n");
        QCOMPARE(parser.buffer(), QByteArray("rest of it\n"));

        SSEByteParser plain;
        const QByteArray json(R"({"text":"hi","requestId":"R1"})");
        plain.append(json.first(5));
        plain.append(json.sliced(5));
        QCOMPARE(plain.buffer(), json);
    }

    void finalFlushEmptiesTheBuffer()
    {
        SSEByteParser parser;
        parser.append("data: tail\n");
        QVERIFY(parser.drain(false).isEmpty());
        QCOMPARE(describe(parser.drain(true)), QStringLiteral("[|tail]"));
        QVERIFY(parser.isEmpty());
        QVERIFY(parser.drain(true).isEmpty());

        SSEByteParser undecodable;
        undecodable.append("data: \xFF");
        QVERIFY(undecodable.drain(true).isEmpty());
        QVERIFY(undecodable.isEmpty());
    }

    // Fed as the collectors feed it: `chunk` bytes at a time, drained after each, stopping at the
    // first chunk that takes the open block past the bound (16 bytes).
    void boundOnTheOpenBlock_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<int>("chunk");
        QTest::addColumn<QString>("events");
        QTest::addColumn<bool>("overBound");
        const QByteArray under("data: 123456789\n\n");   // 15 bytes before the separator
        const QByteArray at("data: 1234567890\n\n");     // 16
        const QByteArray over("data: 12345678901\n\n");  // 17
        const QByteArray huge = "data: " + QByteArray(100, 'x') + "\n\n";
        for (int chunk : {1, 3, 1000}) {
            auto row = [chunk](const char *tag, const QByteArray &stream, const char *events, bool overBound) {
                QTest::addRow("%s, chunks of %d", tag, chunk) << stream << chunk << QString::fromUtf8(events) << overBound;
            };
            row("just under", under, "[|123456789]", false);
            row("at the bound", at, "[|1234567890]", false);
            row("one byte over", over, "", true);
            row("far over", huge, "", true);
            row("at the bound, then a line that is no separator", "data: 1234567890\ndata: x\n\n", "", true);
            row("events before the oversized one still delivered", "data: a\n\nevent: b\ndata: 2\n\n" + huge + at,
                "[|a] [b|2]", true);
            row("many small events past the bound in all", at + under + at + under, "[|1234567890] [|123456789] [|1234567890] [|123456789]", false);
            row("oversized last block without its separator", "data: a\n\ndata: 12345678901", "[|a]", true);
            row("at the bound without its separator", "data: a\n\ndata: 1234567890", "[|a] [|1234567890]", false);
        }
    }

    void boundOnTheOpenBlock()
    {
        QFETCH(QByteArray, stream);
        QFETCH(int, chunk);
        QFETCH(QString, events);
        QFETCH(bool, overBound);
        SSEByteParser parser(16);
        QString received;
        bool over = false;
        for (qsizetype at = 0; at < stream.size() && !over; at += chunk) {
            parser.append(QByteArrayView(stream).sliced(at, std::min<qsizetype>(chunk, stream.size() - at)));
            describeInto(received, parser.drain(false));
            over = parser.isOverBound();
        }
        if (!over)
            describeInto(received, parser.drain(true));
        QCOMPARE(received, events);
        QCOMPARE(over, overBound);
    }

    // Unbounded by default; a block over the bound never becomes an event, not even at the end, and
    // discard() leaves nothing behind.
    void boundDefaultsAndDiscard()
    {
        SSEByteParser unbounded;
        unbounded.append("data: " + QByteArray(1 << 20, 'x'));
        QVERIFY(!unbounded.isOverBound());
        QCOMPARE(unbounded.drain(true).size(), 1);

        SSEByteParser bounded;
        bounded.setMaxBlockBytes(4);
        QCOMPARE(bounded.maxBlockBytes(), 4);
        bounded.append("data: long");
        QVERIFY(bounded.isOverBound());
        QVERIFY(bounded.drain(true).isEmpty());
        QVERIFY(bounded.isEmpty());

        SSEByteParser plain(8); // a body never drained: all of it counts
        plain.append("{\"error\":");
        QVERIFY(plain.isOverBound());
        plain.discard();
        QVERIFY(plain.isEmpty());
        QCOMPARE(plain.buffer(), QByteArray());
    }

    // The events of a drain view bytes they keep: whatever the parser does next (more bytes, its
    // remainder moved, a final drain, discard), the events taken earlier read the same. A data of
    // several lines and one large event that fills the storage are among them.
    void eventsOutliveTheParsersNextSteps()
    {
        const QByteArray large = QByteArray(100000, 'L');
        SSEByteParser parser;
        parser.append("event: a\ndata: 1\n\ndata: x\ndata: y\n\nevent: b\nda");
        const SSEByteParser::Events first = parser.drain(false);
        parser.append("ta: 2\n\ndata: " + large + "\n\n");
        const SSEByteParser::Events second = parser.drain(false);
        parser.append("event: c\ndata: " + QByteArray(5000, 'c'));
        const SSEByteParser::Events none = parser.drain(false);
        const SSEByteParser::Events last = parser.drain(true);
        parser.append("data: reused\n\n");
        const SSEByteParser::Events after = parser.drain(false);
        parser.discard();

        QCOMPARE(describe(first), QStringLiteral("[a|1] [|x\ny]"));
        QCOMPARE(second.size(), 2);
        QCOMPARE(describe(second).first(5), QStringLiteral("[b|2]"));
        QCOMPARE(second.at(1).data, large);
        QVERIFY(none.isEmpty());
        QCOMPARE(last.size(), 1);
        QCOMPARE(last.at(0).event, "c");
        QCOMPARE(last.at(0).data, QByteArray(5000, 'c'));
        QCOMPARE(describe(after), QStringLiteral("[|reused]"));
    }

    // A long stream in small chunks: events come out intact across the parser's dropping of
    // consumed bytes.
    void longStreamInSmallChunks()
    {
        const QByteArray block("event: answer_chunk\ndata: 0123456789abcdef\n\n");
        SSEByteParser parser;
        int count = 0;
        for (int i = 0; i < 20000; ++i) {
            for (qsizetype at = 0; at < block.size(); at += 7) {
                parser.append(QByteArrayView(block).sliced(at, std::min<qsizetype>(7, block.size() - at)));
                for (const Event &event : parser.drain(false)) {
                    QCOMPARE(event.data, "0123456789abcdef");
                    ++count;
                }
            }
        }
        QCOMPARE(count, 20000);
        QVERIFY(parser.isEmpty());
    }
};

VELOR_TEST(SSEByteParserTest)
#include "SSEByteParserTest.moc"
