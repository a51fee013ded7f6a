#include "dialog/URLSessionWebSocketTransport.h"

#include "core/Log.h"
#include "network/CommonHeaders.h"
#include "network/DeviceIdentity.h"
#include "network/SessionKeychain.h"

#include "platform/notifications/NotificationCenter.h"

#include <QDeadlineTimer>
#include <QNetworkRequest>
#include <QThread>
#include <QWebSocket>

#include <deque>
#include <exception>
#include <mutex>
#include <optional>

namespace {

void rotateSession(const QString &handshakeToken, const QString &text)
{
    const auto rotation = SessionKeychain::rotation(text);
    if (!rotation)
        return;
    bool rotated = false;
    try {
        rotated = SessionKeychain::lockedRotate(handshakeToken, rotation->token, rotation->expiresAt);
    } catch (const std::exception &) {
        qCInfo(lcVoice).noquote() << "session rotation failed";
        return;
    }
    if (rotated)
        NotificationCenter::defaultCenter().post(SessionKeychain::credentialsChangedNotification);
}

} // namespace

struct URLSessionWebSocketTransport::Channel {
    struct Frame {
        bool binary = false;
        QString text;
        QByteArray data;
    };

    explicit Channel(URLSessionWebSocketTransport *transport) : owner(transport) {}

    // Held while a callback runs and by close(): no callback runs after close() has returned.
    std::recursive_mutex callbackLock;
    // Whose callbacks run; unset by close(), so the I/O thread reaches nothing of the transport's
    // after that.
    URLSessionWebSocketTransport *owner;
    bool closeReported = false;
    std::optional<QString> handshakeToken;

    // The outgoing FIFO.
    std::mutex queueLock;
    std::deque<Frame> outgoing;
    bool accepting = false;   // between connect() and close()
    bool wakePending = false; // a drain is already on its way to the I/O thread
    Worker *worker = nullptr; // posted to only while accepting

    // From any thread.
    void enqueue(Frame frame);
    // Called on the I/O thread.
    [[nodiscard]] std::deque<Frame> takeOutgoing(bool connected)
    {
        std::lock_guard guard(queueLock);
        wakePending = false;
        if (!connected)
            return {}; // kept until the handshake completes
        return std::exchange(outgoing, {});
    }

    void deliverText(const QString &text)
    {
        std::lock_guard guard(callbackLock);
        if (!owner || closeReported)
            return;
        if (handshakeToken)
            rotateSession(*handshakeToken, text);
        if (owner->onText)
            owner->onText(text);
    }

    void deliverData(const QByteArray &data)
    {
        std::lock_guard guard(callbackLock);
        if (!owner || closeReported)
            return;
        if (owner->onData)
            owner->onData(data);
    }

    void deliverClose(const VoiceTransportError &error)
    {
        std::lock_guard guard(callbackLock);
        if (!owner || closeReported)
            return;
        closeReported = true;
        if (owner->onClose)
            owner->onClose(error);
    }
};

// Owns the socket on the I/O thread. Everything here runs on that thread.
class URLSessionWebSocketTransport::Worker final : public QObject {
public:
    explicit Worker(std::shared_ptr<Channel> channel) : m_channel(std::move(channel)) {}

    void open(const QNetworkRequest &request)
    {
        m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        QObject::connect(m_socket, &QWebSocket::connected, this, [this] {
            m_connected = true;
            drain();
        });
        QObject::connect(m_socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
            if (!m_closing && !m_reported)
                m_channel->deliverText(text);
        });
        QObject::connect(m_socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &data) {
            if (!m_closing && !m_reported)
                m_channel->deliverData(data);
        });
        // A failure usually comes as an error and a disconnect: one report for both.
        QObject::connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                         [this](QAbstractSocket::SocketError) { report(); });
        QObject::connect(m_socket, &QWebSocket::disconnected, this, [this] { report(); });
        m_socket->open(request);
    }

    void drain()
    {
        std::deque<Channel::Frame> frames = m_channel->takeOutgoing(m_connected && !m_reported);
        if (!m_socket)
            return;
        for (const Channel::Frame &frame : frames) {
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
        m_channel->deliverClose({VoiceTransportError::Kind::timedOut, 0, QStringLiteral("opening timed out")});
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
        m_channel->deliverClose(error);
    }

    std::shared_ptr<Channel> m_channel;
    QWebSocket *m_socket = nullptr;
    bool m_connected = false;
    bool m_closing = false;
    bool m_reported = false;
};

