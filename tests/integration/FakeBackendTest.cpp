/*
 * Drives a FakeBackend over real HTTP and compares what a Qt client receives with what the backend
 * was told to answer and what it recorded. Each test makes its own backend, sets its answers by
 * verb and path, then sends requests through the shared network manager. Each request is waited
 * for before the next is sent, so the recorded list has a known order and can be checked by index.
 * Answers must be set before the request that should get them.
 */
#include "support/FakeBackend.h"
#include "support/TestRegistry.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

// The fake backend itself: scripted answers in order, recording, streams and broken streams.
class FakeBackendTest : public QObject {
    Q_OBJECT

    QNetworkAccessManager m_manager;

    // Paths are given without a leading slash and resolved against the backend's base URL, so
    // "dictate?x=1" is recorded as path "/dictate" with query "x=1". The caller owns the returned
    // reply; the tests hold it in a unique_ptr declared after the backend, so it is destroyed
    // first.
    QNetworkReply *send(FakeBackend &backend, const QByteArray &verb, const QString &path, const QByteArray &body = {})
    {
        QNetworkRequest request(backend.baseUrl().resolved(QUrl(path)));
        request.setRawHeader("X-Test", "1");
        return m_manager.sendCustomRequest(request, verb, body);
    }

    // True means only that the reply ended, within 10 s: a 429, a 404 or a closed connection
    // counts too, so callers check the status or error themselves.
    static bool finish(QNetworkReply *reply)
    {
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // A reply that has already finished does not emit the signal again; without the first
        // check the wait would run to its timeout and report failure.
        return reply->isFinished() || finished.wait(10000);
    }

private Q_SLOTS:
    void scriptedAnswersAndRecording()
    {
        FakeBackend backend;
        QVERIFY(backend.isRunning());
        // Two answers for the same verb and path are used up in turn: the first POST gets 429, the
        // second 200.
        backend.script(QStringLiteral("POST"), QStringLiteral("/dictate"),
                       Json::Value::array({{{"status", 429}, {"headers", {{"Retry-After", "1"}}}, {"json", {{"error", "server_busy"}}}},
                                           {{"status", 200}, {"json", {{"text", "你好"}}}}}));
        std::unique_ptr<QNetworkReply> first(send(backend, "POST", QStringLiteral("dictate?x=1"), "abc"));
        QVERIFY(finish(first.get()));
        QCOMPARE(first->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 429);
        QCOMPARE(first->rawHeader("Retry-After"), QByteArray("1"));
        std::unique_ptr<QNetworkReply> second(send(backend, "POST", QStringLiteral("dictate")));
        QVERIFY(finish(second.get()));
        QCOMPARE(second->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        // Compared as exact text, so the space after the colon in the backend's JSON matters.
        QCOMPARE(QString::fromUtf8(second->readAll()), QStringLiteral("{\"text\": \"你好\"}"));
        std::unique_ptr<QNetworkReply> unscripted(send(backend, "GET", QStringLiteral("nothing")));
        QVERIFY(finish(unscripted.get()));
        QCOMPARE(unscripted->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);

        const auto requests = backend.requests();
        // The unscripted GET is recorded too, although it was answered with 404.
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests[0].method, QStringLiteral("POST"));
        QCOMPARE(requests[0].path, QStringLiteral("/dictate"));
        QCOMPARE(requests[0].query, QStringLiteral("x=1"));
        QCOMPARE(requests[0].body, QByteArray("abc"));
        // The header was sent as "X-Test" but is looked up in lower case.
        QCOMPARE(requests[0].headers.value(QStringLiteral("x-test")), QStringLiteral("1"));
        backend.reset();
        QVERIFY(backend.requests().isEmpty());
    }

    void streamsAndDroppedStreams()
    {
        FakeBackend backend;
        QVERIFY(backend.isRunning());
        const Json::Value chunks = Json::Value::array({{{"data", "event: chunk\ndata: {\"t\":1}\n\n"}},
                                                       {{"data", "event: result\ndata: {}\n\n"}, {"delayMs", 20}}});
        backend.respond(QStringLiteral("POST"), QStringLiteral("/ask"), {{"chunks", chunks}});
        // Same chunks as "/ask", but the connection is cut after the first, so the result event
        // must not reach the client.
        backend.respond(QStringLiteral("POST"), QStringLiteral("/broken"), {{"chunks", chunks}, {"dropAfterChunks", 1}});
        std::unique_ptr<QNetworkReply> whole(send(backend, "POST", QStringLiteral("ask")));
        QVERIFY(finish(whole.get()));
        QCOMPARE(whole->error(), QNetworkReply::NoError);
        QCOMPARE(whole->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("text/event-stream"));
        QVERIFY(whole->readAll().endsWith("event: result\ndata: {}\n\n"));
        std::unique_ptr<QNetworkReply> broken(send(backend, "POST", QStringLiteral("broken")));
        QVERIFY(finish(broken.get()));
        // Qt 6.4 does not always report a connection cut mid-body as an error: what the client
        // can rely on is that the rest of the body never arrives.
        QCOMPARE(broken->readAll(), QByteArray("event: chunk\ndata: {\"t\":1}\n\n"));
    }

