/*
 * Checks that RequestIdleTimeout ends a streaming request after a time without progress and not
 * after a total time. The backend sends its data in real time, whereas the limit runs on a fake
 * clock that the test moves by hand. So the test waits for real events between the steps and can
 * hit the limit to the millisecond.
 */
#include "backend/BackendClient.h"
#include "backend/RequestIdleTimeout.h"

#include "network/NetworkRetryPolicy.h"
#include "network/SharedURLSession.h"
#include "network/StreamingURLSession.h"

#include "fakes/FakeTime.h"
#include "support/FakeBackend.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QNetworkReply>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Collects the stream and keeps how it ended. The reply is classified inside the callback, while
// it is at hand.
class Recorder final : public StreamingDataDelegate {
public:
    void didReceiveData(StreamingDataTask &, const QByteArray &chunk) override { body += chunk; }
    void didComplete(StreamingDataTask &, QNetworkReply &reply) override
    {
        completed = true;
        failure = NetworkRetryPolicy::classify(reply);
    }
    QByteArray body;
    bool completed = false;
    NetworkRetryPolicy::Failure failure = NetworkRetryPolicy::Failure::other;
};

} // namespace

// A request's time-out counts from its last progress, on the scheduler.
class RequestIdleTimeoutTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void progressMovesTheLimit()
    {
        FakeTimeScope time;
        FakeBackend backend;
        QVERIFY(backend.isRunning());
        // The head and a first piece after half a second of real time; the rest never comes.
        backend.respond(QStringLiteral("POST"), QStringLiteral("/ask"),
                        {{"delayMs", 500}, {"chunks", Json::Value::array({{{"data", "event: a\n\n"}}, {{"data", "x"}, {"delayMs", 600000}}})}});
        BackendClient client([&backend] { return backend.baseUrl(); }, [] { return QStringLiteral("t"); }, SharedURLSession::shared());
        const URLRequest request = client.authorizedRequest(QStringLiteral("ask"), "POST");
        auto recorder = std::make_shared<Recorder>();
        const auto task = client.streaming().dataTask(request.networkRequest, recorder, request.httpMethod, "{}");
        task->resume();
        // The limit of 5 s starts at 0 on the fake clock, before any data has come.
        const auto timeout = RequestIdleTimeout::start(task->reply(), 5s);

        time.advance(3000ms); // quiet so far
        // Must wait for the piece here, with the clock standing at 3 s, since its arrival moves
        // the limit from 5 s to 8 s.
        QTRY_COMPARE(recorder->body, QByteArray("event: a\n\n")); // progress at 3 s
        // Now at 5 s, where the first limit would have struck.
        time.advance(2000ms);
        TestHelpers::processEvents();
        QVERIFY(!recorder->completed); // 2 s since the last progress
        // At 7.999 s, one millisecond short of the moved limit.
        time.advance(2999ms);
        TestHelpers::processEvents();
        QVERIFY(!recorder->completed);
        time.advance(1ms); // 5 s without progress
        QTRY_VERIFY(recorder->completed);
        QCOMPARE(recorder->failure, NetworkRetryPolicy::Failure::timedOut);
    }
};

VELOR_TEST(RequestIdleTimeoutTest)
#include "RequestIdleTimeoutTest.moc"
