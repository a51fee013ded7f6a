#include "app/SingleInstance.h"

#include "core/Log.h"

#include <QDataStream>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace {
// Arguments are short (a URL); anything longer is not ours.
constexpr qint64 kMaxMessageBytes = 64 * 1024;
constexpr int kConnectTimeoutMs = 1000;
} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent), m_path(socketPath.isEmpty() ? defaultSocketPath() : std::move(socketPath))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QStringLiteral("/velor-%1.instance").arg(::getuid());
}

bool SingleInstance::forwardOrListen(const QStringList &arguments)
{
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (socket.waitForConnected(kConnectTimeoutMs)) {
        QByteArray message;
        QDataStream stream(&message, QIODevice::WriteOnly);
        stream << arguments;
        socket.write(message);
        socket.waitForBytesWritten(kConnectTimeoutMs);
        socket.disconnectFromServer();
        qCInfo(lcApp).noquote() << "MAC-START instance=forwarded";
        return true;
    }
    // Nobody answers: a socket file left by a crashed run goes.
    QLocalServer::removeServer(m_path);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        qCWarning(lcApp).noquote() << "MAC-START instance=listenFailed error=" + m_server->errorString();
        return false;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *client = m_server->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readChannelFinished, this, [this, client] {
                const QByteArray message = client->readAll();
                if (message.size() > kMaxMessageBytes)
                    return;
                QDataStream stream(message);
                QStringList received;
                stream >> received;
                if (stream.status() == QDataStream::Ok)
                    Q_EMIT argumentsReceived(received);
            });
        }
    });
    return false;
}
