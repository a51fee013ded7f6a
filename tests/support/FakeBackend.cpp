/*
 * Starts a Python HTTP server as a child process, learns its ports from the lines it prints, and
 * steers it over plain HTTP on the loopback address. The constructor blocks until the port is
 * known or the wait ends. After that the scripting methods turn their arguments into JSON and send
 * them through call() to paths under /__control/, while requests() and voiceConnections() read
 * back what the server recorded. Every call() opens a socket of its own and blocks, and throws
 * when it cannot connect or gets no complete header.
 */
#include "support/FakeBackend.h"

#include <QElapsedTimer>
#include <QTcpSocket>

#include <stdexcept>

#include <time.h>

namespace {
// Python and aiohttp take a while to start on a busy machine; the wait ends with the server's line.
constexpr int kStartTimeoutMs = 60000;
}

FakeBackend::FakeBackend() : FakeBackend(std::nullopt) {}

FakeBackend::FakeBackend(const std::optional<Tls> &tls)
    : m_process(std::make_unique<QProcess>())
{
    // Only stdout is parsed for the ports; the server's stderr goes straight to the test's own.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{QStringLiteral(VELOR_SOURCE_DIR "/tests/integration/fake_backend.py")};
    if (tls)
        arguments << QStringLiteral("--tls-cert") << tls->certificate << QStringLiteral("--tls-key") << tls->key;
    m_process->start(QStringLiteral("/usr/bin/python3"), arguments);
    QElapsedTimer elapsed;
    elapsed.start();
    QByteArray output;
    // Ends at the plain port's line, at the time limit, or as soon as the child exits, so a server
    // that fails at once does not cost the full minute.
    while (elapsed.elapsed() < kStartTimeoutMs && m_process->state() != QProcess::NotRunning) {
        // Output is gathered across reads because a line may arrive in pieces; a port is taken
        // only once its newline is there, or a number cut short could be read as a port.
        if (m_process->waitForReadyRead(100))
            output += m_process->readAllStandardOutput();
        // Looked for before the plain line, since finding that one leaves the loop. The two
        // markers cannot be confused: "LISTENING " ends in a space where this one has a hyphen.
        if (const qsizetype tlsAt = output.indexOf("LISTENING-TLS "); tlsAt >= 0 && m_tlsPort == 0) {
            const qsizetype tlsEnd = output.indexOf('\n', tlsAt);
            if (tlsEnd > tlsAt)
                m_tlsPort = quint16(output.mid(tlsAt + 14, tlsEnd - tlsAt - 14).trimmed().toUInt());
        }
        const qsizetype at = output.indexOf("LISTENING ");
        const qsizetype end = output.indexOf('\n', at);
        if (at >= 0 && end > at) {
            // 10 is the length of "LISTENING ". For "LISTENING 8080\n" at 0, the newline is at 14
            // and the four characters from 10 give 8080.
            m_port = quint16(output.mid(at + 10, end - at - 10).trimmed().toUInt());
            break;
        }
    }
    // A failed start only warns, and the object lives on with port 0; the first call() then throws
    // because it cannot connect.
    if (m_port == 0)
        qWarning("FakeBackend: the fake backend did not start (is python3-aiohttp installed?)");
}

FakeBackend::~FakeBackend()
{
    if (m_process->state() == QProcess::NotRunning)
        return;
    m_process->closeWriteChannel(); // the server exits when its stdin closes
    if (!m_process->waitForFinished(3000)) {
        m_process->kill();
        // Collects the killed child, so that the QProcess is not destroyed while it still runs.
        m_process->waitForFinished(1000);
    }
}

// Nanoseconds on the monotonic clock, which setting the wall clock does not move: 12 s and 5 ns
// give 12'000'000'005.
qint64 FakeBackend::now()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

QUrl FakeBackend::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port));
}

QUrl FakeBackend::tlsBaseUrl() const
{
    // An empty URL when no TLS port was announced, as with the default constructor, which passes
    // no certificate.
    return m_tlsPort ? QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(m_tlsPort)) : QUrl();
}

QByteArray FakeBackend::call(const QByteArray &method, const QByteArray &path, const QByteArray &body) const
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_port);
    if (!socket.waitForConnected(5000))
        throw std::runtime_error("FakeBackend: cannot connect");
    // With "Connection: close" the server ends the connection after its answer, and the read loop
    // below takes that as the end of the body. Content-Length counts bytes, which is why `body` is
    // already encoded here.
    QByteArray request = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    request += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    request += body;
    socket.write(request);
    socket.waitForBytesWritten(5000);
    QByteArray response;
    // The 5 s bound applies to each wait for more data, not to the whole answer.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        response += socket.readAll();
    // Takes what was still buffered when the connection closed and the loop stopped.
    response += socket.readAll();
    const qsizetype headerEnd = response.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        throw std::runtime_error("FakeBackend: no answer");
    return response.mid(headerEnd + 4);
}