void URLSessionWebSocketTransport::Channel::enqueue(Frame frame)
{
    std::lock_guard guard(queueLock);
    if (!accepting)
        return;
    outgoing.push_back(std::move(frame));
    // One wake-up per batch keeps a send from the audio thread to a lock, a push and at most one
    // posted event. Posted under the lock, so the worker is still there.
    if (!std::exchange(wakePending, true)) {
        Worker *target = worker;
        QMetaObject::invokeMethod(target, [target] { target->drain(); }, Qt::QueuedConnection);
    }
}

// Runs the worker's event loop. However the loop ends, the close goes out and the socket goes
// right after it, on this thread, with no event needed.
class URLSessionWebSocketTransport::IoThread final : public QThread {
public:
    explicit IoThread(std::shared_ptr<Channel> channel) : m_worker(std::make_unique<Worker>(std::move(channel)))
    {
        setObjectName(QStringLiteral("voice-ws"));
        m_worker->moveToThread(this);
    }

    [[nodiscard]] Worker *worker() const { return m_worker.get(); }

protected:
    void run() override
    {
        exec();
        m_worker->closeSocket();
        m_worker.reset();
    }

private:
    std::unique_ptr<Worker> m_worker;
};

URLSessionWebSocketTransport::URLSessionWebSocketTransport(std::chrono::milliseconds openTimeout)
    : m_openTimeout(openTimeout)
    , m_channel(std::make_shared<Channel>(this))
    , m_timeoutContext(std::make_unique<QObject>())
{
}

URLSessionWebSocketTransport::~URLSessionWebSocketTransport()
{
    close();
    m_timeoutContext.reset();
    if (!m_thread)
        return;
    // Told directly: a queued request would never be delivered while the application object is
    // being destroyed.
    m_thread->quit();
    if (!m_thread->wait(QDeadlineTimer(kThreadEndBound))) {
        // It holds the channel and its worker, and close() has cut it off from this object.
        qCWarning(lcVoice).noquote() << "ws thread still running at its end; left to the process exit";
        (void)m_thread.release();
    }
}

void URLSessionWebSocketTransport::connect(const QUrl &url, const QString &token)
{
    if (m_connectCalled)
        return;
    m_connectCalled = true;
    {
        std::lock_guard guard(m_channel->callbackLock);
        if (!m_channel->owner)
            return;
        m_channel->handshakeToken = token;
    }
    QNetworkRequest request(url);
    const DeviceIdentity &device = deviceIdentity();
    applyCommonHeaders(request, token, device.deviceId, device.deviceName);

    m_thread = std::make_unique<IoThread>(m_channel);
    Worker *worker = m_thread->worker();
    m_thread->start();
    {
        std::lock_guard guard(m_channel->queueLock);
        m_channel->worker = worker;
        m_channel->accepting = true;
    }
    QMetaObject::invokeMethod(worker, [worker, request] { worker->open(request); }, Qt::QueuedConnection);
    m_openTimeoutCall = Scheduler::shared().after(m_openTimeout, m_timeoutContext.get(), [worker] {
        QMetaObject::invokeMethod(worker, [worker] { worker->abortOpening(); }, Qt::QueuedConnection);
    });
}

void URLSessionWebSocketTransport::sendText(const QString &text)
{
    m_channel->enqueue({false, text, {}});
}

void URLSessionWebSocketTransport::sendData(const QByteArray &data)
{
    m_channel->enqueue({true, {}, data});
}

void URLSessionWebSocketTransport::close()
{
    {
        std::lock_guard guard(m_channel->callbackLock);
        if (!m_channel->owner)
            return;
        m_channel->owner = nullptr;
        m_channel->handshakeToken.reset();
        onText = nullptr;
        onData = nullptr;
        onClose = nullptr;
    }
    m_openTimeoutCall.cancel();
    Worker *worker = nullptr;
    {
        std::lock_guard guard(m_channel->queueLock);
        if (!m_channel->accepting)
            return;
        m_channel->accepting = false;
        worker = m_channel->worker;
    }
    QMetaObject::invokeMethod(worker, [worker] { worker->closeSocket(); }, Qt::QueuedConnection);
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
