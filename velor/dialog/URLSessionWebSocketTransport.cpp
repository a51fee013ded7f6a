#include "dialog/URLSessionWebSocketTransport.h"

#include "core/Log.h"
#include "network/CommonHeaders.h"
#include "network/DeviceIdentity.h"
#include "network/SessionKeychain.h"

#include "platform/notifications/NotificationCenter.h"

#include <QNetworkRequest>
#include <QWebSocket>

#include <exception>

// Owns the socket on the I/O thread. Everything here runs on that thread.
class URLSessionWebSocketTransport::Worker final : public QObject {
public:
    explicit Worker(URLSessionWebSocketTransport &owner) : m_owner(owner) {}

    void open(const QNetworkRequest &request)
    {
        m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        QObject::connect(m_socket, &QWebSocket::connected, this, [this] {
            m_connected = true;
            drain();
        });
        QObject::connect(m_socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
            if (!m_closing && !m_reported)
                m_owner.deliverText(text);
        });
        QObject::connect(m_socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &data) {
            if (!m_closing && !m_reported)
                m_owner.deliverData(data);
        });
        // A failure usually comes as an error and a disconnect: one report for both.
        QObject::connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                         [this](QAbstractSocket::SocketError) { report(); });
        QObject::connect(m_socket, &QWebSocket::disconnected, this, [this] { report(); });
        m_socket->open(request);
    }

    void drain()
    {
        std::deque<Frame> frames = m_owner.takeOutgoing(m_connected && !m_reported);
        if (!m_socket)
            return;
        for (const Frame &frame : frames) {
            if (frame.binary)
                m_socket->sendBinaryMessage(frame.data);
            else
                m_socket->sendTextMessage(frame.text);
        }
    }

    // The opening time-out: abort a handshake that has not completed.
    void abortOpening()
    {
        if (m_connected || m_closing || m_reported || !m_socket)
            return;
        m_reported = true;
        qCInfo(lcVoice).noquote() << "ws open timed out";
        m_owner.deliverClose({VoiceTransportError::Kind::timedOut, 0, QStringLiteral("opening timed out")});
        m_socket->abort();
    }

    // Our own close: what was queued goes out first, then the close frame with code 1000.
    void closeSocket()
    {
        if (m_closing)
            return;
        drain();
        m_closing = true;
        if (!m_socket)
            return;
        if (m_connected && m_socket->state() == QAbstractSocket::ConnectedState) {
            m_socket->close(QWebSocketProtocol::CloseCodeNormal);
            m_socket->flush();
        } else {
            m_socket->abort();
        }
    }

private:
    void report()
    {
        if (m_reported || m_closing || !m_socket)
            return;
        m_reported = true;
        VoiceTransportError error;
        error.description = m_socket->errorString();
        if (!m_connected) {
            error.kind = VoiceTransportError::Kind::handshakeFailed;
        } else if (m_socket->error() == QAbstractSocket::UnknownSocketError
                   || m_socket->error() == QAbstractSocket::RemoteHostClosedError) {
            // The server's close frame (any code), or the server going away.
            error.kind = VoiceTransportError::Kind::closedByServer;
            error.closeCode = int(m_socket->closeCode());
            if (!m_socket->closeReason().isEmpty())
                error.description = m_socket->closeReason();
        } else {
            error.kind = VoiceTransportError::Kind::connectionLost;
        }
        qCInfo(lcVoice).noquote() << "ws closed" << "connected=" + QString::number(m_connected)
                                  << "code=" + QString::number(error.closeCode);
        m_owner.deliverClose(error);
    }

    URLSessionWebSocketTransport &m_owner;
    QWebSocket *m_socket = nullptr;
    bool m_connected = false;
    bool m_closing = false;
    bool m_reported = false;
};

URLSessionWebSocketTransport::URLSessionWebSocketTransport(std::chrono::milliseconds openTimeout)
    : m_openTimeout(openTimeout)
    , m_timeoutContext(std::make_unique<QObject>())
{
    m_thread.setObjectName(QStringLiteral("voice-ws"));
}

URLSessionWebSocketTransport::~URLSessionWebSocketTransport()
{
    close();
    m_timeoutContext.reset();
    if (!m_worker)
        return;
    // The socket goes with its thread, after the close frame has been handed to the network.
    Worker *worker = nullptr;
    {
        std::lock_guard guard(m_queueLock);
        worker = std::exchange(m_worker, nullptr);
    }
    QMetaObject::invokeMethod(worker, [worker] {
        delete worker;
        QThread::currentThread()->quit();
    }, Qt::QueuedConnection);
    m_thread.wait();
}

