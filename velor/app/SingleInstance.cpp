#include "app/SingleInstance.h"

#include "app/InstanceMessage.h"
#include "app/L10n.h"
#include "core/Log.h"

#include "platform/files/PrivateTemp.h"
#include "platform/files/StandardLocations.h"
#include "platform/system/LocalPeer.h"
#include "platform/time/Scheduler.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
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

// The folder `path` names, or the folder a link there leads to, when it is ours and no one else
// may enter it; one of ours that others may enter is narrowed to us first. What is checked is the
// folder reached, opened once. Its path (the link's target, resolved), or empty.
QString privateFolder(const QString &path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return {};
    QByteArray encoded = QFile::encodeName(path);
    struct stat entry {};
    if (::lstat(encoded.constData(), &entry) != 0)
        return {};
    if (S_ISLNK(entry.st_mode)) {
        char *resolved = ::realpath(encoded.constData(), nullptr);
        if (!resolved)
            return {};
        encoded = resolved;
        std::free(resolved);
    }
    // Not followed again: a link put there after realpath() is refused.
    const int folder = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return {};
    struct stat status {};
    bool ours = ::fstat(folder, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid();
    if (ours && (status.st_mode & 0077) != 0)
        ours = ::fchmod(folder, S_IRWXU) == 0 && ::fstat(folder, &status) == 0 && (status.st_mode & 0077) == 0;
    ::close(folder);
    return ours ? QFile::decodeName(encoded) : QString();
}

// A folder of ours that no one else may enter, as it is (a place the system made, such as the
// runtime folder, is not narrowed).
bool isOwnPrivateFolder(const QString &path)
{
    struct stat status {};
    return !path.isEmpty() && QDir::isAbsolutePath(path) && ::stat(QFile::encodeName(path).constData(), &status) == 0
        && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 0077) == 0;
}

bool fitsSocketAddress(const QString &path)
{
    return QFile::encodeName(path).size() <= SingleInstance::kMaxSocketPathBytes;
}

// Where a link at `path` points; empty when it is no link.
QString linkTarget(const QString &path)
{
    char target[PATH_MAX];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
    if (length <= 0 || size_t(length) >= sizeof target)
        return {};
    return QFile::decodeName(QByteArray(target, qsizetype(length)));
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

// The home this start runs with: $HOME, else the account's home in the user database.
QString startHome()
{
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        home = accountHome();
    return home.isEmpty() ? QString() : QDir::cleanPath(home);
}

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent), m_path(socketPath.isEmpty() ? defaultSocketPath() : std::move(socketPath))
{
}

SingleInstance::~SingleInstance()
{
    // Still holding the lock: the link is ours to take away, before the socket it names goes.
    if (m_linked)
        ::unlink(QFile::encodeName(m_path).constData());
    m_server.reset();
    if (!m_madePlace.isEmpty())
        ::rmdir(QFile::encodeName(m_madePlace).constData());
    if (m_lock >= 0)
        ::close(m_lock);
}

QString SingleInstance::socketPathUnder(const QString &home)
{
    return home + QStringLiteral("/.cache/velor/velor-%1.instance").arg(::getuid());
}

QString SingleInstance::defaultSocketPath()
{
    const QString home = startHome();
    if (home.isEmpty())
        return {};
    const QFileInfo path(socketPathUnder(home));
    // Under the user's home, where no other user can make a folder first (a name in a shared
    // temporary folder can be taken).
    if (!StandardLocations::ensureFolder(path.path()))
        return {};
    const QString folder = privateFolder(path.path());
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + path.fileName();
}

QString SingleInstance::refusalReason() const
{
    QString folder = QFileInfo(m_path).path();
    if (m_path.isEmpty()) {
        const QString home = startHome();
        folder = home.isEmpty() ? QStringLiteral("~/.cache/velor") : QFileInfo(socketPathUnder(home)).path();
    }
    switch (m_refusal) {
    case Refusal::none:
        break;
    case Refusal::noPrivateFolder:
        return L10n::format(QStringLiteral("文件夹 {0} 无法创建，或无法设为只有你能访问，因此无法确认 Velor 是否已在运行。"), {folder});
    case Refusal::noLock:
        return L10n::format(QStringLiteral("无法使用文件夹 {0} 中的锁文件，因此无法确认 Velor 是否已在运行。"), {folder});
    case Refusal::unreachable:
        return L10n::format(QStringLiteral("Velor 已在运行，但没有回应。请稍后再试。"));
    case Refusal::foreignListener:
        return L10n::format(QStringLiteral("在 {0} 应答的是另一个用户的程序，而不是你的 Velor，因此这次启动没有交出任何内容。"),
                            {m_foreignPlace});
    }
    return {};
}

