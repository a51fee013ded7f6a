#include "platform/files/PrivateTemp.h"

#include "platform/files/StandardLocations.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateTemp {
namespace {

QMutex folderLock;
QString cachedUserFolder;
QString testUserFolder;
QString testFolder;
QString runFolder; // this process's own folder inside the user folder
int runLock = -1;  // held open (and flock'ed) for the life of the process

const QLatin1String kRunPrefix("run-");
const QLatin1String kUnnamedPrefix(".new-");

// True when `path` is a real folder (not a symlink) owned by us with no access for others.
bool isTrustedFolder(const QByteArray &path)
{
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0)
        return false;
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return false;
    if ((status.st_mode & 0077) != 0 && ::chmod(path.constData(), S_IRWXU) != 0)
        return false;
    return true;
}

QString temporaryBase()
{
    const QString base = qEnvironmentVariable("TMPDIR");
    return base.isEmpty() || !QDir::isAbsolutePath(base) ? QStringLiteral("/tmp") : QDir::cleanPath(base);
}

QString unpredictablePrefix()
{
    return temporaryBase() + QStringLiteral("/velor-%1-").arg(::geteuid());
}

QString makeFolder()
{
    const QString base = temporaryBase();
    const QByteArray preferred =
        QFile::encodeName(base + QStringLiteral("/velor-%1").arg(::geteuid()));
    if (::mkdir(preferred.constData(), S_IRWXU) == 0 || errno == EEXIST) {
        if (isTrustedFolder(preferred))
            return QFile::decodeName(preferred);
    }
    // The name is someone else's: one folder of the user's own under their cache folder instead,
    // the same for every run, so that the start-up sweep finds what a dead run left.
    if (const QString cache = StandardLocations::cacheFolder(); !cache.isEmpty()) {
        const QByteArray own = QFile::encodeName(cache + QStringLiteral("/tmp"));
        if ((::mkdir(own.constData(), S_IRWXU) == 0 || errno == EEXIST) && isTrustedFolder(own))
            return QFile::decodeName(own);
    }
    return createUnpredictableFolder();
}

// Under folderLock.
QString userFolderLocked()
{
    if (!testUserFolder.isEmpty())
        return testUserFolder;
    if (cachedUserFolder.isEmpty() || !isTrustedFolder(QFile::encodeName(cachedUserFolder)))
        cachedUserFolder = makeFolder();
    return cachedUserFolder;
}

// Makes a folder of this process's own in `base` and locks it; `lock` gets the open folder. The
// lock is taken before the folder gets the name a sweep removes when unlocked, so no sweep ever
// finds it unlocked while this process lives. Empty when no folder could be made.
QString makeRunFolder(const QString &base, int &lock)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        QByteArray unnamed = QFile::encodeName(base + QLatin1Char('/') + kUnnamedPrefix + QStringLiteral("XXXXXX"));
        if (!::mkdtemp(unnamed.data()))
            return {};
        const int fd = ::open(unnamed.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            ::rmdir(unnamed.constData());
            return {};
        }
        // Either lock fails when a sweep took the unnamed folder for removal first: try again.
        const QString suffix = QFile::decodeName(unnamed).right(6);
        const QByteArray named = QFile::encodeName(base + QLatin1Char('/') + kRunPrefix
                                                   + QString::number(::getpid()) + QLatin1Char('-') + suffix);
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::rename(unnamed.constData(), named.constData()) == 0) {
            lock = fd;
            return QFile::decodeName(named);
        }
        ::close(fd);
    }
    return {};
}

// Removes a folder and everything in it; links inside are removed, never followed.
bool removeTree(const QString &path)
{
    return QDir(path).removeRecursively();
}

// Shows `rescue` every regular file in `folder` (and below); false when it kept one.
bool rescueFiles(const QString &folder, const Rescue &rescue)
{
    if (!rescue)
        return true;
    bool allGone = true;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink())
            continue;
        if (entry.isDir())
            allGone = rescueFiles(entry.filePath(), rescue) && allGone;
        else if (entry.isFile() && !rescue(entry.filePath()))
            allGone = false;
    }
    return allGone;
}

bool isRunFolderName(const QString &name)
{
    return name.startsWith(kRunPrefix) || name.startsWith(kUnnamedPrefix);
}

QByteArray randomToken()
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    return QByteArray::number(quint64(random()), 36);
}

} // namespace

QString createUnpredictableFolder()
{
    QByteArray pattern = QFile::encodeName(unpredictablePrefix() + QStringLiteral("XXXXXX"));
    if (::mkdtemp(pattern.data()))
        return QFile::decodeName(pattern);
    return {};
}

