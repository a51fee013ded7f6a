#include "platform/files/PrivateTemp.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateTemp {
namespace {

QMutex folderLock;
QString cachedFolder;
QString testFolder;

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

QString makeFolder()
{
    QString base = qEnvironmentVariable("TMPDIR");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QStringLiteral("/tmp");
    const QByteArray preferred =
        QFile::encodeName(base + QStringLiteral("/velor-%1").arg(::geteuid()));
    if (::mkdir(preferred.constData(), S_IRWXU) == 0 || errno == EEXIST) {
        if (isTrustedFolder(preferred))
            return QFile::decodeName(preferred);
    }
    QByteArray pattern = QFile::encodeName(base + QStringLiteral("/velor-%1-XXXXXX").arg(::geteuid()));
    if (::mkdtemp(pattern.data()))
        return QFile::decodeName(pattern);
    return {};
}

QByteArray randomToken()
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    return QByteArray::number(quint64(random()), 36);
}

} // namespace

QString folder()
{
    QMutexLocker locker(&folderLock);
    if (!testFolder.isEmpty())
        return testFolder;
    if (cachedFolder.isEmpty() || !isTrustedFolder(QFile::encodeName(cachedFolder)))
        cachedFolder = makeFolder();
    return cachedFolder;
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
