#include "app/SingleInstance.h"

#include "app/InstanceMessage.h"
#include "core/Log.h"

#include "platform/files/StandardLocations.h"
#include "platform/system/LocalPeer.h"
#include "platform/time/Scheduler.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kConnectTimeoutMs = 1000;

// A folder of ours (not a link) that no one else may enter; one of ours that others may enter is
// narrowed to us first.
bool isPrivateFolder(const QString &path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    const QByteArray encoded = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(encoded.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return false;
    if ((status.st_mode & 0077) == 0)
        return true;
    return ::chmod(encoded.constData(), S_IRWXU) == 0;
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

// The home folder of this process's account in the user database; empty when there is none.
QString accountHome()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    struct passwd entry {};
    struct passwd *found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return {};
    const QString home = QFile::decodeName(found->pw_dir);
    return QDir::isAbsolutePath(home) ? home : QString();
}

// Wakes a wait when an entry of a folder is made or moved in; without inotify the wait runs to
// its bound.
class FolderWatch {
public:
    explicit FolderWatch(const QString &folder) : m_fd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        if (m_fd >= 0 && ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_CREATE | IN_MOVED_TO) < 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~FolderWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderWatch(const FolderWatch &) = delete;
    FolderWatch &operator=(const FolderWatch &) = delete;

    void waitForChange(const QDeadlineTimer &deadline) const
    {
        pollfd watched{m_fd, POLLIN, 0};
        const int timeout = int(std::max<qint64>(0, deadline.remainingTime()));
        if (::poll(&watched, m_fd >= 0 ? 1 : 0, timeout) <= 0)
            return;
        // What changed does not matter: the caller looks again.
        alignas(inotify_event) char events[4096];
        while (::read(m_fd, events, sizeof events) > 0) {
        }
    }

private:
    int m_fd;
};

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

QString SingleInstance::socketPathUnder(const QString &home)
{
    return home + QStringLiteral("/.cache/velor/velor-%1.instance").arg(::getuid());
}

QString SingleInstance::defaultSocketPath()
{
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        home = accountHome();
    if (home.isEmpty())
        return {};
    const QString path = socketPathUnder(QDir::cleanPath(home));
    const QString folder = QFileInfo(path).path();
    // Under the user's home, where no other user can make a folder first (a name in a shared
    // temporary folder can be taken).
    if (!StandardLocations::ensureFolder(folder) || !isPrivateFolder(folder))
        return {};
    return path;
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
    // The running Velor's socket appears in the folder (moved into place once it listens): a start
    // beside a first one that is still setting up wakes when it does, not on a guess of its speed.
    const FolderWatch watch(QFileInfo(m_path).path());
    const QDeadlineTimer deadline(kFindRunningBound);
    for (;;) {
        switch (tryLock()) {
        case Lock::taken:
            if (listen())
                qCInfo(lcApp).noquote() << "MAC-START instance=listening";
            else
                qCWarning(lcApp).noquote() << "MAC-START instance=deaf: later starts cannot hand this one their "
                                              "arguments (a sign-in link) and end";
            return Outcome::listening;
        case Lock::failed:
            ::close(std::exchange(m_lock, -1));
            return Outcome::refused;
        case Lock::held:
            break;
        }
        switch (forward(arguments)) {
        case Forwarding::done:
            ::close(std::exchange(m_lock, -1));
            qCInfo(lcApp).noquote() << "MAC-START instance=forwarded";
            return Outcome::forwarded;
        case Forwarding::foreignListener:
            ::close(std::exchange(m_lock, -1));
            return Outcome::refused;
        case Forwarding::noListener:
            break;
        }
        if (deadline.hasExpired())
            break;
        watch.waitForChange(deadline);
    }
    ::close(std::exchange(m_lock, -1));
    qCWarning(lcApp).noquote() << QStringLiteral("MAC-START instance=refused reason=unreachable: Velor runs already and "
                                                 "did not answer within %1 ms; not starting a second one")
                                      .arg(kFindRunningBound.count());
    return Outcome::refused;
}

SingleInstance::Lock SingleInstance::tryLock()
{
    int result = 0;
    do {
        result = ::flock(m_lock, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        return Lock::taken;
    if (errno == EWOULDBLOCK)
        return Lock::held;
    qCWarning(lcApp).noquote() << "MAC-START instance=refused reason=lockFailed: cannot tell whether Velor runs "
                                  "already; not starting a second one error="
                                      + QString::fromLocal8Bit(::strerror(errno));
    return Lock::failed;
}

SingleInstance::Forwarding SingleInstance::forward(const QStringList &arguments)
{
    if (!fitsSocketAddress(m_path))
        return Forwarding::noListener;
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return Forwarding::noListener;
    // Whoever listens there must be this user: arguments carry sign-in links.
    if (!isOwnUser(socket)) {
        qCWarning(lcApp).noquote() << "MAC-START instance=foreignListener";
        socket.abort();
        return Forwarding::foreignListener;
    }
    socket.write(InstanceMessage::encode(arguments));
    socket.waitForBytesWritten(kConnectTimeoutMs);
    socket.disconnectFromServer();
    return Forwarding::done;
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
    // With an access option, Qt makes the socket in a folder of its own and moves it into place
    // once it listens: a later start never finds a socket there that does not answer yet.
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