SingleInstance::Outcome SingleInstance::refuse(Refusal why)
{
    if (m_lock >= 0)
        ::close(std::exchange(m_lock, -1));
    m_refusal = why;
    return Outcome::refused;
}

SingleInstance::Outcome SingleInstance::forwardOrListen(const QStringList &arguments)
{
    if (m_path.isEmpty()) {
        qCWarning(lcApp).noquote() << "MAC-START instance=refused reason=noPrivateFolder: no folder of this user's alone "
                                      "to tell whether Velor runs already; not starting a second one";
        return refuse(Refusal::noPrivateFolder);
    }
    // The lock decides which start is the user's one Velor; the socket only carries arguments.
    const QByteArray lockPath = QFile::encodeName(m_path + QStringLiteral(".lock"));
    m_lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (m_lock < 0) {
        qCWarning(lcApp).noquote() << "MAC-START instance=refused reason=noLock: cannot tell whether Velor runs "
                                      "already; not starting a second one error="
                                          + QString::fromLocal8Bit(::strerror(errno));
        return refuse(Refusal::noLock);
    }
    // The running Velor's socket, or the link to it, appears in the folder (moved into place once
    // it listens): a start beside a first one that is still setting up wakes when it does, not on
    // a guess of its speed.
    const FolderWatch watch(QFileInfo(m_path).path());
    const QDeadlineTimer deadline(kFindRunningBound);
    bool waiting = false;
    for (;;) {
        switch (tryLock()) {
        case Lock::taken:
            if (listen())
                qCInfo(lcApp).noquote() << (m_linked ? "MAC-START instance=listening place=short" : "MAC-START instance=listening");
            else
                qCWarning(lcApp).noquote() << "MAC-START instance=deaf: later starts cannot hand this one their "
                                              "arguments (a sign-in link) and end";
            return Outcome::listening;
        case Lock::failed:
            return refuse(Refusal::noLock);
        case Lock::held:
            break;
        }
        switch (forward(arguments)) {
        case Forwarding::done:
            ::close(std::exchange(m_lock, -1));
            qCInfo(lcApp).noquote() << "MAC-START instance=forwarded";
            return Outcome::forwarded;
        case Forwarding::foreignListener:
            qCWarning(lcApp).noquote() << "MAC-START instance=refused reason=foreignListener: another user's program "
                                          "answers at Velor's socket; nothing was handed over";
            return refuse(Refusal::foreignListener);
        case Forwarding::noListener:
            break;
        }
        if (!std::exchange(waiting, true))
            qCInfo(lcApp).noquote() << QStringLiteral("MAC-START instance=waiting: Velor runs already; looking for its socket "
                                                      "for up to %1 ms")
                                           .arg(kFindRunningBound.count());
        if (deadline.hasExpired())
            break;
        watch.waitForChange(deadline);
    }
    qCWarning(lcApp).noquote() << QStringLiteral("MAC-START instance=refused reason=unreachable: Velor runs already and "
                                                 "did not answer within %1 ms; not starting a second one")
                                      .arg(kFindRunningBound.count());
    return refuse(Refusal::unreachable);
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
    // A link there names the short place the running Velor listens in.
    const QString link = linkTarget(m_path);
    const QString target = link.isEmpty() ? m_path : link;
    if (!QDir::isAbsolutePath(target) || !fitsSocketAddress(target))
        return Forwarding::noListener;
    QLocalSocket socket;
    socket.connectToServer(target);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return Forwarding::noListener;
    // Whoever listens there must be this user: arguments carry sign-in links.
    if (!isOwnUser(socket)) {
        qCWarning(lcApp).noquote() << "MAC-START instance=foreignListener";
        m_foreignPlace = target;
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
    // This start holds the lock: a socket, or a link to one, left there by a run that is gone.
    const QString previous = linkTarget(m_path);
    ::unlink(QFile::encodeName(m_path).constData());
    m_server = std::make_unique<QLocalServer>();
    bool listening = false;
    if (fitsSocketAddress(m_path)) {
        // With an access option, Qt makes the socket in a folder of its own and moves it into
        // place once it listens: a later start never finds a socket there that does not answer yet.
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        listening = m_server->listen(m_path);
        if (listening)
            m_listening = m_path;
        else
            qCWarning(lcApp).noquote() << "MAC-START instance=listenFailed error=" + m_server->errorString();
    } else {
        listening = listenInShortPlace(previous);
    }
    if (!listening) {
        m_server.reset();
        return false;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *client = m_server->nextPendingConnection())
            accept(client);
    });
    return true;
}

