#include "app/SingleInstance.h"

#include "app/InstanceMessage.h"
#include "core/Log.h"

#include "platform/files/StandardLocations.h"
#include "platform/system/LocalPeer.h"
#include "platform/time/Scheduler.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kConnectTimeoutMs = 1000;

// A folder of ours (not a link) that no one else may enter. `narrow`: one of ours that others may
// enter is narrowed to us first (Velor's own folders, never the session's runtime folder).
bool isPrivateFolder(const QString &path, bool narrow = false)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    const QByteArray encoded = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(encoded.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return false;
    if ((status.st_mode & 0077) == 0)
        return true;
    return narrow && ::chmod(encoded.constData(), S_IRWXU) == 0;
}

bool fitsSocketAddress(const QString &path)
{
    return QFile::encodeName(path).size() <= SingleInstance::kMaxSocketPathBytes;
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

SingleInstance::~SingleInstance()
{
    m_server.reset();
    if (m_lock >= 0)
        ::close(m_lock);
}

QString SingleInstance::defaultSocketPath()
{
    const QString name = QStringLiteral("/velor-%1.instance").arg(::getuid());
    QStringList folders;
    if (const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR"); isPrivateFolder(runtime))
        folders << runtime;
    // Under the user's home, where no other user can make a folder first (a name in a shared
    // temporary folder can be taken).
    if (const QString cache = StandardLocations::cacheFolder(); isPrivateFolder(cache, true))
        folders << cache;
    for (const QString &folder : std::as_const(folders)) {
        if (fitsSocketAddress(folder + name))
            return folder + name;
    }
    // Too long a path for a socket: the lock still keeps a second Velor from running.
    return folders.isEmpty() ? QString() : folders.first() + name;
}

SingleInstance::Outcome SingleInstance::forwardOrListen(const QStringList &arguments)
{
    if (m_path.isEmpty()) {
        qCWarning(lcApp).noquote() << "MAC-START instance=refused reason=noPrivateFolder: no folder of this user's alone "
                                      "to tell whether Velor runs already; not starting a second one";
        return Outcome::refused;
    }
    // The lock decides which start is the user's one Velor; the socket only carries arguments.
    const QByteArray lockPath = QFile::encodeName(m_path + QStringLiteral(".lock"));
    m_lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (m_lock < 0) {
        qCWarning(lcApp).noquote() << "MAC-START instance=refused reason=noLock: cannot tell whether Velor runs "
                                      "already; not starting a second one error="
                                          + QString::fromLocal8Bit(::strerror(errno));
        return Outcome::refused;
    }
    if (::flock(m_lock, LOCK_EX | LOCK_NB) == 0) {
        if (!listen())
            qCWarning(lcApp).noquote() << "MAC-START instance=deaf: later starts cannot hand this one their "
                                          "arguments (a sign-in link) and end";
        return Outcome::listening;
    }
    ::close(m_lock);
    m_lock = -1;
    if (forward(arguments)) {
        qCInfo(lcApp).noquote() << "MAC-START instance=forwarded";
        return Outcome::forwarded;
    }
    qCWarning(lcApp).noquote() << "MAC-START instance=refused reason=unreachable: Velor runs already and does not "
                                  "answer; not starting a second one";
    return Outcome::refused;
}

bool SingleInstance::forward(const QStringList &arguments)
{
    if (!fitsSocketAddress(m_path))
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return false;
    // Whoever listens there must be this user: arguments carry sign-in links.
    if (!isOwnUser(socket)) {
        qCWarning(lcApp).noquote() << "MAC-START instance=foreignListener";
        socket.abort();
        return false;
    }
    socket.write(InstanceMessage::encode(arguments));
    socket.waitForBytesWritten(kConnectTimeoutMs);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::listen()
{
    if (!fitsSocketAddress(m_path)) {
        qCWarning(lcApp).noquote() << "MAC-START instance=listenFailed error=socket path too long";
        return false;
    }
    // This start holds the lock: a socket file there was left by a run that is gone.
    QLocalServer::removeServer(m_path);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        qCWarning(lcApp).noquote() << "MAC-START instance=listenFailed error=" + m_server->errorString();
        m_server.reset();
        return false;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *client = m_server->nextPendingConnection())
            accept(client);
    });
    return true;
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
    client->setReadBufferSize(InstanceMessage::kMaxBytes + 1);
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
            const qint64 room = InstanceMessage::kMaxBytes + 1 - connection->message.size();
            connection->message.append(client->read(std::min(room, client->bytesAvailable())));
            if (connection->message.size() > InstanceMessage::kMaxBytes)
                drop("tooLong");
        }
        return !connection->dropped;
    };
    connection->deadline = Scheduler::shared().after(std::chrono::duration_cast<std::chrono::milliseconds>(kMessageTimeout),
                                                     client, [drop] { drop("timedOut"); });
    connect(client, &QLocalSocket::readyRead, client, take);
    connect(client, &QLocalSocket::readChannelFinished, this, [this, connection, take, drop] {
        if (connection->dropped || !take())
            return;
        connection->deadline.cancel();
        const std::optional<QStringList> received = InstanceMessage::decode(connection->message);
        if (!received) {
            drop("malformed");
            return;
        }
        Q_EMIT argumentsReceived(*received);
    });
}
