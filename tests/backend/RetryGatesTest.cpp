/*
 * Checks when a failed voice request may be sent again and how long it waits first, with time
 * driven by a fake clock. The table-driven tests feed one gate call per row to answerAfter(),
 * which moves the clock to the millisecond before the expected answer and then over it. The
 * deadline tests wrap small coroutines in withDeadline() and look at whether the result, the
 * operation's own error or the time-out comes out. The exchange tests run BackendClient over real
 * local sockets, so they first wait for the retry log line and only then move the fake clock.
 * Captured MAC-NET log lines serve as evidence throughout.
 */
#include "backend/BackendClient.h"
#include "backend/DeadlineFlag.h"
#include "backend/RetryGates.h"
#include "backend/TransportError.h"

#include "core/Async.h"
#include "network/BackendDictateResult.h"
#include "network/SharedURLSession.h"

#include "BackendTestSupport.h"
#include "fakes/FakeTime.h"
#include "support/FakeBackend.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QTcpServer>
#include <QtTest>

using BackendTestSupport::describe;
using BackendTestSupport::thrown;
using NetworkRetryPolicy::Failure;
using namespace std::chrono_literals;

// QFETCH and the typed test columns store their values in QVariant, which needs these types
// declared to the meta-type system.
Q_DECLARE_METATYPE(Failure)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Runs a gate on the fake clock: answers none while it waits, the gate's answer once it gave one.
// Checks that it answers exactly after `delayMs` of fake time (at once when it gives up).
std::optional<bool> answerAfter(FakeTimeScope &time, QCoro::Task<bool> gate, int delayMs)
{
    // Gives queued continuations a turn, so a gate that answers at once has done so before it is
    // looked at.
    TestHelpers::processEvents();
    if (delayMs > 0) {
        // A gate that should wait but has already answered is reported as none, which matches
        // neither yes nor no in the callers' comparisons.
        if (gate.isReady())
            return std::nullopt;
        // With delayMs 400 the clock moves 399 ms, the gate must still be waiting, and the last 1
        // ms must release it. Moving 400 ms in one step would also accept a gate that answers too
        // early.
        time.advance(std::chrono::milliseconds(delayMs - 1));
        if (gate.isReady())
            return std::nullopt;
        time.advance(1ms);
    }
    // Catches both a gate that waits longer than delayMs and, with delayMs 0, a gate that waits
    // when it should have given up.
    if (!gate.isReady())
        return std::nullopt;
    // The task is ready here, so running it only takes out the answer; moving it in uses it up.
    return TestHelpers::runTask(std::move(gate));
}

// Fills in the text alone, which is enough for the tests to tell one result from another.
BackendDictateResult result(const QString &text)
{
    BackendDictateResult value;
    value.text = text;
    return value;
}

} // namespace