bool SingleInstance::listenInShortPlace(const QString &previous)
{
    // Named after the lock, so the Velors of other homes of this user keep places of their own,
    // and the next run here finds what this one leaves.
    const QByteArray digest = QCryptographicHash::hash(QFile::encodeName(m_path), QCryptographicHash::Sha256);
    const QString name = QStringLiteral("/velor-%1.instance").arg(QString::fromLatin1(digest.toHex().left(16)));
    QString place;
    for (const QString &folder : {qEnvironmentVariable("XDG_RUNTIME_DIR"), PrivateTemp::userFolder()}) {
        if (isOwnPrivateFolder(folder) && fitsSocketAddress(folder + name)) {
            place = folder + name;
            break;
        }
    }
    if (place.isEmpty()) {
        // The private temporary folder is under the home too (its name in the shared folder was
        // taken): a folder there that no one could make first, the one a killed run left, else
        // a new one, removed again at the end.
        QString folder = QFileInfo(previous).path();
        if (previous.isEmpty() || !PrivateTemp::isUnpredictableFolder(folder))
            folder = PrivateTemp::createUnpredictableFolder();
        if (!folder.isEmpty() && fitsSocketAddress(folder + name)) {
            place = folder + name;
            m_madePlace = folder;
        } else if (!folder.isEmpty()) {
            ::rmdir(QFile::encodeName(folder).constData());
        }
    }
    if (place.isEmpty()) {
        qCWarning(lcApp).noquote() << "MAC-START instance=listenFailed error=socket path too long, and no short private place";
        return false;
    }
    // The folder is ours alone: the socket needs no access option. Later starts look for it only
    // once the link is there, after it listens.
    ::unlink(QFile::encodeName(place).constData());
    if (!m_server->listen(place)) {
        qCWarning(lcApp).noquote() << "MAC-START instance=listenFailed error=" + m_server->errorString();
        return false;
    }
    // Made beside its place and moved in, so the link a later start reads is whole.
    const QByteArray link = QFile::encodeName(m_path);
    const QByteArray made = QFile::encodeName(m_path + QStringLiteral(".link"));
    ::unlink(made.constData());
    if (::symlink(QFile::encodeName(place).constData(), made.constData()) != 0
        || ::rename(made.constData(), link.constData()) != 0) {
        qCWarning(lcApp).noquote() << "MAC-START instance=listenFailed error=no link to the short place: "
                                          + QString::fromLocal8Bit(::strerror(errno));
        ::unlink(made.constData());
        m_server->close();
        return false;
    }
    m_listening = place;
    m_linked = true;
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
        bool finished = false; // the sender's end was read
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
    // The limit is the sender's: this thread may come to it late (a first start still making its
    // window), when a start that sent its whole link and ended is waiting unread. What has arrived
    // is read first, and the end of the message handled as ever; only a sender still not done
    // is dropped.
    connection->deadline
        = Scheduler::shared().after(std::chrono::duration_cast<std::chrono::milliseconds>(kMessageTimeout), client,
            [client, connection, take, drop] {
                // Does not wait: reads what the socket holds, and its end, which is reported at once.
                while (!connection->finished && take() && client->waitForReadyRead(0)) { }
                if (!connection->finished && !connection->dropped)
                    drop("timedOut");
            });
    connect(client, &QLocalSocket::readyRead, client, take);
    connect(client, &QLocalSocket::readChannelFinished, this, [this, connection, take, drop] {
        if (connection->finished || connection->dropped || !take())
            return;
        connection->finished = true;
        connection->deadline.cancel();
        const std::optional<QStringList> received = InstanceMessage::decode(connection->message);
        if (!received) {
            drop("malformed");
            return;
        }
        Q_EMIT argumentsReceived(*received);
    });
}
