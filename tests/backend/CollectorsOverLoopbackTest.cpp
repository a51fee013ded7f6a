/*
 * Each test scripts a reply in the fake backend or in a bare QTcpServer, sends a real request
 * through StreamingURLSession with a collector attached, and compares what the collector handed
 * out. chunkedAt() decides where a scripted body is split, and ask() runs one question and copies
 * what was seen into an AskRun. A reply has to be scripted before the task is resumed. Results
 * arrive through the event loop, so the tests wait with the QTRY macros and look at the
 * collector's records afterwards.
 */
#include "backend/DictateSSECollector.h"
#include "backend/SSEEventCollector.h"
#include "network/SharedURLSession.h"
#include "network/StreamingURLSession.h"

#include "backend/StreamTestSupport.h"
#include "support/FakeBackend.h"
#include "support/TestRegistry.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace StreamTestSupport;

namespace {

// The body written as chunks cut at `cuts`, each after a short pause so that they arrive apart.
Json::Value chunkedAt(const QByteArray &body, const QList<qsizetype> &cuts, int delayMs = 15)
{
    // The cuts are byte offsets from the start of the body and must ascend. A body of 10 bytes
    // with cuts {3, 7} gives the pieces 0-3, 3-7 and 7-10.
    Json::Value chunks = Json::Value::array();
    qsizetype from = 0;
    QList<qsizetype> ends = cuts;
    // The end of the body is the last cut, so the tail is sent too, and an empty list of cuts
    // gives one chunk.
    ends << body.size();
    for (qsizetype end : ends) {
        // Base64, because a cut may leave half a UTF-8 character, which a JSON string could not
        // carry.
        chunks.push_back({{"dataBase64", body.mid(from, end - from).toBase64().toStdString()}, {"delayMs", delayMs}});
        from = end;
    }
    return chunks;
}

// What one question produced: the callbacks in the order they came, then the final outcome. The
// two optionals stay empty when the collector recorded no such failure.
struct AskRun {
    QStringList calls;
    QString outcome;
    std::optional<StreamTransportFailure> transport;
    std::optional<StreamRejection> rejection;
};

} // namespace

