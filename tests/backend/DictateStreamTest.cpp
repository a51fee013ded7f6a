/*
 * Plays scripted server answers into the dictation stream decoders and checks the text chunks, the
 * final outcome and the retry records that come out. The decoding tests hand one event or payload
 * straight to a decoder. The attempt tests mostly go through collect(), which drives a fresh
 * DictateSSECollector in the order it is used here (head, body pieces, end) and returns what it
 * reported as a Run. Outcomes are compared as the text describe() makes of them, so a change to
 * that text breaks the expected strings here even when the collector still behaves the same.
 */
#include "backend/DictateSSECollector.h"
#include "backend/DictateStream.h"

#include "backend/StreamTestSupport.h"
#include "fakes/FakeTime.h"
#include "support/TestRegistry.h"

#include <QtTest>

using namespace StreamTestSupport;
using Event = DictateStream::Event;
using Failure = NetworkRetryPolicy::Failure;

// Test columns store their cells by meta type, so the types are declared ahead of the class that
// uses them as columns. The macro has to stand at global scope, outside the unnamed namespace
// below.
Q_DECLARE_METATYPE(DictateStream::Event)
Q_DECLARE_METATYPE(std::optional<StreamErrorPayload>)
Q_DECLARE_METATYPE(std::optional<StreamTransportError>)

namespace {

// Handed to the collector and the decoder as the request id to use when the answer carries none.
// An expected "id=FALLBACK-ID" therefore means that the server sent no requestId.
const QString kFallback = QStringLiteral("FALLBACK-ID");

// What one attempt left behind. The callbacks fill the chunks, the outcome and the call count
// while the attempt runs; the two optionals are read from the collector after its end.
struct Run {
    QStringList chunks;
    QString outcome;
    // Counted, not just flagged, so that a test can tell a second finish call from the single one
    // it expects.
    int finishCalls = 0;
    std::optional<StreamRejection> rejection;
    std::optional<StreamTransportFailure> transport;
};

// One attempt: the head, the body cut at `cuts` (offsets into it), then the end.
Run collect(const std::optional<HTTPResponse> &head, const QString &mime, const QByteArray &body,
            const std::optional<StreamTransportError> &error = std::nullopt, const QList<qsizetype> &cuts = {})
{
    // Both callbacks hold a reference to this object, so it is declared before the collector and
    // outlives it.
    Run run;
    DictateSSECollector collector([&run](const QString &delta) { run.chunks << delta; }, kFallback);
    // Set before the first input, so that an attempt that ends early is still reported.
    collector.onFinish = [&run](const DictateSSECollector::Outcome &outcome) {
        run.outcome = describe(outcome);
        ++run.finishCalls;
    };
    collector.receiveResponse(head, mime);
    feed(collector, body, cuts, error);
    // Read after feed() has delivered the end, since a transport failure is known only then.
    run.rejection = collector.rejectedBeforeStream();
    run.transport = collector.transportFailure();
    return run;
}

// The common case: status 200, the stream type and the body in one piece.
Run collectStream(const QByteArray &body, const std::optional<StreamTransportError> &error = std::nullopt)
{
    return collect(response(200), QStringLiteral("text/event-stream"), body, error);
}

// A connection the remote side closed, with no abort reason: the collector reports it as
// "connectionLost".
StreamTransportError lostConnection()
{
    return StreamTransportError{QNetworkReply::RemoteHostClosedError, NetworkRetryPolicy::AbortReason::none, false,
                                QStringLiteral("Connection closed")};
}

// Differs from lostConnection() in the abort reason as well as in the network error; the outcome
// expected for it is "cancelled".
StreamTransportError cancelledByCaller()
{
    return StreamTransportError{QNetworkReply::OperationCanceledError, NetworkRetryPolicy::AbortReason::caller, false,
                                QStringLiteral("Operation canceled")};
}

// The smallest result: the fields not set here keep their defaults, which describe() prints as
// ms=0/0/0 snippet=- notEdit=0 truncated=0.
BackendDictateResult result(const QString &text, const QString &id = kFallback)
{
    BackendDictateResult r;
    r.text = text;
    r.requestId = id;
    return r;
}

// A stream with the awkward parts in it: a chunk with multi-byte UTF-8 and surrounding spaces,
// CR LF line ends, a comment block, an event that is not UTF-8, an unknown event, an empty chunk,
// and the result as the last block without the closing blank line.
const QByteArray kFixture = QByteArray(
    "event: chunk\ndata: {\"delta\":\" 你好，\"}\n\n"
    "event: chunk\r\ndata: {\"delta\":\"Zoë 👍🏽 \"}\r\n\n"
    ": keep-alive\n\n"
    "event: chunk\ndata: {\"delta\":\"\xC3\x28\"}\n\n"
    "event: progress\ndata: {\"delta\":\"no\"}\n\n"
    "event: chunk\ndata: {\"delta\":\"\"}\n\n"
    "event: result\ndata: {\"text\":\"你好，Zoë 👍🏽\",\"asrMs\":120,\"requestId\":\"SRV-1\",\"notEdit\":1}");

} // namespace