// The retry gates and the deadline of the voice requests, on the fake clock; the retrying
// exchange against the fake backend.
class RetryGatesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows pin the waits per attempt: 400 ms after the first failure (1000 ms for serverBusy),
    // 1500 ms after the second, 3000 ms after the third, none after the fourth. From the second
    // attempt on, the rows that get a wait are failures to reach the server; connectionLost and
    // serverBusy get theirs on the first attempt only.
    void transportGate_data()
    {
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<int>("attempt");
        QTest::addColumn<int>("elapsedMs");
        QTest::addColumn<int>("delayMs"); // -1: gives up at once
        QTest::newRow("first: timedOut is not retried") << Failure::timedOut << false << 1 << 0 << -1;
        QTest::newRow("first: connectionLost") << Failure::connectionLost << false << 1 << 0 << 400;
        QTest::newRow("first: tlsFailed") << Failure::tlsFailed << false << 1 << 0 << 400;
        QTest::newRow("first: serverBusy") << Failure::serverBusy << false << 1 << 0 << 1000;
        // The time since the start does not count for the first retry: a minute later the wait is
        // still 400 ms.
        QTest::newRow("first: connectFailed long after the start") << Failure::connectFailed << false << 1 << 60000 << 400;
        QTest::newRow("first: cancelled") << Failure::cancelled << false << 1 << 0 << -1;
        QTest::newRow("first: httpStatus") << Failure::httpStatus << false << 1 << 0 << -1;
        QTest::newRow("first: other") << Failure::other << false << 1 << 0 << -1;
        QTest::newRow("first: restricted") << Failure::restricted << false << 1 << 0 << -1;
        // Blocked means part of the answer has already been handed on, so sending again could
        // deliver it twice; it overrules a failure that would otherwise be retried.
        QTest::newRow("first, after an event arrived") << Failure::connectionLost << true << 1 << 0 << -1;
        QTest::newRow("second: connectionLost") << Failure::connectionLost << false << 2 << 0 << -1;
        QTest::newRow("second: dnsFailed") << Failure::dnsFailed << false << 2 << 0 << 1500;
        // The 10 s window includes its end: 10000 ms still earns the 1500 ms wait, and 10001 ms in
        // the next row gives up.
        QTest::newRow("second: connectFailed at 10000 ms") << Failure::connectFailed << false << 2 << 10000 << 1500;
        QTest::newRow("second: connectFailed at 10001 ms") << Failure::connectFailed << false << 2 << 10001 << -1;
        QTest::newRow("second: serverBusy") << Failure::serverBusy << false << 2 << 0 << -1;
        QTest::newRow("second, after an event arrived") << Failure::dnsFailed << true << 2 << 0 << -1;
        QTest::newRow("third: offline") << Failure::offline << false << 3 << 0 << 3000;
        QTest::newRow("third: tlsFailed") << Failure::tlsFailed << false << 3 << 9000 << 3000;
        QTest::newRow("fourth: connectFailed") << Failure::connectFailed << false << 4 << 0 << -1;
        // Attempts count from 1, so zero and negative numbers must be refused instead of being
        // taken for a first attempt.
        QTest::newRow("attempt 0") << Failure::connectionLost << false << 0 << 0 << -1;
        QTest::newRow("attempt -1") << Failure::connectionLost << false << -1 << 0 << -1;
    }

    void transportGate()
    {
        QFETCH(Failure, failure);
        QFETCH(bool, blocked);
        QFETCH(int, attempt);
        QFETCH(int, elapsedMs);
        QFETCH(int, delayMs);
        FakeTimeScope time;
        TestHelpers::LogCapture log;
        // The start is read before the clock moves, so the gate sees exactly elapsedMs between the
        // start and its own call.
        const double startedAt = time.clock.uptimeSeconds();
        time.clock.advance(std::chrono::milliseconds(elapsedMs));

        // The marker -1 becomes 0 here, which makes answerAfter() demand an answer without any
        // clock movement.
        const auto answer = answerAfter(time, waitBeforeRetry(failure, blocked, attempt, QStringLiteral("ask"), startedAt),
                                        std::max(delayMs, 0));
        // A row with 400 expects yes and a row with -1 expects no; a wrong moment yields none and
        // fails either way.
        QCOMPARE(answer, std::optional<bool>(delayMs >= 0));
        const QStringList lines = log.tagged(QStringLiteral("MAC-NET"));
        // Giving up is silent, so a retry line in the log stands for a wait that was really begun.
        if (delayMs < 0) {
            QVERIFY(lines.isEmpty());
            return;
        }
        // Comparing the whole list also proves that the line is written once. For the first
        // connectionLost row it reads "MAC-NET ask retry reason=connectionLost attempt=1
        // delayMs=400".
        QCOMPARE(lines, QStringList{QStringLiteral("MAC-NET ask retry reason=%1 attempt=%2 delayMs=%3")
                                        .arg(NetworkRetryPolicy::rawValue(failure))
                                        .arg(attempt)
                                        .arg(delayMs)});
        QCOMPARE(log.lines().last().category, QStringLiteral("ai.velor.mac.net"));
        QCOMPARE(log.lines().last().type, QtInfoMsg);
    }

    // Retry-After is read as whole seconds and kept between 400 and 3000 ms: 2 gives 2000, 10 is
    // cut to 3000 and 0 is raised to 400. A missing, blank or non-numeric value gives the default
    // of 1000 ms.
    void busyGate_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<std::optional<QString>>("retryAfter");
        QTest::addColumn<int>("attempt");
        QTest::addColumn<int>("delayMs"); // -1: gives up at once
        const QByteArray flat = R"({"error":"server_busy"})";
        const QByteArray nested = R"({"error":{"code":"server_busy","message":"忙"}})";
        // Test columns check the exact type of each value, so a plain string has to be wrapped in
        // the optional that the column was declared with.
        const auto after = [](const char *value) { return std::optional<QString>(QString::fromLatin1(value)); };
        QTest::newRow("flat code, Retry-After 2") << 429 << flat << after("2") << 1 << 2000;
        QTest::newRow("nested code, Retry-After 2") << 429 << nested << after("2") << 1 << 2000;
        QTest::newRow("Retry-After 10") << 429 << flat << after("10") << 1 << 3000;
        QTest::newRow("Retry-After as a date") << 429 << flat << after("Wed, 21 Oct 2026 07:28:00 GMT") << 1 << 1000;
        QTest::newRow("no Retry-After") << 429 << flat << std::optional<QString>() << 1 << 1000;
        QTest::newRow("blank Retry-After") << 429 << flat << after(" \r\n") << 1 << 1000;
        QTest::newRow("Retry-After 0") << 429 << flat << after("0") << 1 << 400;
        QTest::newRow("Retry-After 1 with spaces") << 429 << flat << after(" 1\n") << 1 << 1000;
        // A number too long for an integer still counts as a long wait and gets the upper limit of
        // 3000 ms, not the 1000 ms used for text that is no number.
        QTest::newRow("Retry-After too large to read") << 429 << flat << after("99999999999999999999999") << 1 << 3000;
        // The status and the code must both match: 503 with server_busy gives up here, and so does
        // 429 with rate_limited in the next row.
        QTest::newRow("503 with the same body") << 503 << flat << after("2") << 1 << -1;
        QTest::newRow("429 with another code") << 429 << QByteArray(R"({"error":"rate_limited"})") << after("2") << 1 << -1;
        QTest::newRow("429 without a body") << 429 << QByteArray() << after("2") << 1 << -1;
        // Unlike the connect failures, a busy server gets a single retry, so the second attempt is
        // refused even with a valid Retry-After.
        QTest::newRow("second busy answer") << 429 << flat << after("2") << 2 << -1;
        QTest::newRow("attempt 0") << 429 << flat << after("2") << 0 << -1;
    }

    void busyGate()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(std::optional<QString>, retryAfter);
        QFETCH(int, attempt);
        QFETCH(int, delayMs);
        FakeTimeScope time;
        TestHelpers::LogCapture log;
        const auto answer = answerAfter(time, waitBeforeServerBusyRetry(status, body, retryAfter, attempt, QStringLiteral("dictate")),
                                        std::max(delayMs, 0));
        QCOMPARE(answer, std::optional<bool>(delayMs >= 0));
        // This gate's line carries no attempt number, since it grants a wait on the first attempt
        // only.
        const QStringList expected = delayMs < 0
            ? QStringList()
            : QStringList{QStringLiteral("MAC-NET dictate retry reason=serverBusy delayMs=%1").arg(delayMs)};
        QCOMPARE(log.tagged(QStringLiteral("MAC-NET")), expected);
    }

    // A cancelled caller never gets a yes: not before the wait, not during it.
    void cancelledCallerNeverRetries()
    {
        FakeTimeScope time;
        CancelSource before;
        // Cancelled before either gate is called. The same arguments with a live token would lead
        // to waits of 400 ms and 1000 ms, so the immediate no must come from the token.
        before.cancel();
        QCOMPARE(answerAfter(time, waitBeforeRetry(Failure::connectionLost, false, 1, QStringLiteral("ask"),
                                                   time.clock.uptimeSeconds(), before.token()), 0),
                 std::optional<bool>(false));
        QCOMPARE(answerAfter(time, waitBeforeServerBusyRetry(429, R"({"error":"server_busy"})", std::nullopt, 1,
                                                             QStringLiteral("ask"), before.token()), 0),
                 std::optional<bool>(false));

        // Runs the same check on both gates: the transport gate is in a 1500 ms wait and the busy
        // gate in a 3000 ms wait when the caller cancels.
        for (int gate = 0; gate < 2; ++gate) {
            CancelSource during;
            auto waiting = gate == 0
                ? waitBeforeRetry(Failure::dnsFailed, false, 2, QStringLiteral("ask"), time.clock.uptimeSeconds(), during.token())
                : waitBeforeServerBusyRetry(429, R"({"error":"server_busy"})", QStringLiteral("3"), 1, QStringLiteral("ask"), during.token());
            TestHelpers::processEvents();
            // Makes sure the gate really is in its wait; otherwise the cancel below would only
            // repeat the case above.
            QVERIFY(!waiting.isReady());
            during.cancel();
            // The wait ends without the clock moving, and the answer is no.
            QCOMPARE(TestHelpers::runTask(std::move(waiting)), false);
        }
    }

    // The timer rounds up to the next millisecond while the log cuts to whole seconds: 60.0005 s
    // is 60000.5 ms, so it fires at 60001 ms and is logged as 60s. A negative limit acts like
    // zero.
    void deadlineExpiry_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("firesAfterMs");
        QTest::addColumn<QString>("logged");
        QTest::newRow("5.5 s") << 5.5 << 5500 << QStringLiteral("5s");
        QTest::newRow("60.9 s") << 60.9 << 60900 << QStringLiteral("60s");
        QTest::newRow("60.0005 s") << 60.0005 << 60001 << QStringLiteral("60s");
        QTest::newRow("0 s") << 0.0 << 0 << QStringLiteral("0s");
        QTest::newRow("negative") << -3.0 << 0 << QStringLiteral("0s");
    }

    // When the limit runs out the operation is cancelled; its failure becomes the connectivity
    // time-out, with the line.
    void deadlineExpiry()
    {
        QFETCH(double, seconds);
        QFETCH(int, firesAfterMs);
        QFETCH(QString, logged);
        FakeTimeScope time;
        TestHelpers::LogCapture log;
        auto task = withDeadline<BackendDictateResult>(QStringLiteral("dictate"), seconds, [](CancelToken token) -> QCoro::Task<BackendDictateResult> {
            // Cancelling the token ends this sleep with an exception, so the result below is not
            // reached when the limit fires.
            co_await Async::sleepFor(1h, token); // stands for a request in flight
            co_return result(QStringLiteral("never"));
        });
        // A limit of zero has no millisecond before it to check, so the timers already due are run
        // without moving the clock.
        if (firesAfterMs > 0) {
            time.advance(std::chrono::milliseconds(firesAfterMs - 1));
            QVERIFY(!task.isReady());
            time.advance(1ms);
        } else {
            time.scheduler.runDue([] { TestHelpers::processEvents(); });
        }
        const auto error = thrown<BackendError>(std::move(task));
        QVERIFY(error);
        // The CancelledError that the deadline causes inside the operation must not reach the
        // caller; it is turned into a timedOut connectivity error.
        QVERIFY2(*error == BackendError::connectivity(Failure::timedOut), qPrintable(describe(*error)));
        QCOMPARE(error->sourceText(), QStringLiteral("网络连接不佳，请稍后再试"));
        QCOMPARE(log.tagged(QStringLiteral("MAC-NET")), QStringList{QStringLiteral("MAC-NET dictate deadline %1 reached → timeout").arg(logged)});
        QCOMPARE(log.lines().last().type, QtCriticalMsg);
    }

    // A success is returned even when it came after the limit; before the limit, the timer goes.
    void deadlineKeepsSuccesses()
    {
        FakeTimeScope time;
        TestHelpers::LogCapture log;
        bool sawCancel = false;
        auto late = withDeadline<BackendDictateResult>(QStringLiteral("dictate"), 1, [&sawCancel](CancelToken token) -> QCoro::Task<BackendDictateResult> {
            // The limit passes at 1 s while this sleep goes on to 2 s. The flag set afterwards
            // proves that the token was cancelled, and yet the finished result is kept.
            co_await Async::sleepFor(2s); // does not listen to the token
            sawCancel = token.isCancelled();
            co_return result(QStringLiteral("late"));
        });
        time.advance(2s);
        QCOMPARE(TestHelpers::runTask(std::move(late)).text, QStringLiteral("late"));
        QVERIFY(sawCancel);

        auto early = withDeadline<BackendDictateResult>(QStringLiteral("dictate"), 10, [](CancelToken) -> QCoro::Task<BackendDictateResult> {
            co_await Async::sleepFor(1s);
            co_return result(QStringLiteral("early"));
        });
        time.advance(1s);
        QCOMPARE(TestHelpers::runTask(std::move(early)).text, QStringLiteral("early"));
        // With the operation done at 1 s, the timer for the 10 s limit must be gone too; a timer
        // left behind would show up in this count.
        QCOMPARE(time.scheduler.pendingCount(), 0);
        // The log has been captured since the start of the test, so this covers the late success
        // as well: passing the limit alone writes no deadline line.
        QVERIFY(log.tagged(QStringLiteral("MAC-NET")).isEmpty());
    }

    // Before the limit, and when the caller cancels, the operation's own error passes unchanged.
    void deadlinePassesOtherFailures()
    {
        FakeTimeScope time;
        TestHelpers::LogCapture log;
        // Fails 1 s into a limit of 10 s, so the error cannot be mistaken for one made by the
        // deadline.
        auto failing = withDeadline<BackendDictateResult>(QStringLiteral("dictate"), 10, [](CancelToken) -> QCoro::Task<BackendDictateResult> {
            co_await Async::sleepFor(1s);
            throw BackendError::sttFailed();
        });
        time.advance(1s);
        const auto error = thrown<BackendError>(std::move(failing));
        QVERIFY(error && *error == BackendError::sttFailed());

        // The caller's token reaches the operation through withDeadline(). The result has to be
        // CancelledError, because a time-out would report a network problem where the caller
        // simply stopped.
        CancelSource caller;
        auto cancelled = withDeadline<BackendDictateResult>(QStringLiteral("dictate-stream"), 10, [](CancelToken token) -> QCoro::Task<BackendDictateResult> {
            co_await Async::sleepFor(1h, token);
            co_return result(QString());
        }, caller.token());
        // Lets the operation reach its sleep, so the cancel meets it in flight.
        TestHelpers::processEvents();
        caller.cancel();
        QVERIFY(thrown<CancelledError>(std::move(cancelled)));
        QVERIFY(log.tagged(QStringLiteral("MAC-NET")).isEmpty());
        // Neither the one-hour sleep nor the two 10 s limits may leave a timer on the scheduler.
        QCOMPARE(time.scheduler.pendingCount(), 0);
    }

    // A 429 "server_busy" is sent once more after Retry-After, the same request with the same id
    // and body, but with the session token read afresh; a second busy answer is the answer.
    void exchangeRetriesABusyServerOnce()
    {
        FakeTimeScope time;
        TestHelpers::LogCapture log;
        FakeBackend backend;
        QVERIFY(backend.isRunning());
        // The script holds two busy answers and then a success. If the client sent a third request
        // it would get the success, so the final 429 shows that it stopped after the second.
        const Json::Value busy = {{"status", 429}, {"headers", {{"Retry-After", "2"}}}, {"json", {{"error", "server_busy"}}}};
        backend.script(QStringLiteral("POST"), QStringLiteral("/dictate"), Json::Value::array({busy, busy, {{"json", {{"text", "好"}}}}}));
        // Each read of the session token yields a new number, which makes the headers show when it
        // was read.
        int reads = 0;
        BackendClient client([&backend] { return backend.baseUrl(); }, [&reads] { return QStringLiteral("token-%1").arg(++reads); },
                                SharedURLSession::shared());
        URLRequest request = client.authorizedRequest(QStringLiteral("dictate"), "POST");
        request.setValue("X-Request-Id", "3F2504E0-4F89-41D3-9A0C-0305E82C3301");
        request.httpBody = "--Boundary-1\r\n...";

        auto exchange = client.performWithRetries(request, QStringLiteral("dictate"));
        // The request travels over a real socket, so real time must pass until the busy answer is
        // in. Moving the fake clock earlier would spend the 2 s before the wait had begun.
        QTRY_VERIFY(log.contains(QStringLiteral("MAC-NET dictate retry reason=serverBusy delayMs=2000")));
        // One millisecond short of Retry-After the backend must still have seen a single request.
        time.advance(1999ms);
        QCOMPARE(backend.requests().size(), 1);
        time.advance(1ms);
        const BackendClient::Response answer = TestHelpers::runTask(std::move(exchange));
        QCOMPARE(answer.response->statusCode(), 429);

        const auto requests = backend.requests();
        QCOMPARE(requests.size(), 2);
        for (const FakeBackend::Request &sent : requests) {
            QCOMPARE(sent.headers.value(QStringLiteral("x-request-id")), QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301"));
            QCOMPARE(sent.body, request.httpBody);
        }
        // The token is the one thing that differs between the sends, so a token renewed during the
        // wait is used by the retry.
        QCOMPARE(requests[0].headers.value(QStringLiteral("authorization")), QStringLiteral("Bearer token-1"));
        QCOMPARE(requests[1].headers.value(QStringLiteral("authorization")), QStringLiteral("Bearer token-2"));
        // The second busy answer starts no further wait and therefore adds no second line.
        QCOMPARE(log.tagged(QStringLiteral("MAC-NET dictate retry")).size(), 1);
    }

    // Transport failures: a broken connection is retried once; connect failures up to three times
    // within the first 10 s, with the policy's delays, then the failure is thrown.
    void exchangeRetriesTransportFailures()
    {
        FakeTimeScope time;
        TestHelpers::LogCapture log;
        FakeBackend backend;
        QVERIFY(backend.isRunning());
        // Cut mid-body: Qt itself silently sends a request again when the connection closes before
        // any answer, but not once part of one arrived.
        backend.script(QStringLiteral("POST"), QStringLiteral("/dictate"),
                       Json::Value::array({{{"json", {{"text", "好"}}}, {"truncate", 3}}, {{"json", {{"text", "好"}}}}}), true);
        BackendClient client([&backend] { return backend.baseUrl(); }, [] { return QStringLiteral("t"); }, SharedURLSession::shared());
        auto recovered = client.performWithRetries(client.authorizedRequest(QStringLiteral("dictate"), "POST"), QStringLiteral("dictate"));
        // The cut answer must have been noticed and the retry announced before the 400 ms are
        // spent on the fake clock.
        QTRY_VERIFY(log.contains(QStringLiteral("MAC-NET dictate retry reason=connectionLost attempt=1 delayMs=400")));
        time.advance(400ms);
        QCOMPARE(TestHelpers::runTask(std::move(recovered)).response->statusCode(), 200);
        // Under load Qt 6.4 may itself send the request once more after the cut (and still
        // report the cut answer as complete, which the client catches by its length).
        QVERIFY(backend.requests().size() >= 2);

        // Listening makes the system pick a free port, and closing the server leaves that port
        // with nobody on it, so connections to it are refused.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        const quint16 port = closed.serverPort();
        closed.close();
        BackendClient unreachable([port] { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)); },
                                     [] { return QStringLiteral("t"); }, SharedURLSession::shared());
        // Drops the connectionLost line of the first half, which would otherwise spoil the count
        // of three at the end.
        log.clear();
        auto failing = unreachable.performWithRetries(unreachable.authorizedRequest(QStringLiteral("dictate"), "POST"), QStringLiteral("dictate"));
        // The waits add up to 400 + 1500 + 3000 = 4900 ms of fake time, so every retry falls
        // inside the 10 s window and the attempt count is what ends the series.
        for (const auto &[attempt, delay] : {std::pair{1, 400}, std::pair{2, 1500}, std::pair{3, 3000}}) {
            const QString line = QStringLiteral("MAC-NET dictate retry reason=connectFailed attempt=%1 delayMs=%2").arg(attempt).arg(delay);
            // Each refusal arrives in real time, so the loop waits for that attempt's own line
            // before it moves the clock by that attempt's delay.
            QTRY_VERIFY2(log.contains(line), qPrintable(line));
            time.advance(std::chrono::milliseconds(delay));
        }
        // This is the failure of the fourth send, for which the gate grants no further wait.
        const auto error = thrown<TransportError>(std::move(failing));
        QVERIFY(error);
        QCOMPARE(error->failure(), Failure::connectFailed);
        QCOMPARE(log.tagged(QStringLiteral("MAC-NET dictate retry")).size(), 3);
    }
};

// Registers the class with the test runner. The .moc include after it is needed because a class
// with Q_OBJECT is defined in a .cpp file.
VELOR_TEST(RetryGatesTest)
#include "RetryGatesTest.moc"