void URLSessionWebSocketTransport::connect(const QUrl &url, const QString &token)
{
    if (m_connectCalled)
        return;
    m_connectCalled = true;
    {
        std::lock_guard guard(m_callbackLock);
        if (m_closed)
            return;
        m_handshakeToken = token;
    }
    QNetworkRequest request(url);
    const DeviceIdentity &device = deviceIdentity();
    applyCommonHeaders(request, token, device.deviceId, device.deviceName);

    m_worker = new Worker(*this);
    m_worker->moveToThread(&m_thread);
    m_thread.start();
    {
        std::lock_guard guard(m_queueLock);
        m_accepting = true;
    }
    Worker *worker = m_worker;
    QMetaObject::invokeMethod(worker, [worker, request] { worker->open(request); }, Qt::QueuedConnection);
    m_openTimeoutCall = Scheduler::shared().after(m_openTimeout, m_timeoutContext.get(), [worker] {
        QMetaObject::invokeMethod(worker, [worker] { worker->abortOpening(); }, Qt::QueuedConnection);
    });
}

void URLSessionWebSocketTransport::enqueue(Frame frame)
{
    std::lock_guard guard(m_queueLock);
    if (!m_accepting)
        return;
    m_outgoing.push_back(std::move(frame));
    // One wake-up per batch keeps a send from the audio thread to a lock, a push and at most one
    // posted event. Posted under the lock, so the worker is still there.
    if (!std::exchange(m_wakePending, true)) {
        Worker *worker = m_worker;
        QMetaObject::invokeMethod(worker, [worker] { worker->drain(); }, Qt::QueuedConnection);
    }
}

std::deque<URLSessionWebSocketTransport::Frame> URLSessionWebSocketTransport::takeOutgoing(bool connected)
{
    std::lock_guard guard(m_queueLock);
    m_wakePending = false;
    if (!connected)
        return {}; // kept until the handshake completes
    return std::exchange(m_outgoing, {});
}

void URLSessionWebSocketTransport::sendText(const QString &text)
{
    enqueue({false, text, {}});
}

void URLSessionWebSocketTransport::sendData(const QByteArray &data)
{
    enqueue({true, {}, data});
}

void URLSessionWebSocketTransport::close()
{
    {
        std::lock_guard guard(m_callbackLock);
        if (m_closed)
            return;
        m_closed = true;
        m_handshakeToken.reset();
        onText = nullptr;
        onData = nullptr;
        onClose = nullptr;
    }
    m_openTimeoutCall.cancel();
    {
        std::lock_guard guard(m_queueLock);
        if (!m_accepting)
            return;
        m_accepting = false;
    }
    Worker *worker = m_worker;
    QMetaObject::invokeMethod(worker, [worker] { worker->closeSocket(); }, Qt::QueuedConnection);
}

void URLSessionWebSocketTransport::deliverText(const QString &text)
{
    std::lock_guard guard(m_callbackLock);
    if (m_closed || m_closeReported)
        return;
    if (m_handshakeToken)
        rotateSession(text);
    if (onText)
        onText(text);
}

void URLSessionWebSocketTransport::deliverData(const QByteArray &data)
{
    std::lock_guard guard(m_callbackLock);
    if (m_closed || m_closeReported)
        return;
    if (onData)
        onData(data);
}

void URLSessionWebSocketTransport::deliverClose(const VoiceTransportError &error)
{
    std::lock_guard guard(m_callbackLock);
    if (m_closed || m_closeReported)
        return;
    m_closeReported = true;
    if (onClose)
        onClose(error);
}

void URLSessionWebSocketTransport::rotateSession(const QString &text)
{
    const auto rotation = SessionKeychain::rotation(text);
    if (!rotation)
        return;
    bool rotated = false;
    try {
        rotated = SessionKeychain::lockedRotate(*m_handshakeToken, rotation->token, rotation->expiresAt);
    } catch (const std::exception &) {
        qCInfo(lcVoice).noquote() << "session rotation failed";
        return;
    }
    if (rotated)
        NotificationCenter::defaultCenter().post(SessionKeychain::credentialsChangedNotification);
}

std::optional<QUrl> voiceWebSocketURL(const QUrl &base)
{
    if (!base.isValid() || base.scheme().isEmpty())
        return std::nullopt;
    QUrl url = base;
    const QString scheme = base.scheme().toLower();
    if (scheme == QLatin1String("https"))
        url.setScheme(QStringLiteral("wss"));
    else if (scheme == QLatin1String("http"))
        url.setScheme(QStringLiteral("ws"));
    else
        return std::nullopt;
    url.setPath(QStringLiteral("/voice/v1/"));
    url.setQuery(QString());
    url.setFragment(QString());
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}