// The collectors as the streaming session drives them, against the fake backend over loopback.
class CollectorsOverLoopbackTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // A skip in init() passes over the test about to run, so a machine without the backend
        // reports skips and not failures.
        if (!m_backend.isRunning())
            QSKIP("the fake backend did not start (python3-aiohttp missing?)");
        // Several tests script the same POST /ask with different replies.
        m_backend.reset();
    }

    void askStreamCutAtChosenOffsets()
    {
        const QByteArray body = sse({{"transcription", R"({"text":"你好"})"}, {"answer_chunk", R"({"delta":"晴"})"},
                                     {"answer", R"({"text":"晴天"})"}});
        // Inside the first multi-byte character, between the two line feeds, inside a name.
        const qsizetype inCharacter = body.indexOf("你") + 1;
        const qsizetype betweenFeeds = body.indexOf("\n\n") + 1;
        // After "ans" of the second event's name. The three cuts ascend: the character is in the
        // first event's data, the first blank line ends that event, and this name comes after it.
        const qsizetype inName = body.indexOf("answer_chunk") + 3;
        m_backend.respond(QStringLiteral("POST"), QStringLiteral("/ask"),
                          {{"chunks", chunkedAt(body, {inCharacter, betweenFeeds, inName})},
                           {"headers", {{"X-Velor-Destination", "card"}}}});
        AskRun run;
        ask(run);
        // The last event is no callback: its text shows up in the outcome, together with the
        // transcription kept from the first event and the destination taken from the response
        // header.
        QCOMPARE(run.calls, (QStringList{"transcription:你好", "chunk:晴"}));
        QCOMPARE(run.outcome, QStringLiteral("answer text=晴天 transcription=你好 mode=single hud=0 destination=card"));
    }

    void droppedAfterTheFirstEvent()
    {
        const QByteArray body = sse({{"answer_chunk", R"({"delta":"a"})"}, {"answer", R"({"text":"ab"})"}});
        // The line feed in the search text keeps it from matching "event: answer_chunk". The cut
        // leaves the whole first event in chunk one, the only one sent before the drop.
        m_backend.respond(QStringLiteral("POST"), QStringLiteral("/ask"),
                          {{"chunks", chunkedAt(body, {body.indexOf("event: answer\n")})}, {"dropAfterChunks", 1}});
        AskRun run;
        ask(run);
        QCOMPARE(run.calls, QStringList{"chunk:a"});
        // The rest never arrives. Qt may not report the cut (then the chunks are all there is);
        // when it does, the gate learns that an event had already come.
        QVERIFY(run.outcome == QLatin1String("transport connectionLost") || run.outcome == QLatin1String("answer text=a hud=0"));
        if (run.transport)
            QVERIFY(run.transport->receivedBody);
    }

    void busyServerIsRecordedAsARejection()
    {
        m_backend.respond(QStringLiteral("POST"), QStringLiteral("/ask"),
                          {{"status", 429}, {"json", {{"error", "server_busy"}}}, {"headers", {{"Retry-After", "2"}}}});
        AskRun run;
        ask(run);
        // The body is kept as raw text, down to the space after the colon, and Retry-After as the
        // string the header held.
        QCOMPARE(run.rejection, (StreamRejection{429, R"({"error": "server_busy"})", QStringLiteral("2")}));
        // An HTTP error status is a complete reply, so it counts as a rejection and not as a
        // transport failure.
        QVERIFY(!run.transport);
        QCOMPARE(run.outcome, QStringLiteral(R"(http 429 lang=- body={"error": "server_busy"})"));
    }

    void dictationAnsweredWithOneJSONBody()
    {
        m_backend.respond(QStringLiteral("POST"), QStringLiteral("/dictate"),
                          {{"json", {{"text", "你好"}, {"notEdit", 1}}}, {"headers", {{"x-asr-ms", "120"}, {"x-total-ms", "+300"}}}});
        StreamingURLSession streaming(SharedURLSession::shared());
        QString outcome;
        auto collector = std::make_shared<DictateSSECollector>([](const QString &) {}, QStringLiteral("MINE"));
        collector->onFinish = [&outcome](const DictateSSECollector::Outcome &o) { outcome = describe(o); };
        auto task = streaming.dataTask(QNetworkRequest(m_backend.baseUrl().resolved(QUrl(QStringLiteral("dictate")))),
                                       collector, "POST", "body");
        task->resume();
        QTRY_VERIFY_WITH_TIMEOUT(!outcome.isEmpty(), 10000);
        // The id is the one given to the constructor, as the body has none. "+300" reads as 300,
        // and the middle time is 0 because no header gave it.
        QCOMPARE(outcome, QStringLiteral("result text=你好 id=MINE ms=120/0/300 snippet=- notEdit=1 truncated=0"));
    }

    // An event past the bound stops the transfer: the task is cancelled, its completion comes and
    // changes nothing, and the outcome arrives once.
    void oversizedEventCancelsTheTransfer()
    {
        const EventBoundScope bound(64);
        const QByteArray body = sse({{"answer_chunk", R"({"delta":"a"})"}, {"answer_chunk", QString(300, QLatin1Char('x'))},
                                     {"answer", R"({"text":"a"})"}});
        // All the cuts fall before the end of the second event, whose data alone is 300
        // characters, so the limit of 64 is passed while pieces are still to come.
        m_backend.respond(QStringLiteral("POST"), QStringLiteral("/ask"), {{"chunks", chunkedAt(body, {50, 100, 150, 200, 250})}});
        StreamingURLSession streaming(SharedURLSession::shared());
        QStringList calls;
        AskStreamCallbacks callbacks;
        callbacks.onAnswerChunk = [&calls](const QString &v) { calls << QStringLiteral("chunk:") + v; };
        auto collector = std::make_shared<SSEEventCollector>(callbacks);
        QStringList outcomes;
        collector->onFinish = [&outcomes](const SSEEventCollector::Outcome &o) { outcomes << describe(o); };
        auto task = streaming.dataTask(QNetworkRequest(m_backend.baseUrl().resolved(QUrl(QStringLiteral("ask")))), collector,
                                       "POST", "question");
        task->resume();
        // Waits for the router to let go of the task, not for the outcome, so that a second
        // outcome from the completion would already be in the list.
        QTRY_COMPARE_WITH_TIMEOUT(streaming.router().entryCount(), std::size_t(0), 10000);
        QVERIFY(task->isCancelled());
        QCOMPARE(calls, QStringList{"chunk:a"});
        QCOMPARE(outcomes, QStringList{"transport other"});
        QCOMPARE(collector->transportFailure(), (StreamTransportFailure{NetworkRetryPolicy::Failure::other, true}));
    }

    // A body cut short of its announced length is a lost connection, even where it happens to be
    // readable on its own.
    void bodyShorterThanItsLengthIsNoResult()
    {
        // A bare socket server, because the reply has to announce 100 bytes and deliver only the
        // 12 of {"text":"a"}.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
            QTcpSocket *socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"text\":\"a\"}");
                socket->flush();
                // disconnectFromHost() sends what is still buffered before it closes, so the
                // client gets the readable JSON first and the early end after it.
                socket->disconnectFromHost();
            });
        });
        StreamingURLSession streaming(SharedURLSession::shared());
        QString outcome;
        auto collector = std::make_shared<DictateSSECollector>([](const QString &) {}, QStringLiteral("MINE"));
        collector->onFinish = [&outcome](const DictateSSECollector::Outcome &o) { outcome = describe(o); };
        auto task = streaming.dataTask(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/dictate").arg(server.serverPort()))),
                                       collector, "POST", "body");
        task->resume();
        QTRY_VERIFY_WITH_TIMEOUT(!outcome.isEmpty(), 10000);
        QCOMPARE(outcome, QStringLiteral("transport connectionLost"));
        // The flag is false here, unlike in the oversized-event test, where an event had already
        // been handed out.
        QCOMPARE(collector->transportFailure(), (StreamTransportFailure{NetworkRetryPolicy::Failure::connectionLost, false}));
    }

