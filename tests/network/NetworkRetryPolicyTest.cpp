/*
 * Pins down how a failed request becomes a failure kind, how long to wait before the next attempt,
 * and which error code a response body holds. Data tables feed these rules directly, and a
 * loopback server that answers, closes or stays silent then puts real Qt replies through the same
 * classification. The integer order of the kinds matters too: names and set membership are checked
 * by counting from 0 to kFailureCount - 1, so a new or moved kind has to be matched in both
 * arrays.
 */
#include "network/NetworkRetryPolicy.h"
#include "network/VoiceNetworkCheck.h"

#include "support/TestRegistry.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <map>
#include <memory>

using NetworkRetryPolicy::AbortReason;
using NetworkRetryPolicy::Failure;

// The data tables below use these types as columns, and Qt Test stores and checks column values
// through the meta-type system.
Q_DECLARE_METATYPE(Failure)
Q_DECLARE_METATYPE(AbortReason)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// A loopback server that does one scripted thing with every connection once the request head has
// arrived: answer with `response`, close the connection without answering, or stay silent.
class LoopbackServer : public QObject {
public:
    enum class Mode { answer, close, silent };
    explicit LoopbackServer(Mode mode, QByteArray response = {}) : m_mode(mode), m_response(std::move(response))
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, so the loop
            // takes them until none is left.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // A pending socket starts as a child of m_server; with this parent it lives until
                // the QObject base is destroyed, after the members.
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // One buffer per socket, because a request head may arrive in pieces and two
                    // connections may be open at once.
                    QByteArray &received = m_received[socket];
                    received += socket->readAll();
                    // The empty line ends the head. After "GET /health HTTP/1.1\r\nHo" the handler
                    // returns and waits for the next readyRead.
                    if (!received.contains("\r\n\r\n"))
                        return;
                    // Counted before the mode is looked at, so a silent server also shows that a
                    // request has arrived.
                    ++m_requests;
                    if (m_mode == Mode::silent)
                        return;
                    if (m_mode == Mode::answer)
                        socket->write(m_response);
                    // Closes only after pending bytes are written, so the answer still goes out;
                    // in close mode nothing is pending and the client sees the connection end
                    // without an answer.
                    socket->disconnectFromHost();
                });
            }
        });
        // Port 0 asks the system for a free port, which url() then reads back from the server.
        QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
    }
    [[nodiscard]] int requests() const { return m_requests; }
    [[nodiscard]] QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/health").arg(m_server.serverPort())); }

private:
    QTcpServer m_server;
    Mode m_mode;
    QByteArray m_response;
    std::map<QTcpSocket *, QByteArray> m_received;
    int m_requests = 0;
};

// Waits until `reply` finishes and classifies it.
Failure finishAndClassify(QNetworkReply *reply)
{
    // An aborted reply has already finished by the time it gets here; waiting for a signal that
    // was sent earlier would use up the full 10 s.
    if (!reply->isFinished()) {
        QSignalSpy finished(reply, &QNetworkReply::finished);
        if (!finished.wait(10000))
            return Failure::serverBusy; // never a classification result: fails the comparison
    }
    return NetworkRetryPolicy::classify(*reply);
}

} // namespace

class NetworkRetryPolicyTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void namesInOrder()
    {
        const char *const names[] = {"connectionLost", "offline", "connectFailed", "dnsFailed", "tlsFailed", "timedOut",
                                     "cancelled", "httpStatus", "serverBusy", "restricted", "other"};
        QCOMPARE(NetworkRetryPolicy::kFailureCount, 11);
        // Failure(i) relies on the kinds being numbered 0 to 10 without gaps, in the order of the
        // array. Each name is checked in both directions.
        for (int i = 0; i < NetworkRetryPolicy::kFailureCount; ++i) {
            QCOMPARE(NetworkRetryPolicy::rawValue(Failure(i)), QString::fromLatin1(names[i]));
            QCOMPARE(NetworkRetryPolicy::fromRawValue(QString::fromLatin1(names[i])), std::optional<Failure>(Failure(i)));
        }
        // Reading a name is case-sensitive: a capital C is enough to give no kind.
        QCOMPARE(NetworkRetryPolicy::fromRawValue(QStringLiteral("ConnectionLost")), std::nullopt);
    }

    void sets()
    {
        // members per kind, in the order of the kinds: retryable, connect, network, offline
        const char *const membership[] = {
            "1010", // connectionLost
            "1111", // offline
            "1110", // connectFailed
            "1110", // dnsFailed
            "1110", // tlsFailed
            "0010", // timedOut
            "0000", // cancelled
            "0000", // httpStatus
            "1000", // serverBusy
            "0011", // restricted
            "0000", // other
        };
        // The four answers are joined into one string, so a mismatch shows the whole row. For
        // restricted, "0011" means not retryable and no connect failure, but a network and an
        // offline failure.
        for (int i = 0; i < NetworkRetryPolicy::kFailureCount; ++i) {
            const Failure kind = Failure(i);
            const QString row = QStringLiteral("%1%2%3%4")
                                    .arg(int(NetworkRetryPolicy::retryableFailures.contains(kind)))
                                    .arg(int(NetworkRetryPolicy::connectFailures.contains(kind)))
                                    .arg(int(VoiceNetworkCheck::networkFailures.contains(kind)))
                                    .arg(int(VoiceNetworkCheck::offlineFailures.contains(kind)));
            QCOMPARE(row, QString::fromLatin1(membership[i]));
        }
    }

    void classify_data()
    {
        QTest::addColumn<QNetworkReply::NetworkError>("error");
        QTest::addColumn<int>("status");
        QTest::addColumn<AbortReason>("abort");
        QTest::addColumn<bool>("pathUnsatisfied");
        QTest::addColumn<Failure>("expected");
        using E = QNetworkReply;
        // The parameters put the expected kind before the two that have defaults, so most rows can
        // leave those out. The streaming below has to follow the order of the columns instead.
        auto row = [](const char *tag, E::NetworkError error, int status, Failure expected,
                      AbortReason abort = AbortReason::none, bool pathUnsatisfied = false) {
            QTest::newRow(tag) << error << status << abort << pathUnsatisfied << expected;
        };
        // The status decides first: Qt flags 4xx/5xx as errors too.
        row("404", E::ContentNotFoundError, 404, Failure::httpStatus);
        // Overload codes such as 503 and 429 stay httpStatus too: classify is given no body from
        // which it could tell a busy server.
        row("503", E::ServiceUnavailableError, 503, Failure::httpStatus);
        row("429", E::UnknownContentError, 429, Failure::httpStatus);
        row("304 outside 2xx", E::NoError, 304, Failure::httpStatus);
        row("199", E::NoError, 199, Failure::httpStatus);
        row("status beats an abort", E::OperationCanceledError, 500, Failure::httpStatus, AbortReason::caller);
        // A 2xx status without a Qt error leaves nothing to name, so the result is other, not
        // httpStatus.
        row("204 with a decoding problem", E::NoError, 204, Failure::other);
        row("200 no error", E::NoError, 200, Failure::other);
        // Why our code aborted.
        row("our deadline", E::OperationCanceledError, 0, Failure::timedOut, AbortReason::deadline);
        row("caller's cancel", E::OperationCanceledError, 0, Failure::cancelled, AbortReason::caller);
        row("abort by anyone else", E::OperationCanceledError, 0, Failure::cancelled);
        // The abort reason is weighed before the path: a deadline or a caller's cancel keeps its
        // kind even when there is no network.
        row("deadline while offline", E::OperationCanceledError, 0, Failure::timedOut, AbortReason::deadline, true);
        row("cancel while offline", E::OperationCanceledError, 0, Failure::cancelled, AbortReason::caller, true);
        // Qt's errors.
        row("remote host closed", E::RemoteHostClosedError, 0, Failure::connectionLost);
        row("temporary network failure", E::TemporaryNetworkFailureError, 0, Failure::offline);
        row("network session failed", E::NetworkSessionFailedError, 0, Failure::offline);
        row("connection refused", E::ConnectionRefusedError, 0, Failure::connectFailed);
        row("proxy refused", E::ProxyConnectionRefusedError, 0, Failure::connectFailed);
        row("proxy closed", E::ProxyConnectionClosedError, 0, Failure::connectFailed);
        row("proxy not found", E::ProxyNotFoundError, 0, Failure::connectFailed);
        row("proxy timeout", E::ProxyTimeoutError, 0, Failure::connectFailed);
        // Unlike the proxy errors above, this one is not a connect failure, so it does not get
        // their growing delays.
        row("proxy authentication", E::ProxyAuthenticationRequiredError, 0, Failure::other);
        row("host not found", E::HostNotFoundError, 0, Failure::dnsFailed);
        row("tls handshake", E::SslHandshakeFailedError, 0, Failure::tlsFailed);
        row("socket timeout", E::TimeoutError, 0, Failure::timedOut);
        row("background request", E::BackgroundRequestNotAllowedError, 0, Failure::other);
        row("unknown network error", E::UnknownNetworkError, 0, Failure::other);
        row("protocol failure", E::ProtocolFailure, 0, Failure::other);
        row("too many redirects", E::TooManyRedirectsError, 0, Failure::other);
        // No network path when it failed: the user is offline, whatever Qt made of it.
        row("refused while offline", E::ConnectionRefusedError, 0, Failure::offline, AbortReason::none, true);
        row("host not found while offline", E::HostNotFoundError, 0, Failure::offline, AbortReason::none, true);
        row("unknown error while offline", E::UnknownNetworkError, 0, Failure::offline, AbortReason::none, true);
        row("proxy error while offline", E::ProxyNotFoundError, 0, Failure::offline, AbortReason::none, true);
        // A status still comes first, since an HTTP answer was received whatever the path says
        // now.
        row("status while offline", E::NoError, 500, Failure::httpStatus, AbortReason::none, true);
        // The missing path does not replace every error: a protocol failure stays other, while the
        // unknown network error above turns into offline.
        row("protocol failure while offline", E::ProtocolFailure, 0, Failure::other, AbortReason::none, true);
    }

    void classify()
    {
        QFETCH(QNetworkReply::NetworkError, error);
        QFETCH(int, status);
        QFETCH(AbortReason, abort);
        QFETCH(bool, pathUnsatisfied);
        QFETCH(Failure, expected);
        QCOMPARE(NetworkRetryPolicy::classify(error, status, abort, pathUnsatisfied), expected);
    }

    // The same rules on real replies over loopback.
    void classifiesRealReplies()
    {
        QNetworkAccessManager manager;

        {
            // Listens only to obtain a port number and closes before the request is sent, so the
            // connection is refused.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            const quint16 port = closed.serverPort();
            closed.close();
            std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)))));
            QCOMPARE(finishAndClassify(reply.get()), Failure::connectFailed);
        }
        {
            LoopbackServer server(LoopbackServer::Mode::answer,
                                  "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            // Declared after the server in each block, so the reply is destroyed before the server
            // it talks to.
            std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(server.url())));
            QCOMPARE(finishAndClassify(reply.get()), Failure::httpStatus);
        }
        {
            LoopbackServer server(LoopbackServer::Mode::close);
            std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(server.url())));
            QCOMPARE(finishAndClassify(reply.get()), Failure::connectionLost);
        }
        {
            LoopbackServer server(LoopbackServer::Mode::silent);
            std::unique_ptr<QNetworkReply> byDeadline(manager.get(QNetworkRequest(server.url())));
            std::unique_ptr<QNetworkReply> byCaller(manager.get(QNetworkRequest(server.url())));
            // Aborting earlier could stop a request that never left; waiting for both heads makes
            // these aborts of running requests.
            QTRY_COMPARE(server.requests(), 2); // both are in flight, waiting for an answer
            NetworkRetryPolicy::abortReply(byDeadline.get(), AbortReason::deadline);
            NetworkRetryPolicy::abortReply(byCaller.get(), AbortReason::caller);
            // A later abort does not rewrite why the reply stopped.
            NetworkRetryPolicy::abortReply(byDeadline.get(), AbortReason::caller);
            // Qt reports the same cancel error for both replies, so only the recorded reason can
            // separate timedOut from cancelled.
            QCOMPARE(finishAndClassify(byDeadline.get()), Failure::timedOut);
            QCOMPARE(finishAndClassify(byCaller.get()), Failure::cancelled);
            QCOMPARE(NetworkRetryPolicy::abortReason(*byDeadline), AbortReason::deadline);
        }
    }

    // Three rules share this table. Connect failures wait 400, 1500 and then 3000 ms as attempts
    // go up, a busy server follows Retry-After within 400 to 3000 ms, and the other kinds tested
    // wait 400 ms.
    void delayMs_data()
    {
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<int>("attempt");
        QTest::addColumn<std::optional<QString>>("retryAfter");
        QTest::addColumn<int>("expected");
        auto row = [](const char *tag, Failure failure, int attempt, std::optional<QString> retryAfter, int expected) {
            QTest::newRow(tag) << failure << attempt << retryAfter << expected;
        };
        const auto none = std::optional<QString>();
        // Decodes as UTF-8 because one row below holds a full-width digit, which is not ASCII.
        auto text = [](const char *value) { return std::optional<QString>(QString::fromUtf8(value)); };
        row("any kind, attempt 1", Failure::connectionLost, 1, none, 400);
        row("timed out, attempt 1", Failure::timedOut, 1, none, 400);
        row("connect failure, attempt 1", Failure::dnsFailed, 1, none, 400);
        row("connect failure, attempt 2", Failure::dnsFailed, 2, none, 1500);
        row("connect failure, attempt 3", Failure::offline, 3, none, 3000);
        // The delay stops growing at the third attempt: 7 gives the same 3000 ms as 3.
        row("connect failure, attempt 7", Failure::tlsFailed, 7, none, 3000);
        row("other kind, attempt 2", Failure::connectionLost, 2, none, 400);
        row("other kind, attempt 3", Failure::other, 3, none, 400);
        row("busy, no Retry-After", Failure::serverBusy, 1, none, 1000);
        // A header that is present but empty, or blank as in the next row, counts like a missing
        // one: 1000 ms.
        row("busy, empty", Failure::serverBusy, 1, text(""), 1000);
        row("busy, blank", Failure::serverBusy, 1, text(" \r\n\t"), 1000);
        row("busy, 1", Failure::serverBusy, 1, text("1"), 1000);
        row("busy, 2", Failure::serverBusy, 1, text("2"), 2000);
        // Surrounding white space is ignored: " 3\n" reads as 3 seconds, which is 3000 ms and just
        // at the upper limit.
        row("busy, 3 with spaces", Failure::serverBusy, 1, text(" 3\n"), 3000);
        // Zero seconds is a valid value, not a missing one, so it is raised to the 400 ms minimum
        // instead of becoming 1000.
        row("busy, 0", Failure::serverBusy, 1, text("0"), 400);
        row("busy, 00", Failure::serverBusy, 1, text("00"), 400);
        // 4 seconds would be 4000 ms and is cut to 3000.
        row("busy, 4", Failure::serverBusy, 1, text("4"), 3000);
        row("busy, 10", Failure::serverBusy, 1, text("10"), 3000);
        // These 23 digits do not fit in 64 bits, yet they still count as a very large number: the
        // result is the 3000 ms limit, not the 1000 ms used for unreadable text.
        row("busy, too large to read", Failure::serverBusy, 1, text("99999999999999999999999"), 3000);
        // Only plain ASCII digits are read. A date, a sign, a fraction or a full-width digit falls
        // back to 1000 ms.
        row("busy, a date", Failure::serverBusy, 1, text("Wed, 21 Oct 2015 07:28:00 GMT"), 1000);
        row("busy, negative", Failure::serverBusy, 1, text("-1"), 1000);
        row("busy, fraction", Failure::serverBusy, 1, text("1.5"), 1000);
        row("busy, full-width digit", Failure::serverBusy, 1, text("２"), 1000);
        // For a connect failure attempt 3 would mean 3000 ms; a busy server keeps to the 2 seconds
        // it asked for.
        row("busy ignores the attempt", Failure::serverBusy, 3, text("2"), 2000);
    }

    void delayMs()
    {
        QFETCH(Failure, failure);
        QFETCH(int, attempt);
        QFETCH(std::optional<QString>, retryAfter);
        QFETCH(int, expected);
        QCOMPARE(NetworkRetryPolicy::delayMs(failure, attempt, retryAfter), expected);
    }

    void errorCode_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<std::optional<QString>>("expected");
        auto row = [](const char *tag, const char *body, std::optional<QString> expected) {
            QTest::newRow(tag) << QByteArray(body) << expected;
        };
        const auto busy = std::optional<QString>(QStringLiteral("server_busy"));
        // The code may be the value of "error" itself or, as in the next row, the "code" string
        // inside an "error" object.
        row("top-level string", R"({"error":"server_busy"})", busy);
        row("nested code", R"({"error":{"code":"server_busy","message":"x"}})", busy);
        // A number is not turned into text: 429 gives no code.
        row("nested code not a string", R"({"error":{"code":429}})", std::nullopt);
        row("error a number", R"({"error":5})", std::nullopt);
        // A "code" outside of "error" is not looked at.
        row("no error", R"({"code":"server_busy"})", std::nullopt);
        // The text server_busy in the body is not enough, here or in the row after next: without a
        // JSON object around it there is no code.
        row("not an object", R"(["server_busy"])", std::nullopt);
        row("not JSON", "server_busy", std::nullopt);
        row("empty", "", std::nullopt);
    }

    void errorCode()
    {
        QFETCH(QByteArray, body);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(NetworkRetryPolicy::errorCode(body), expected);
    }
};

VELOR_TEST(NetworkRetryPolicyTest)
#include "NetworkRetryPolicyTest.moc"
