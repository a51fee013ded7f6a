/*
 * Checks that URLSessionTaskBox carries a cancel to a streaming task in either order. A caller's
 * token is linked to the box, the client builds a request, and the task made from it is attached
 * to the box and then resumed. In the first test the box is cancelled before it holds a task; in
 * the second the cancel comes while the server keeps the request open. A recording delegate shows
 * how each task ended, and the fake backend shows what reached the server.
 */
#include "backend/BackendClient.h"
#include "backend/URLSessionTaskBox.h"

#include "network/NetworkRetryPolicy.h"
#include "network/SharedURLSession.h"
#include "network/StreamingURLSession.h"

#include "support/FakeBackend.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QNetworkReply>
#include <QtTest>

namespace {

// Records how a stream task ended.
class Completion final : public StreamingDataDelegate {
public:
    void didReceiveData(StreamingDataTask &, const QByteArray &chunk) override { body += chunk; }
    // Copies the outcome out of the reply during the callback, so the tests can compare plain
    // values later without holding the reply.
    void didComplete(StreamingDataTask &, QNetworkReply &reply) override
    {
        completed = true;
        error = reply.error();
        abort = NetworkRetryPolicy::abortReason(reply);
    }
    bool completed = false;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    NetworkRetryPolicy::AbortReason abort = NetworkRetryPolicy::AbortReason::none;
};

} // namespace

// A cancel reaches a stream task whether it comes before or after the task exists.
class URLSessionTaskBoxTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cancelBeforeTheTaskExists()
    {
        FakeBackend backend;
        QVERIFY(backend.isRunning());
        BackendClient client([&backend] { return backend.baseUrl(); }, [] { return QStringLiteral("t"); },
                                SharedURLSession::shared());
        CancelSource caller;
        auto box = std::make_shared<URLSessionTaskBox>();
        // Links the token to the box, so cancelling the caller marks the box even though no task
        // is attached yet.
        const CancelRegistration handler = URLSessionTaskBox::cancelOnCancel(box, caller.token());
        caller.cancel(); // the user cancels while the request is still being built
        QVERIFY(box->isCancelled());

        const URLRequest request = client.authorizedRequest(QStringLiteral("ask"), "POST");
        auto delegate = std::make_shared<Completion>();
        const auto task = client.streaming().dataTask(request.networkRequest, delegate, request.httpMethod, "{}");
        // The box is already cancelled here, so attaching has to pass the cancel on to the task.
        // It comes before resume(), which is why the request never reaches the server.
        box->attach(task);
        task->resume();
        QTRY_VERIFY(delegate->completed);
        QCOMPARE(delegate->error, QNetworkReply::OperationCanceledError);
        QVERIFY(task->isCancelled());
        QVERIFY(backend.requests().isEmpty());
    }

    void cancelAfterTheTaskStarted()
    {
        FakeBackend backend;
        QVERIFY(backend.isRunning());
        // The server takes the request and sends no answer, so the task stays open until the test
        // cancels it.
        backend.respond(QStringLiteral("POST"), QStringLiteral("/ask"), {{"silence", true}});
        BackendClient client([&backend] { return backend.baseUrl(); }, [] { return QStringLiteral("t"); },
                                SharedURLSession::shared());
        auto box = std::make_shared<URLSessionTaskBox>();
        const URLRequest request = client.authorizedRequest(QStringLiteral("ask"), "POST");
        auto delegate = std::make_shared<Completion>();
        const auto task = client.streaming().dataTask(request.networkRequest, delegate, request.httpMethod, "{}");
        box->attach(task);
        task->resume();
        // Waits until the server has the request; the cancel then hits a transfer under way and
        // not one still queued.
        QTRY_COMPARE(backend.requests().size(), 1);
        QVERIFY(!delegate->completed);
        box->cancel();
        QTRY_VERIFY(delegate->completed);
        QCOMPARE(delegate->error, QNetworkReply::OperationCanceledError);
        // Qt reports OperationCanceledError for an aborted reply whoever aborted it, so the
        // recorded reason is needed to see that it was the caller.
        QCOMPARE(delegate->abort, NetworkRetryPolicy::AbortReason::caller);
    }
};

VELOR_TEST(URLSessionTaskBoxTest)
#include "URLSessionTaskBoxTest.moc"