bool isUnpredictableFolder(const QString &path)
{
    const QString cleaned = QDir::cleanPath(path);
    const QString prefix = unpredictablePrefix();
    if (!cleaned.startsWith(prefix) || cleaned.size() == prefix.size() || cleaned.mid(prefix.size()).contains(QLatin1Char('/')))
        return false;
    struct stat status {};
    return ::lstat(QFile::encodeName(cleaned).constData(), &status) == 0 && S_ISDIR(status.st_mode)
        && status.st_uid == ::geteuid() && (status.st_mode & 0077) == 0;
}

QString userFolder()
{
    QMutexLocker locker(&folderLock);
    return userFolderLocked();
}

QString folder()
{
    QMutexLocker locker(&folderLock);
    if (!testFolder.isEmpty())
        return testFolder;
    const QString base = userFolderLocked();
    if (base.isEmpty())
        return {};
    if (!runFolder.isEmpty() && runFolder.startsWith(base + QLatin1Char('/')) && isTrustedFolder(QFile::encodeName(runFolder)))
        return runFolder;
    // Never made, or gone (a cleaner of the temporary folder took it): a new one.
    if (runLock >= 0)
        ::close(runLock);
    runLock = -1;
    runFolder = makeRunFolder(base, runLock);
    return runFolder.isEmpty() ? base : runFolder;
}

int sweepLeftovers(const Rescue &rescue)
{
    QString base;
    QString own;
    {
        QMutexLocker locker(&folderLock);
        base = userFolderLocked();
        own = runFolder;
    }
    if (base.isEmpty())
        return 0;
    int removed = 0;
    bool othersRun = false;
    QStringList loose;
    const QStringList names = QDir(base).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QString path = base + QLatin1Char('/') + name;
        const QByteArray native = QFile::encodeName(path);
        struct stat status {};
        if (::lstat(native.constData(), &status) != 0)
            continue;
        if (S_ISDIR(status.st_mode) && isRunFolderName(name)) {
            if (path == own)
                continue;
            const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0)
                continue;
            // The lock is free only when the process that made the folder is gone.
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                if (rescueFiles(path, rescue) && removeTree(path))
                    ++removed;
            } else {
                othersRun = true;
            }
            ::close(fd);
        } else if (S_ISDIR(status.st_mode) || S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)) {
            loose.append(path);
        }
    }
    if (othersRun)
        return removed;
    for (const QString &path : std::as_const(loose)) {
        struct stat status {};
        const QByteArray native = QFile::encodeName(path);
        if (::lstat(native.constData(), &status) != 0)
            continue;
        if (S_ISDIR(status.st_mode) ? rescueFiles(path, rescue) && removeTree(path)
                                    : (!S_ISREG(status.st_mode) || !rescue || rescue(path)) && ::unlink(native.constData()) == 0)
            ++removed;
    }
    return removed;
}

namespace {

// Creates the first free name `name()` gives (asked again while one is taken) exclusively, 0600.
QString createExclusive(const QString &subfolder, const std::function<QString()> &name)
{
    QString directory = folder();
    if (directory.isEmpty())
        return {};
    if (!subfolder.isEmpty()) {
        if (subfolder.contains(QLatin1Char('/')) || subfolder == QLatin1String(".")
            || subfolder == QLatin1String(".."))
            return {};
        directory += QLatin1Char('/') + subfolder;
        const QByteArray native = QFile::encodeName(directory);
        if (::mkdir(native.constData(), S_IRWXU) != 0 && errno != EEXIST)
            return {};
        if (!isTrustedFolder(native))
            return {};
    }
    for (int attempt = 0; attempt < 32; ++attempt) {
        const QString path = directory + QLatin1Char('/') + name();
        const QByteArray native = QFile::encodeName(path);
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                              S_IRUSR | S_IWUSR);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST)
            return {};
    }
    return {};
}

} // namespace

QString createFile(const QString &prefix, const QString &suffix, const QString &subfolder)
{
    return createExclusive(subfolder, [&] { return prefix + QString::fromLatin1(randomToken()) + suffix; });
}

QString createUuidFile(const QString &suffix)
{
    return createExclusive({}, [&] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + suffix; });
}

void setFolderForTesting(const QString &path)
{
    QMutexLocker locker(&folderLock);
    testFolder = path;
}

void setUserFolderForTesting(const QString &path)
{
    QMutexLocker locker(&folderLock);
    testUserFolder = path;
    if (runLock >= 0)
        ::close(runLock);
    runLock = -1;
    runFolder.clear();
}

} // namespace PrivateTemp

TemporaryFileGuard::~TemporaryFileGuard()
{
    if (!m_path.isEmpty())
        QFile::remove(m_path);
}

TemporaryFileGuard &TemporaryFileGuard::operator=(TemporaryFileGuard &&other) noexcept
{
    if (this != &other) {
        if (!m_path.isEmpty())
            QFile::remove(m_path);
        m_path = other.release();
    }
    return *this;
}

QString TemporaryFileGuard::release()
{
    return std::exchange(m_path, QString());
}
