#include "app/SingleInstance.h"

#include "core/Log.h"

#include "platform/files/PrivateTemp.h"
#include "platform/system/LocalPeer.h"
#include "platform/time/Scheduler.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kConnectTimeoutMs = 1000;

// A folder of ours (not a link) that no one else may enter.
bool isPrivateFolder(const QString &path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode)
        && status.st_uid == ::geteuid() && (status.st_mode & 0077) == 0;
}

bool isOwnUser(const QLocalSocket &socket)
{
    const std::optional<quint32> peer = LocalPeer::userId(socket.socketDescriptor());
    return peer && *peer == LocalPeer::ownUserId();
}

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent), m_path(socketPath.isEmpty() ? defaultSocketPath() : std::move(socketPath))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketPath()
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!isPrivateFolder(folder))
        folder = PrivateTemp::userFolder();
    if (folder.isEmpty())
        return {};
    return folder + QStringLiteral("/velor-%1.instance").arg(::getuid());
}

bool SingleInstance::forwardOrListen(const QStringList &arguments)
{
    if (m_path.isEmpty()) {
        qCWarning(lcApp).noquote() << "MAC-START instance=listenFailed error=no private folder";
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (socket.waitForConnected(kConnectTimeoutMs)) {
        // Whoever listens there must be this user: arguments carry sign-in links.
        if (isOwnUser(socket)) {
            QByteArray message;
            QDataStream stream(&message, QIODevice::WriteOnly);
            stream << arguments;
            socket.write(message);
            socket.waitForBytesWritten(kConnectTimeoutMs);
            socket.disconnectFromServer();
            qCInfo(lcApp).noquote() << "MAC-START instance=forwarded";
            return true;
        }
        qCWarning(lcApp).noquote() << "MAC-START instance=foreignListener";
        socket.abort();
    }
    // Nobody (of ours) answers: a socket file left by a crashed run goes.
    QLocalServer::removeServer(m_path);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        qCWarning(lcApp).noquote() << "MAC-START instance=listenFailed error=" + m_server->errorString();
        return false;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *client = m_server->nextPendingConnection())
            accept(client);
    });
    return false;
}

void SingleInstance::accept(QLocalSocket *client)
{
    connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    if (!isOwnUser(*client)) {
        qCWarning(lcApp).noquote() << "MAC-START instance=refusedPeer";
        client->abort();
        client->deleteLater();
        return;
    }
    // Qt reads ahead into its own buffer: no further than the limit allows.
    client->setReadBufferSize(kMaxMessageBytes + 1);
    struct Connection {
        QByteArray message;
        bool dropped = false;
        ScheduledCall deadline;
    };
    const auto connection = std::make_shared<Connection>();
    const auto drop = [client, connection](const char *why) {
        connection->dropped = true;
        connection->deadline.cancel();
        qCInfo(lcApp).noquote() << QStringLiteral("MAC-START instance=dropped reason=") + QLatin1String(why);
        client->abort();
    };
    // Takes what arrived, never more than one byte past the limit; false once the message is too long.
    const auto take = [client, connection, drop] {
        while (!connection->dropped && client->bytesAvailable() > 0) {
            const qint64 room = kMaxMessageBytes + 1 - connection->message.size();
            connection->message.append(client->read(std::min(room, client->bytesAvailable())));
            if (connection->message.size() > kMaxMessageBytes)
                drop("tooLong");
        }
        return !connection->dropped;
    };
    connection->deadline = Scheduler::shared().after(std::chrono::duration_cast<std::chrono::milliseconds>(kMessageTimeout),
                                                     client, [drop] { drop("timedOut"); });
    connect(client, &QLocalSocket::readyRead, client, take);
    connect(client, &QLocalSocket::readChannelFinished, this, [this, connection, take] {
        if (connection->dropped || !take())
            return;
        connection->deadline.cancel();
        QDataStream stream(connection->message);
        QStringList received;
        stream >> received;
        if (stream.status() == QDataStream::Ok)
            Q_EMIT argumentsReceived(received);
    });
}