void FakeBackend::script(const QString &method, const QString &path, const Json::Value &responses, bool repeat)
{
    const Json::Value command = {{"method", method.toStdString()}, {"path", path.toStdString()},
                                 {"responses", responses}, {"repeat", repeat}};
    (void)call("POST", "/__control/script", QByteArray::fromStdString(command.dump()));
}

void FakeBackend::reset()
{
    (void)call("POST", "/__control/reset");
}

void FakeBackend::release(const QString &name)
{
    const Json::Value command = {{"name", name.toStdString()}};
    (void)call("POST", "/__control/release", QByteArray::fromStdString(command.dump()));
}

QList<FakeBackend::Request> FakeBackend::requests(const QString &method, const QString &path) const
{
    // Fetches the whole record from the server on each call, then keeps exact matches of method
    // and path in the order received.
    QList<Request> found;
    for (const Request &request : requests()) {
        if (request.method == method && request.path == path)
            found.append(request);
    }
    return found;
}

void FakeBackend::seedPersonas(const Json::Value &state)
{
    (void)call("POST", "/__control/personas", QByteArray::fromStdString(state.dump()));
}

QList<FakeBackend::Request> FakeBackend::requests() const
{
    const auto list = Json::parse(call("GET", "/__control/requests"));
    QList<Request> result;
    // An answer that is no JSON array gives the same empty list as a server that has recorded
    // nothing.
    if (!list || !list->is_array())
        return result;
    for (const Json::Value &entry : *list) {
        Request request;
        request.method = QString::fromStdString(entry.value("method", ""));
        request.path = QString::fromStdString(entry.value("path", ""));
        request.rawPath = QString::fromStdString(entry.value("rawPath", ""));
        request.query = QString::fromStdString(entry.value("query", ""));
        const Json::Value headers = entry.value("headers", Json::Value::object());
        for (auto it = headers.begin(); it != headers.end(); ++it)
            request.headers.insert(QString::fromStdString(it.key()), QString::fromStdString(it.value().get<std::string>()));
        // Bodies and part contents travel as base64, since JSON strings cannot carry arbitrary
        // bytes.
        request.body = QByteArray::fromBase64(QByteArray::fromStdString(entry.value("body", "")));
        const Json::Value parts = entry.value("parts", Json::Value::array());
        for (auto it = parts.begin(); it != parts.end(); ++it) {
            const Json::Value &part = *it;
            Request::Part read;
            // A missing name becomes an empty string, while the file name and content type are
            // passed on without a fallback, so a part that had none can be told from one with an
            // empty value.
            read.name = Json::lenient<QString>(part, "name").value_or(QString());
            read.filename = Json::lenient<QString>(part, "filename");
            read.contentType = Json::lenient<QString>(part, "contentType");
            read.content = QByteArray::fromBase64(Json::lenient<QString>(part, "content").value_or(QString()).toLatin1());
            request.parts.append(std::move(read));
        }
        request.partDefects = entry.value("partDefects", 0);
        // Set only when the key is there; otherwise the field keeps its default.
        if (entry.contains("json"))
            request.json = entry["json"];
        request.jsonError = Json::lenient<QString>(entry, "jsonError").value_or(QString());
        request.arrivedNs = entry.value("arrivedNs", qint64(0));
        for (const Json::Value &write : entry.value("writes", Json::Value::array()))
            request.writes.append({write.value("ns", qint64(0)), write.value("bytes", qint64(0))});
        result.append(request);
    }
    return result;
}

// This, refuseVoice() and holdVoiceUpgrade() post to the same path; the key in the object tells
// the server which of them is meant.
void FakeBackend::scriptVoice(const Json::Value &steps)
{
    const Json::Value command = {{"steps", steps}};
    (void)call("POST", "/__control/voice", QByteArray::fromStdString(command.dump()));
}

void FakeBackend::refuseVoice(int status)
{
    const Json::Value command = {{"reject", status}};
    (void)call("POST", "/__control/voice", QByteArray::fromStdString(command.dump()));
}

void FakeBackend::holdVoiceUpgrade(int ms)
{
    const Json::Value command = {{"holdUpgradeMs", ms}};
    (void)call("POST", "/__control/voice", QByteArray::fromStdString(command.dump()));
}

Json::Value FakeBackend::voiceConnections() const
{
    // A GET on the path the voice scripts are posted to returns the connections; anything but an
    // array is read as none.
    const auto list = Json::parse(call("GET", "/__control/voice"));
    return list && list->is_array() ? *list : Json::Value::array();
}