// Qt Test pairs slots by name: a slot ending in _data fills a table, and the slot without that
// ending runs once for each row. Renaming one of a pair without the other leaves the test without
// its rows.
class DictateStreamTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rules for a single event. A chunk needs a non-empty string as delta and a result needs a
    // string as text; what does not fit becomes ignored(), not an error.
    void decodesEvents_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("data");
        QTest::addColumn<Event>("expected");
        BackendDictateResult full;
        full.text = QStringLiteral("done");
        // In the order asrMs, polishMs, totalMs, as the "full result" row below shows.
        full.timing = {120, 30, 170};
        full.requestId = QStringLiteral("SRV-1");
        full.snippetName = QStringLiteral("sig");
        full.notEdit = true;
        full.truncated = true;
        // Shared by the rows where a flag is missing or has a value that does not count as true.
        BackendDictateResult flagsFalse = result(QStringLiteral("x"));

        QTest::newRow("chunk") << "chunk" << R"({"delta":"ab"})" << Event::chunk(QStringLiteral("ab"));
        QTest::newRow("chunk keeps its spaces") << "chunk" << R"({"delta":"  a b "})" << Event::chunk(QStringLiteral("  a b "));
        QTest::newRow("chunk without delta") << "chunk" << R"({"text":"ab"})" << Event::ignored();
        QTest::newRow("chunk with empty delta") << "chunk" << R"({"delta":""})" << Event::ignored();
        QTest::newRow("chunk with null delta") << "chunk" << R"({"delta":null})" << Event::ignored();
        QTest::newRow("chunk with a number") << "chunk" << R"({"delta":5})" << Event::ignored();
        QTest::newRow("chunk not JSON") << "chunk" << "ab" << Event::ignored();
        // Besides the full set of keys this row covers a flag given as the number 1, which counts
        // as true, and an unknown key holding an array, which is skipped.
        QTest::newRow("full result") << "result"
                                     << R"({"text":"done","asrMs":120,"polishMs":30,"totalMs":170,"requestId":"SRV-1","snippetName":"sig","notEdit":true,"truncated":1,"extra":[1]})"
                                     << Event::finalResult(full);
        QTest::newRow("result with defaults") << "result" << R"({"text":"x"})" << Event::finalResult(flagsFalse);
        // Only true and 1 switch a flag on in these rows: 0, 2 and the string "true" leave it
        // false, and the result itself is still accepted.
        QTest::newRow("notEdit 0 and a string") << "result" << R"({"text":"x","notEdit":0,"truncated":"true"})"
                                                << Event::finalResult(flagsFalse);
        QTest::newRow("notEdit 2") << "result" << R"({"text":"x","notEdit":2})" << Event::finalResult(flagsFalse);
        QTest::newRow("result without text") << "result" << R"({"asrMs":1})" << Event::ignored();
        // Times are stricter than flags: one of the wrong type discards the whole result, although
        // its text is fine.
        QTest::newRow("result with a string time") << "result" << R"({"text":"x","asrMs":"12"})" << Event::ignored();
        QTest::newRow("result not an object") << "result" << R"(["x"])" << Event::ignored();
        // The decoder passes the data of an error event on unparsed. StreamErrorPayload::decode()
        // reads it later, and may then refuse it.
        QTest::newRow("error kept as text") << "error" << "not even json" << Event::error(QStringLiteral("not even json"));
        QTest::newRow("name compared exactly") << "Result" << R"({"text":"x"})" << Event::ignored();
        QTest::newRow("data only") << "" << R"({"text":"x"})" << Event::ignored();
    }

    void decodesEvents()
    {
        QFETCH(QString, name);
        QFETCH(QString, data);
        QFETCH(Event, expected);
        QCOMPARE(DictateStream::decode(name.toUtf8(), data.toUtf8(), kFallback), expected);
    }

    // A payload needs a string message and a numeric status. The other keys may be absent, but a
    // code of the wrong type makes the whole payload unreadable.
    void decodesErrorPayloads_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<std::optional<StreamErrorPayload>>("expected");
        QTest::newRow("all keys") << R"({"code":"llm_failed","message":"m","status":502,"scope":"daily","resetAt":"2026-03-01T08:30:00Z","lang":"en"})"
                                  << std::optional(StreamErrorPayload{QStringLiteral("llm_failed"), QStringLiteral("m"), 502,
                                                                      QStringLiteral("daily"),
                                                                      QStringLiteral("2026-03-01T08:30:00Z"), QStringLiteral("en")});
        QTest::newRow("required only") << R"({"message":"m","status":400})"
                                       << std::optional(StreamErrorPayload{std::nullopt, QStringLiteral("m"), 400, {}, {}, {}});
        QTest::newRow("no status") << R"({"message":"m","code":"llm_failed"})" << std::optional<StreamErrorPayload>();
        QTest::newRow("status as text") << R"({"message":"m","status":"502"})" << std::optional<StreamErrorPayload>();
        QTest::newRow("no message") << R"({"status":502})" << std::optional<StreamErrorPayload>();
        QTest::newRow("code of another kind") << R"({"message":"m","status":502,"code":7})" << std::optional<StreamErrorPayload>();
        QTest::newRow("not JSON") << "boom" << std::optional<StreamErrorPayload>();
    }

    void decodesErrorPayloads()
    {
        QFETCH(QString, data);
        QFETCH(std::optional<StreamErrorPayload>, expected);
        QCOMPARE(StreamErrorPayload::decode(data), expected);
    }

    // A reset time that is missing or cannot be parsed falls back to the "now" passed in. The
    // fractional row keeps its milliseconds: .250 turns ...800'000 into ...800'250.
    void resetTimeOfAQuotaError_data()
    {
        QTest::addColumn<QString>("resetAt");
        QTest::addColumn<qint64>("expectedMs");
        // Must equal the "now" built in resetTimeOfAQuotaError(), because the fallback rows expect
        // exactly this value back.
        const qint64 now = 1'700'000'000'000;
        QTest::newRow("plain") << "2026-03-01T08:30:00Z" << qint64(1'772'353'800'000);
        QTest::newRow("fractional") << "2026-03-01T08:30:00.250Z" << qint64(1'772'353'800'250);
        QTest::newRow("unreadable") << "tomorrow" << now;
        QTest::newRow("absent") << "" << now;
    }

    void resetTimeOfAQuotaError()
    {
        QFETCH(QString, resetAt);
        QFETCH(qint64, expectedMs);
        StreamErrorPayload payload{std::nullopt, QStringLiteral("m"), 423, {}, {}, {}};
        // An empty cell leaves the optional unset, so the "absent" row tests a missing key and not
        // an empty string.
        if (!resetAt.isEmpty())
            payload.resetAt = resetAt;
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
        QCOMPARE(payload.resetTime(now).toMSecsSinceEpoch(), expectedMs);
    }

    // Which outcome a whole attempt ends in: the precedence of transport errors, error events,
    // statuses, results and plain bodies.
    void outcomePrecedence_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("mime");
        // Cells must have exactly the column's type. A bare literal is stored as a QString, which
        // is why the bodies below are wrapped in QByteArray or come from sse().
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<std::optional<StreamTransportError>>("error");
        QTest::addColumn<QString>("expected");
        const QString stream = QStringLiteral("text/event-stream");
        // Typed for the same reason: std::nullopt alone has its own type and would not match the
        // column.
        const std::optional<StreamTransportError> none;
        const QString llm = QStringLiteral(R"({"status":502,"code":"llm_failed","message":"busy"})");
        const QString ok = describe(result(QStringLiteral("A")));

        QTest::newRow("result") << 200 << stream << sse({{"result", R"({"text":"A"})"}}) << none << ok;
        QTest::newRow("second result wins") << 200 << stream
                                            << sse({{"result", R"({"text":"B"})"}, {"result", R"({"text":"A"})"}}) << none << ok;
        // This row and the next hold the same two events in both orders: a readable error beats a
        // result whether it comes before or after it.
        QTest::newRow("error after result wins") << 200 << stream << sse({{"result", R"({"text":"A"})"}, {"error", llm}})
                                                 << none << "error status=502 code=llm_failed message=busy";
        QTest::newRow("error before result wins") << 200 << stream << sse({{"error", llm}, {"result", R"({"text":"A"})"}})
                                                  << none << "error status=502 code=llm_failed message=busy";
        // Without a status the payload does not decode, so the event has no effect and the earlier
        // result stands.
        QTest::newRow("error without status dropped")
            << 200 << stream << sse({{"result", R"({"text":"A"})"}, {"error", R"({"code":"llm_failed","message":"busy"})"}})
            << none << ok;
        QTest::newRow("later error replaces earlier")
            << 200 << stream << sse({{"error", llm}, {"error", R"({"status":400,"message":"no"})"}}) << none
            << "error status=400 code=- message=no";
        QTest::newRow("transport error wins over result")
            << 200 << stream << sse({{"result", R"({"text":"A"})"}}) << std::optional(lostConnection()) << "transport connectionLost";
        // The abort reason decides the kind here: a cancel by the caller is reported as
        // "cancelled" and not as "connectionLost".
        QTest::newRow("cancel is not a network failure")
            << 200 << stream << QByteArray() << std::optional(cancelledByCaller()) << "transport cancelled";
        // A refused request keeps its raw body even under the stream type. Parsed as a stream,
        // this one would give "error status=502" instead of "http 429".
        QTest::newRow("429 body kept whole, not parsed")
            << 429 << stream << sse({{"error", llm}}) << none
            << "http 429 lang=- body=" + QString::fromUtf8(sse({{"error", llm}}));
        QTest::newRow("500 JSON") << 500 << "application/json" << QByteArray(R"({"error":{"code":"x","message":"m"}})") << none
                                  << R"(http 500 lang=- body={"error":{"code":"x","message":"m"}})";
        QTest::newRow("plain JSON answer") << 200 << "application/json" << QByteArray(R"({"text":"A"})") << none << ok;
        QTest::newRow("plain JSON answer with its keys")
            << 200 << "application/json" << QByteArray(R"({"text":"A","requestId":"S","snippetName":"n","notEdit":1,"truncated":true})")
            << none << "result text=A id=S ms=0/0/0 snippet=n notEdit=1 truncated=1";
        QTest::newRow("plain JSON without text") << 200 << "application/json" << QByteArray(R"({"txt":"A"})") << none
                                                 << "incomplete SSE stream ended without result or error event";
        // The content type picks the reader, not the look of the body. Read as a stream, this line
        // has no event or data field, so no event comes of it and the attempt ends incomplete.
        QTest::newRow("JSON body under the stream type")
            << 200 << stream << QByteArray(R"({"text":"A"})") << none << "incomplete SSE stream ended without result or error event";
        // The type is matched without regard to case or to the parameters after the semicolon.
        QTest::newRow("stream type in capitals with a charset")
            << 200 << "TEXT/EVENT-STREAM; charset=utf-8" << sse({{"result", R"({"text":"A"})"}}) << none << ok;
        // Chunks are only a preview: without a result event their text is not promoted to a final
        // answer.
        QTest::newRow("chunks only") << 200 << stream << sse({{"chunk", R"({"delta":"A"})"}}) << none
                                     << "incomplete SSE stream ended without result or error event";
        QTest::newRow("empty stream") << 200 << stream << QByteArray() << none
                                      << "incomplete SSE stream ended without result or error event";
    }

    void outcomePrecedence()
    {
        QFETCH(int, status);
        QFETCH(QString, mime);
        QFETCH(QByteArray, body);
        QFETCH(std::optional<StreamTransportError>, error);
        QFETCH(QString, expected);
        const Run run = collect(response(status), mime, body, error);
        QCOMPARE(run.outcome, expected);
        // Each row must finish once, also where a transport error follows a result that was
        // already read.
        QCOMPARE(run.finishCalls, 1);
    }

    void plainAnswerTakesTimingsFromHeaders()
    {
        // "+120" is read as 120, while the unreadable "abc" and the missing total both come out as
        // 0. The body holds no times here, so the 120 can come only from the header.
        const Run run = collect(response(200, {{"x-asr-ms", "+120"}, {"X-Polish-Ms", "abc"}}),
                                QStringLiteral("application/json"), R"({"text":"A"})");
        QCOMPARE(run.outcome, QStringLiteral("result text=A id=FALLBACK-ID ms=120/0/0 snippet=- notEdit=0 truncated=0"));
    }

    // With a bound of 32 bytes: a stream event or a plain answer past it ends the dictation once as
    // a failure that is not retried; the chunks before it still arrive.
    void eventSizeBound_data()
    {
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("chunks");
        QTest::addColumn<QString>("outcome");
        const QString stream = QStringLiteral("text/event-stream");
        const QString json = QStringLiteral("application/json");
        const QByteArray chunk = sse({{"chunk", R"({"delta":"a"})"}}); // 32 bytes before the separator
        const QString ok = QStringLiteral("result text=A id=FALLBACK-ID ms=0/0/0 snippet=- notEdit=0 truncated=0");
        // The bound applies to each event and not to the whole stream: the two events here are 32
        // bytes each without their separators, 64 together, and still pass.
        QTest::newRow("stream within the bound") << stream << chunk + sse({{"result", R"({"text":"A"})"}})
                                                 << QStringList{"a"} << ok;
        // The extra letter makes the second event 33 bytes. The result behind it would fit, but it
        // no longer counts once the bound is broken.
        QTest::newRow("stream event past it") << stream << chunk + sse({{"chunk", R"({"delta":"ab"})"}, {"result", R"({"text":"A"})"}})
                                              << QStringList{"a"} << "transport other";
        QTest::newRow("plain answer within the bound") << json << QByteArray(R"({"text":"A"})") << QStringList{} << ok;
        // This body is 35 bytes long; the 12-byte one above passes. A plain answer has no events,
        // so its whole body is measured.
        QTest::newRow("plain answer past it") << json << QByteArray(R"({"text":"A","padding":"0123456789"})")
                                              << QStringList{} << "transport other";
    }

    void eventSizeBound()
    {
        QFETCH(QString, mime);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, chunks);
        QFETCH(QString, outcome);
        // Held in a named variable so that the bound stays in force for both passes of the loop.
        const EventBoundScope bound(32);
        // The second pass delivers single bytes, so a size check that looked at each piece alone,
        // and not at what has piled up, would miss the oversized rows.
        for (bool bytewise : {false, true}) {
            const Run run = collect(response(200), mime, body, std::nullopt, bytewise ? byteCuts(body) : QList<qsizetype>{});
            QCOMPARE(run.outcome, outcome);
            QCOMPARE(run.chunks, chunks);
            QCOMPARE(run.finishCalls, 1);
        }
    }

    void withoutAnHTTPResponseNothingIsRead()
    {
        // The body would be a valid plain answer under status 200 and a JSON type. Without a head
        // there is no status either, so no rejection is recorded.
        const Run run = collect(std::nullopt, QString(), R"({"text":"A"})");
        QCOMPARE(run.outcome, QStringLiteral("incomplete SSE stream ended without result or error event"));
        QVERIFY(!run.rejection);
    }

    // Wherever the network cuts the stream (inside a UTF-8 sequence, between the two line feeds),
    // the same chunks and the same outcome come out.
    void everySplitPointGivesTheSameResult()
    {
        const Run whole = collectStream(kFixture);
        // Two of the fixture's five chunk and progress events survive: the one with broken UTF-8,
        // the unknown one and the one with an empty delta deliver nothing. The spaces around the
        // text are kept.
        QCOMPARE(whole.chunks, (QStringList{QStringLiteral(" 你好，"), QStringLiteral("Zoë 👍🏽 ")}));
        // The result comes through although no blank line closes it: the end of the stream
        // completes the last block.
        QCOMPARE(whole.outcome, QStringLiteral("result text=你好，Zoë 👍🏽 id=SRV-1 ms=120/0/0 snippet=- notEdit=1 truncated=0"));
        // Two cuts make three pieces, the middle one zero to three bytes long. That isolates
        // single bytes, a whole three-byte character such as 你, and the empty piece when both cuts
        // coincide; the ends of the body are included as cut positions.
        for (qsizetype first = 0; first <= kFixture.size(); ++first) {
            for (qsizetype second = first; second <= std::min(kFixture.size(), first + 3); ++second) {
                const Run split = collect(response(200), QStringLiteral("text/event-stream"), kFixture, std::nullopt, {first, second});
                // Compared by hand so that a failure names the two offsets, which QCOMPARE would
                // not show.
                if (split.chunks != whole.chunks || split.outcome != whole.outcome)
                    QFAIL(qPrintable(QStringLiteral("cuts at %1/%2: %3 | %4").arg(first).arg(second).arg(split.chunks.join(u'|'), split.outcome)));
            }
        }
        // Cuts at 1 to size - 1 leave pieces of exactly one byte, the finest split there is.
        QList<qsizetype> everyByte;
        for (qsizetype at = 1; at < kFixture.size(); ++at)
            everyByte << at;
        const Run bytewise = collect(response(200), QStringLiteral("text/event-stream"), kFixture, std::nullopt, everyByte);
        QCOMPARE(bytewise.chunks, whole.chunks);
        QCOMPARE(bytewise.outcome, whole.outcome);
    }

    void chunksArriveWhileTheStreamRuns()
    {
        QStringList chunks;
        QString outcome;
        DictateSSECollector collector([&chunks](const QString &delta) { chunks << delta; }, kFallback);
        collector.onFinish = [&outcome](const DictateSSECollector::Outcome &o) { outcome = describe(o); };
        collector.receiveResponse(response(200), QStringLiteral("text/event-stream"));
        // The second event ends in a single line feed. Its block is still open, so only "a" may
        // have been delivered at this point.
        collector.receiveData("event: chunk\ndata: {\"delta\":\"a\"}\n\nevent: chunk\ndata: {\"delta\":\"b\"}\n");
        QCOMPARE(chunks, QStringList{QStringLiteral("a")});
        // This line feed makes the blank line that closes the block, and "b" must arrive at once,
        // without waiting for more data.
        collector.receiveData("\n");
        QCOMPARE(chunks, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        // The outcome is reported at the end of the stream, not when a chunk arrives.
        QVERIFY(outcome.isEmpty());
        collector.complete(std::nullopt);
        QVERIFY(outcome.startsWith(QLatin1String("incomplete")));
        // A second end changes nothing and calls nobody.
        outcome.clear();
        // A lost connection would normally be recorded, so the empty transportFailure() below
        // proves that the late end was dropped and did not rewrite the finished attempt.
        collector.complete(lostConnection());
        QVERIFY(outcome.isEmpty());
        QVERIFY(!collector.transportFailure());
    }

    // What the retry gates get to know.
    void recordsForTheRetryGates_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<std::optional<StreamTransportError>>("error");
        QTest::addColumn<QString>("expected");
        const std::optional<StreamTransportError> none;
        const auto lost = std::optional(lostConnection());
        // Bytes did arrive here, but a comment is not an event: "received" tells whether an event
        // was read, not whether the body was empty.
        QTest::newRow("lost before any event") << 200 << QByteArray(": hello\n\n") << lost << "transport connectionLost received=0";
        QTest::newRow("lost after two chunks")
            << 200 << sse({{"chunk", R"({"delta":"a"})"}, {"chunk", R"({"delta":"b"})"}}) << lost << "transport connectionLost received=1";
        // The event counts although its name is unknown and its data is no JSON.
        QTest::newRow("an ignored event counts") << 200 << sse({{"progress", "???"}}) << lost << "transport connectionLost received=1";
        // The bytes after the last blank line are read as one last event at the end, whatever ended it.
        QTest::newRow("a last block counts at the end")
            << 200 << QByteArray("event: chunk\ndata: {\"delta\":\"a\"}\n") << std::optional(cancelledByCaller())
            << "transport cancelled received=1";
        QTest::newRow("busy server") << 429 << QByteArray(R"({"error":"server_busy"})") << none
                                     << R"(rejected 429 retryAfter=2 body={"error":"server_busy"})";
        // A rejection comes from the HTTP status alone. A 429 inside an error event of a 200
        // stream is an outcome, and nothing is recorded for the gates.
        QTest::newRow("error event is no rejection") << 200 << sse({{"error", R"({"status":429,"message":"m"})"}}) << none << "nothing";
        QTest::newRow("success") << 200 << sse({{"result", R"({"text":"A"})"}}) << none << "nothing";
    }

    void recordsForTheRetryGates()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(std::optional<StreamTransportError>, error);
        QFETCH(QString, expected);
        // The Retry-After header goes out with every row, so the rows expecting "nothing" also
        // show that the header alone does not make a rejection.
        const Run run = collect(response(status, {{"Retry-After", "2"}}), QStringLiteral("text/event-stream"), body, error);
        QString recorded = QStringLiteral("nothing");
        // An attempt leaves at most one of the two records; the text built below could show only
        // one of them.
        QVERIFY(!(run.rejection && run.transport));
        if (run.transport)
            recorded = QStringLiteral("transport %1 received=%2")
                           .arg(NetworkRetryPolicy::rawValue(run.transport->failure))
                           .arg(int(run.transport->receivedBody));
        // The last two values go into a single arg() call, which fills both places at once. In
        // chained calls, a %3 inside the first value would be replaced as well.
        if (run.rejection)
            recorded = QStringLiteral("rejected %1 retryAfter=%2 body=%3")
                           .arg(run.rejection->status)
                           .arg(optionalText(run.rejection->retryAfter), QString::fromUtf8(run.rejection->body));
        QCOMPARE(recorded, expected);
    }

    // The failure kind recorded for the gates is classified with the response's status.
    void transportFailureOfARefusedRequestIsAStatusFailure()
    {
        // The two records differ on purpose: the status 503 decides the kind kept for the gates,
        // while the outcome still names the lost connection.
        const Run run = collect(response(503), QStringLiteral("text/plain"), "down", lostConnection());
        QCOMPARE(run.transport->failure, Failure::httpStatus);
        QCOMPARE(run.outcome, QStringLiteral("transport connectionLost"));
    }
};

VELOR_TEST(DictateStreamTest)
#include "DictateStreamTest.moc"