    // Events written as the backend writes them, cut where the test says (here inside a UTF-8
    // character); dropped and truncated answers never complete; the raw path is kept.
    void eventsCutsAndBrokenAnswers()
    {
        FakeBackend backend;
        QVERIFY(backend.isRunning());
        const Json::Value events = Json::Value::array({{{"event", "chunk"}, {"data", {{"t", "你好"}}}},
                                                       {{"event", "result"}, {"data", "a\nb"}, {"delayMs", 20}}});
        // Offsets count bytes of the encoded stream. The first event has 25 bytes before "你",
        // which takes bytes 25 to 27, so the cut at 26 leaves one byte of it in the earlier write.
        backend.respond(QStringLiteral("POST"), QStringLiteral("/ask"), {{"events", events}, {"splitAt", Json::Value::array({3, 26})}});
        backend.respond(QStringLiteral("GET"), QStringLiteral("/drop"), {{"drop", true}});
        backend.respond(QStringLiteral("GET"), QStringLiteral("/short"), {{"json", {{"text", "long enough"}}}, {"truncate", 4}});

        // Taken before sending and again once the stream has ended, these two times bracket the
        // arrival and every write checked below.
        const qint64 sent = FakeBackend::now();
        std::unique_ptr<QNetworkReply> stream(send(backend, "POST", QStringLiteral("ask")));
        QVERIFY(finish(stream.get()));
        const qint64 finished = FakeBackend::now();
        QCOMPARE(QString::fromUtf8(stream->readAll()),
                 QStringLiteral("event: chunk\ndata: {\"t\":\"你好\"}\n\nevent: result\ndata: a\ndata: b\n\n"));
        std::unique_ptr<QNetworkReply> dropped(send(backend, "GET", QStringLiteral("drop")));
        QVERIFY(finish(dropped.get()));
        QCOMPARE(dropped->error(), QNetworkReply::RemoteHostClosedError);
        // No status line arrived, so the attribute is unset rather than zero.
        QVERIFY(!dropped->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
        std::unique_ptr<QNetworkReply> truncated(send(backend, "GET", QStringLiteral("short?a=%2F")));
        QVERIFY(finish(truncated.get()));
        // The text value alone has 11 characters, so a complete body could not pass; the limit
        // also holds if fewer than the 4 bytes arrive.
        QVERIFY(truncated->readAll().size() < 10);

        const auto requests = backend.requests();
        // Stamped on this process's monotonic clock: the arrival, then each write of the stream in
        // order (the cuts, and the result's 20 ms delay before the write holding its first byte).
        const FakeBackend::Request &streamed = requests.first();
        QVERIFY(sent <= streamed.arrivedNs && streamed.arrivedNs <= finished);
        // The first event is 35 bytes, cut at 3 and 26 into 3, 23 and 9; the delayed result event
        // is the fourth write with 31, making 66 in all.
        QCOMPARE(streamed.writes.size(), 4);
        qint64 bytes = 0;
        // Starting from the arrival makes the first write subject to the same order check as the
        // later ones.
        qint64 previous = streamed.arrivedNs;
        for (const FakeBackend::Request::Write &write : streamed.writes) {
            QVERIFY(previous <= write.ns && write.ns <= finished);
            previous = write.ns;
            bytes += write.bytes;
        }
        QCOMPARE(bytes, qint64(QByteArray("event: chunk\ndata: {\"t\":\"你好\"}\n\nevent: result\ndata: a\ndata: b\n\n").size()));
        // Times are in nanoseconds: 20'000'000 is the 20 ms delay set on the result event.
        QVERIFY(streamed.writes[3].ns - streamed.writes[2].ns >= 20'000'000);
        QCOMPARE(requests[1].writes.size(), 0); // dropped: nothing written
        QCOMPARE(requests.last().rawPath, QStringLiteral("/short?a=%2F"));
        QCOMPARE(requests.last().query, QStringLiteral("a=/")); // decoded
    }
};

VELOR_TEST(FakeBackendTest)
#include "FakeBackendTest.moc"
