/*
 * Replaces files whole and clears up after writers that died. write() fills a new file beside the
 * target, so that the rename stays within one folder, and keeps a fixed order: flush the bytes,
 * rename, flush the folder. sweepLeftovers() recognises abandoned files by the name write() gives
 * them and by whether their lock can be taken, so a change to the name format or the locking must
 * be made in both.
 */
#include "platform/files/AtomicFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {
namespace {

// Call it before anything else that may set errno, such as unlink() or close().
QString errnoText(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

bool writeAll(int fd, const QByteArray &data)
{
    const char *cursor = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, cursor, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // write() may take less than asked: of 10000 bytes with 4096 taken, the next round starts
        // at offset 4096 with 5904 left.
        cursor += written;
        left -= written;
    }
    return true;
}

// Makes the rename itself durable. Failure is not reported, as the new file is in place by then.
void syncFolder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool write(const QString &path, const QByteArray &data, Mode mode, QString *error)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder)) {
            if (error)
                *error = QStringLiteral("cannot create folder");
            return false;
        }
        ::chmod(QFile::encodeName(folder).constData(), S_IRWXU);
    }

    static thread_local std::mt19937_64 random{std::random_device{}()};
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    QByteArray temporary;
    int fd = -1;
    const mode_t permissions = mode == Mode::Private ? 0600 : 0644;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        // O_EXCL turns a name already in use into EEXIST, which only costs another try, up to 16
        // in all; other errors end the loop. Base 36 gives digits and lowercase letters, the set
        // the sweep's pattern matches.
        temporary = target + ".tmp-" + QByteArray::number(quint64(random()), 36);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    permissions);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        if (error)
            *error = errnoText("open");
        return false;
    }
    // Held while the file is written: a sweep at the next start tells a writer that is gone from
    // one that writes now.
    ::flock(fd, LOCK_EX);
    ::fchmod(fd, permissions); // the umask must not widen or narrow what we asked for

    // Flushed before the rename; otherwise a power loss could leave the target's name on a file
    // whose bytes never reached the disk.
    const bool ok = writeAll(fd, data) && ::fsync(fd) == 0;
    const int savedErrno = errno;
    ::close(fd);
    if (!ok) {
        errno = savedErrno;
        if (error)
            *error = errnoText("write");
        ::unlink(temporary.constData());
        return false;
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        if (error)
            *error = errnoText("rename");
        ::unlink(temporary.constData());
        return false;
    }
    syncFolder(QFile::encodeName(folder));
    return true;
}

int sweepLeftovers(const QString &folder, bool recursive)
{
    static const QRegularExpression temporaryName(QStringLiteral("\\.tmp-[0-9a-z]+$"));
    // An empty file this young may be one whose writer has created it and not yet locked it.
    constexpr time_t kUnlockedGraceSeconds = 60;
    int removed = 0;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (files.hasNext()) {
        const QString path = files.next();
        if (!temporaryName.match(files.fileName()).hasMatch())
            continue;
        const QByteArray native = QFile::encodeName(path);
        // O_NONBLOCK keeps a FIFO with a matching name from hanging the sweep; O_NOFOLLOW refuses
        // a link.
        const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat status {};
        // The kernel drops a flock when the process holding it ends, so a killed writer's file
        // locks at once, while one being written refuses. An empty file aged 10 seconds is kept,
        // one aged 61 goes; a file with bytes in it needs no wait, since write() locks before
        // writing.
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && (status.st_size > 0 || ::time(nullptr) - status.st_mtime > kUnlockedGraceSeconds)
            && ::unlink(native.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

} // namespace AtomicFile
