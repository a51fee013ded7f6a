/*
 * Runs streaming tasks over real HTTP against a local fake backend and checks what reaches their
 * delegates. Each test scripts a response, creates a suspended task with a Recorder as its
 * delegate, resumes it and lets the event loop run until the Recorder has seen the completion. It
 * then compares the recorded events, bytes and errors, and usually checks that the session's
 * router holds no entry any more. The backend is shared by the tests and reset before each one, so
 * request counts refer to the current test alone.
 */
#include "network/NetworkRetryPolicy.h"
#include "network/SharedURLSession.h"
#include "network/StreamingURLSession.h"

#include "support/FakeBackend.h"
#include "support/TestRegistry.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QtTest>

namespace {

// Records what the router delivers for one task, in order.
class Recorder final : public StreamingDataDelegate {
public:
    // Logs the status and answers with headDisposition, so a test decides whether the body may
    // follow by setting that field before it resumes the task.
    Disposition didReceiveResponse(StreamingDataTask &task, QNetworkReply &reply) override
    {
        events.append(QStringLiteral("head %1").arg(reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()));
        taskIds.append(task.taskIdentifier());
        return headDisposition;
    }
    void didReceiveData(StreamingDataTask &task, const QByteArray &chunk) override
    {
        // The network may split or join chunks, so their number is not predictable. A run of them
        // becomes one event: three chunks in a row give a single "data" and raise extraChunks by
        // 2.
        if (!events.isEmpty() && events.last() == QStringLiteral("data"))
            ++extraChunks;
        else
            events.append(QStringLiteral("data"));
        body += chunk;
        taskIds.append(task.taskIdentifier());
    }
    // Copies the outcome out of the reply while it is at hand, so that tests can examine it after
    // the task has ended.
    void didComplete(StreamingDataTask &task, QNetworkReply &reply) override
    {
        events.append(QStringLiteral("complete"));
        error = reply.error();
        failure = NetworkRetryPolicy::classify(reply);
        taskIds.append(task.taskIdentifier());
    }

    Disposition headDisposition = Disposition::allow;
    QStringList events; // consecutive chunks count as one "data"
    int extraChunks = 0;
    QByteArray body;
    QList<quint64> taskIds;
    // Means something only once completed() is true; until then NoError is just the initial value.
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    NetworkRetryPolicy::Failure failure = NetworkRetryPolicy::Failure::other;
    [[nodiscard]] bool completed() const { return events.contains(QStringLiteral("complete")); }
};

// Builds the backend's script for a 200 response sent piece by piece, with the same delay attached
// to each piece. The pauses make it likely that the client sees several chunks instead of one.
Json::Value chunked(const QStringList &parts, int delayMs)
{
    Json::Value chunks = Json::Value::array();
    for (const QString &part : parts)
        chunks.push_back({{"data", part.toStdString()}, {"delayMs", delayMs}});
    return {{"status", 200}, {"chunks", chunks}};
}

} // namespace

class StreamingURLSessionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function, and a skip here skips that function. Without a
    // running backend the tests are thus reported as skipped, not failed.
    void init()
    {
        if (!m_backend.isRunning())
            QSKIP("the fake backend did not start (python3-aiohttp missing?)");
        m_backend.reset();
    }

    // Two streams at once: each delegate sees only its own reply's bytes, head first and
    // completion last; the router forgets each task when it completes.
    void concurrentStreamsStayApart()
    {
        // Three pieces at 40 ms and four at 25 ms give about 120 ms and 100 ms, so the two streams
        // overlap and a mix-up between delegates would show.
        m_backend.respond(QStringLiteral("GET"), QStringLiteral("/a"), chunked({"a1.", "a2.", "a3."}, 40));
        m_backend.respond(QStringLiteral("POST"), QStringLiteral("/b"), chunked({"b1.", "b2.", "b3.", "b4."}, 25));
        StreamingURLSession streaming(SharedURLSession::shared());
        auto first = std::make_shared<Recorder>();
        auto second = std::make_shared<Recorder>();
        auto taskA = streaming.dataTask(QNetworkRequest(m_backend.baseUrl().resolved(QUrl("a"))), first);
        auto taskB = streaming.dataTask(QNetworkRequest(m_backend.baseUrl().resolved(QUrl("b"))), second, "POST", "payload");
        // Tasks are entered in the router when they are created, not when they are resumed.
        QCOMPARE(streaming.router().entryCount(), std::size_t(2));
        QVERIFY(taskA->taskIdentifier() != taskB->taskIdentifier());
        QCOMPARE(m_backend.requests().size(), 0); // created suspended

        taskA->resume();
        taskB->resume();
        // QTRY waits by running the event loop, which delivers the network events to the
        // delegates.
        QTRY_VERIFY_WITH_TIMEOUT(first->completed() && second->completed(), 10000);

        QCOMPARE(first->body, QByteArray("a1.a2.a3."));
        QCOMPARE(second->body, QByteArray("b1.b2.b3.b4."));
        QCOMPARE(first->events, (QStringList{"head 200", "data", "complete"}));
        QCOMPARE(second->events, (QStringList{"head 200", "data", "complete"}));
        QVERIFY(first->extraChunks + second->extraChunks > 0); // the bytes really came in pieces
        QCOMPARE(first->error, QNetworkReply::NoError);
        // Each callback stored the id of the task it was given, so a callback with the wrong task
        // is caught even if the bytes are right.
        for (quint64 id : first->taskIds)
            QCOMPARE(id, taskA->taskIdentifier());
        for (quint64 id : second->taskIds)
            QCOMPARE(id, taskB->taskIdentifier());
        QCOMPARE(streaming.router().entryCount(), std::size_t(0));

        const auto requests = m_backend.requests();
        QCOMPARE(requests.size(), 2);
        // The two requests may arrive in either order, so the POST is found by its path and not by
        // position.
        for (const auto &request : requests) {
            if (request.path == QStringLiteral("/b")) {
                QCOMPARE(request.method, QStringLiteral("POST"));
                QCOMPARE(request.body, QByteArray("payload"));
            }
        }
    }

    // The delegate can refuse a response at its head: no body reaches it, the task completes as
    // cancelled.
    void headCanCancel()
    {
        // With no delay, body bytes may already be there when the head is handled; they must still
        // be held back from the delegate.
        m_backend.respond(QStringLiteral("GET"), QStringLiteral("/refused"), chunked({"x", "y"}, 0));
        StreamingURLSession streaming(SharedURLSession::shared());
        auto recorder = std::make_shared<Recorder>();
        recorder->headDisposition = StreamingDataDelegate::Disposition::cancel;
        auto task = streaming.dataTask(QNetworkRequest(m_backend.baseUrl().resolved(QUrl("refused"))), recorder);
        task->resume();
        QTRY_VERIFY_WITH_TIMEOUT(recorder->completed(), 10000);
        // Refusing the head does not end the task silently: the completion follows, and with it
        // the router entry goes.
        QCOMPARE(recorder->events, (QStringList{"head 200", "complete"}));
        QCOMPARE(recorder->error, QNetworkReply::OperationCanceledError);
        QCOMPARE(streaming.router().entryCount(), std::size_t(0));
    }

    // A task cancelled before it was resumed sends nothing and still completes, later, as
    // cancelled; cancelling a running task completes it on a later turn, never inside cancel().
    void cancelBeforeAndDuringTheStream()
    {
        // The 300 ms gaps keep the stream open long enough to cancel it between its head and its
        // end.
        m_backend.respond(QStringLiteral("GET"), QStringLiteral("/slow"), chunked({"1", "2", "3"}, 300));
        StreamingURLSession streaming(SharedURLSession::shared());

        auto early = std::make_shared<Recorder>();
        auto earlyTask = streaming.dataTask(QNetworkRequest(m_backend.baseUrl().resolved(QUrl("slow"))), early);
        earlyTask->cancel();
        // Resuming after cancel() must not bring the task back; the request count at the end
        // confirms that nothing was sent.
        earlyTask->resume();
        // No event loop has run since cancel(), so a completion seen here would have been
        // delivered from inside the call. The same check follows for the running task.
        QVERIFY(!early->completed());
        QTRY_VERIFY_WITH_TIMEOUT(early->completed(), 5000);
        QCOMPARE(early->events, QStringList{"complete"});
        QCOMPARE(early->error, QNetworkReply::OperationCanceledError);

        auto running = std::make_shared<Recorder>();
        auto runningTask = streaming.dataTask(QNetworkRequest(m_backend.baseUrl().resolved(QUrl("slow"))), running);
        runningTask->resume();
        QTRY_VERIFY_WITH_TIMEOUT(running->events.contains(QStringLiteral("head 200")), 5000);
        runningTask->cancel();
        QVERIFY(!running->completed());
        QTRY_VERIFY_WITH_TIMEOUT(running->completed(), 5000);
        // The event list is not compared for this task, because a first chunk may or may not have
        // arrived before the cancel.
        QCOMPARE(running->error, QNetworkReply::OperationCanceledError);
        QCOMPARE(running->failure, NetworkRetryPolicy::Failure::cancelled);
        QCOMPARE(early->failure, NetworkRetryPolicy::Failure::cancelled);
        QCOMPARE(streaming.router().entryCount(), std::size_t(0));
        QCOMPARE(m_backend.requests().size(), 1); // only the running one was sent
    }

    // No response at all (nothing listens): no head, a completion with the transport error.
    void connectionRefused()
    {
        // Listening on a port chosen by the system and then closing it yields a port on which
        // nothing answers, so the connection is refused at once and the test need not wait for a
        // timeout.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        StreamingURLSession streaming(SharedURLSession::shared());
        auto recorder = std::make_shared<Recorder>();
        auto task = streaming.dataTask(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port))), recorder);
        task->resume();
        QTRY_VERIFY_WITH_TIMEOUT(recorder->completed(), 10000);
        QCOMPARE(recorder->events, QStringList{"complete"});
        QCOMPARE(recorder->error, QNetworkReply::ConnectionRefusedError);
        // A refused connection has its own failure class, apart from the cancelled one that the
        // tests above expect.
        QCOMPARE(recorder->failure, NetworkRetryPolicy::Failure::connectFailed);
    }

    // A derived session takes the configuration of the one it was built from.
    void configurationIsCopied()
    {
        // Neither value set below is Qt's default, so the derived session can only have them by
        // copying.
        QNetworkAccessManager source;
        source.setTransferTimeout(1234);
        source.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
        StreamingURLSession streaming(source);
        QCOMPARE(streaming.session().transferTimeout(), 1234);
        QCOMPARE(streaming.session().redirectPolicy(), QNetworkRequest::SameOriginRedirectPolicy);
    }

private:
    FakeBackend m_backend;
};

// As a Q_OBJECT class in a .cpp file, this one also needs its moc source included below it.
VELOR_TEST(StreamingURLSessionTest)
#include "StreamingURLSessionTest.moc"
