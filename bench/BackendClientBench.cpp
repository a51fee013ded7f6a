// The backend client's overhead per request: building it, performing it over loopback with the
// response hooks, checking and decoding a small JSON answer.
#include "backend/BackendClient.h"

#include "network/SharedURLSession.h"
#include "network/UserStats.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

const QByteArray kAnswerBody = R"({"totalDictateSeconds":3600,"totalCharsAllTime":120000,"secondsSavedAllTime":5400,)"
                               R"("averageCharsPerMinute":180,"dictateCount":420})";

// A minimal keep-alive HTTP server on loopback that answers every request with the same small JSON
// body, so that what is measured is the client, not a server.
class LoopbackServer {
public:
    LoopbackServer()
    {
        // With no port given, the system picks a free one, and baseUrl() reads it back, so the
        // server must be listening before a client asks for its address.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // One request may arrive over several readyRead signals, so each connection keeps
                // its unread bytes here. The lambda's copy of the pointer holds the buffer for as
                // long as the connection exists.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, buffer] { serve(*socket, *buffer); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    [[nodiscard]] QUrl baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort())); }

private:
    // Appends what has arrived, then answers each complete request in the buffer in turn. An
    // incomplete one stays there until the next readyRead.
    static void serve(QTcpSocket &socket, QByteArray &buffer)
    {
        buffer += socket.readAll();
        for (;;) {
            const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            qsizetype bodyLength = 0;
            // Header names are case-insensitive, so the search runs on a lowercased copy;
            // lowercasing keeps the length, so the offset also fits the original buffer.
            const qsizetype at = buffer.toLower().indexOf("content-length:");
            // A match past the head belongs to the body and is ignored, which leaves the length at
            // 0. The 15 is the length of "content-length:", so the slice runs from the colon to
            // the end of that line.
            if (at >= 0 && at < headEnd)
                bodyLength = buffer.mid(at + 15, buffer.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
            if (buffer.size() < headEnd + 4 + bodyLength)
                return;
            buffer.remove(0, headEnd + 4 + bodyLength);
            socket.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                         + QByteArray::number(kAnswerBody.size()) + "\r\n\r\n" + kAnswerBody);
        }
    }

    QTcpServer m_server;
};

// Drives the event loop of the calling thread until the task is done. The loopback server lives on
// the same thread, so these calls also run its handlers; blocking here without them would leave
// the request unanswered.
template<typename T>
T wait(QCoro::Task<T> task)
{
    while (!task.isReady())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    std::optional<T> result;
    // The task is already finished, so co_await does not suspend and the result is set before this
    // statement ends. The temporary lambda and its captured references rely on that.
    [&]() -> QCoro::Task<> { result.emplace(co_await task); }();
    return std::move(*result);
}

URLRequest statsRequest(const BackendClient &client)
{
    URLRequest request = client.authorizedRequest(QStringLiteral("me/stats"));
    BackendClient::setUsageHeaders(request);
    request.timeoutInterval = 15;
    return request;
}

void BM_BackendClient_BuildRequest(benchmark::State &state)
{
    BackendClient client([] { return QUrl(QStringLiteral("https://api.example.com/v1/")); },
                            [] { return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.e30.c2lnbmF0dXJl"); }, SharedURLSession::shared());
    for (auto _ : state) {
        URLRequest request = statsRequest(client);
        benchmark::DoNotOptimize(request);
    }
}
BENCHMARK(BM_BackendClient_BuildRequest)->Unit(benchmark::kMicrosecond);

void BM_BackendClient_CheckAndDecode(benchmark::State &state)
{
    // Built once outside the loop, so the timing covers only the check and the decoding.
    const BackendClient::Response answer{kAnswerBody, HTTPResponse(QUrl(QStringLiteral("https://api.example.com/v1/me/stats")), 200,
                                                                      {{"Content-Type", "application/json"}})};
    for (auto _ : state) {
        const UserStats stats = BackendClient::decodeBody<UserStats>(BackendClient::checked(answer).body, &UserStats::decode);
        benchmark::DoNotOptimize(stats);
    }
}
BENCHMARK(BM_BackendClient_CheckAndDecode)->Unit(benchmark::kMicrosecond);

// The whole path over a kept-alive loopback connection: build + perform (hooks included) + decode.
void BM_BackendClient_RoundTrip(benchmark::State &state)
{
    // Declared before the client, whose address callback refers to it, so it is destroyed after
    // the client.
    LoopbackServer server;
    BackendClient client([&server] { return server.baseUrl(); },
                            [] { return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.e30.c2lnbmF0dXJl"); }, SharedURLSession::shared());
    (void)wait(client.fetch<UserStats>(statsRequest(client), &UserStats::decode)); // opens the connection
    for (auto _ : state) {
        // The server's parsing and writing run inside wait() too, so they are part of the measured
        // time.
        const UserStats stats = wait(client.fetch<UserStats>(statsRequest(client), &UserStats::decode));
        benchmark::DoNotOptimize(stats);
    }
}
BENCHMARK(BM_BackendClient_RoundTrip)->Unit(benchmark::kMicrosecond);

} // namespace