private:
    // Returns nothing because a QTRY macro that fails leaves the function with a plain return. The
    // caller then goes on with `transport` and `rejection` unfilled.
    void ask(AskRun &run)
    {
        StreamingURLSession streaming(SharedURLSession::shared());
        AskStreamCallbacks callbacks;
        callbacks.onTranscription = [&run](const QString &v) { run.calls << QStringLiteral("transcription:") + v; };
        callbacks.onAnswerChunk = [&run](const QString &v) { run.calls << QStringLiteral("chunk:") + v; };
        auto collector = std::make_shared<SSEEventCollector>(callbacks);
        bool finished = false;
        collector->onFinish = [&run, &finished](const SSEEventCollector::Outcome &o) {
            run.outcome = describe(o);
            finished = true;
        };
        auto task = streaming.dataTask(QNetworkRequest(m_backend.baseUrl().resolved(QUrl(QStringLiteral("ask")))), collector,
                                       "POST", "question");
        task->resume();
        QTRY_VERIFY_WITH_TIMEOUT(finished, 10000);
        // The local shared pointer keeps the collector alive past the end of the task, so its
        // records can still be read.
        run.transport = collector->transportFailure();
        run.rejection = collector->rejectedBeforeStream();
    }

    // QtTest runs the test functions on one object, so they share this backend.
    FakeBackend m_backend;
};

VELOR_TEST(CollectorsOverLoopbackTest)
#include "CollectorsOverLoopbackTest.moc"
