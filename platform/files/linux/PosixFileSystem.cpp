/*
 * Carries out the file operations with POSIX calls and Qt, and chooses which instance the process
 * uses. Callers reach it through shared(), which returns the installed replacement or else one
 * lazily built real instance. The real instance holds no state of its own; failures come back as
 * false or an empty optional.
 */
#include "platform/files/FileSystem.h"

#include "platform/files/AtomicFile.h"
#include "platform/files/StandardLocations.h"

#include <QDir>
#include <QFile>

#include <atomic>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

class PosixFileSystem final : public FileSystem {
public:
    bool exists(const QString &path) const override
    {
        struct stat info {};
        // lstat looks at the entry itself, so a symlink whose target is gone still exists here.
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
    }

    std::optional<Attributes> attributes(const QString &path) const override
    {
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            return std::nullopt;
        Attributes attributes;
        attributes.size = qint64(info.st_size);
        // Seconds and nanoseconds are joined into one number: 10 s and 500000000 ns give 10.5.
        attributes.modifiedSecondsSince1970 = double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9;
        attributes.isFolder = S_ISDIR(info.st_mode);
        return attributes;
    }

    std::optional<QStringList> list(const QString &folder) const override
    {
        QDir dir(folder);
        if (!dir.exists() || !dir.isReadable())
            return std::nullopt;
        // An empty folder gives an empty list, not none. The System filter keeps broken symlinks
        // and sockets in the result.
        return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    }

    bool createFolder(const QString &path) override { return StandardLocations::ensureFolder(path); }

    bool move(const QString &from, const QString &to) override
    {
        // renameat2(RENAME_NOREPLACE) keeps an existing target; link + unlink does the same where
        // the file system lacks it.
        const QByteArray source = QFile::encodeName(from);
        const QByteArray target = QFile::encodeName(to);
        if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
            return true;
        // Only these two errors mean the flag or call is unsupported; others, such as EEXIST for a
        // taken target, are final.
        if (errno != EINVAL && errno != ENOSYS)
            return false;
        // link fails when the target exists, which keeps the no-replace rule; it also refuses
        // folders.
        if (::link(source.constData(), target.constData()) != 0)
            return false;
        return ::unlink(source.constData()) == 0;
    }

    bool remove(const QString &path) override
    {
        const auto info = attributes(path);
        if (!info)
            return false;
        // A symlink to a folder is not a folder here, so it is unlinked and its target stays
        // untouched.
        if (info->isFolder)
            return QDir(path).removeRecursively();
        return ::unlink(QFile::encodeName(path).constData()) == 0;
    }

    std::optional<QByteArray> read(const QString &path) const override
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QByteArray data = file.readAll();
        // readAll() returns whatever it got before an error, so this check keeps a partial read
        // from passing as the whole file. An empty file still gives an empty array.
        if (file.error() != QFileDevice::NoError)
            return std::nullopt;
        return data;
    }

    bool writeAtomically(const QString &path, const QByteArray &data) override
    {
        return AtomicFile::write(path, data, AtomicFile::Mode::Private);
    }
};

PosixFileSystem &realFileSystem()
{
    static PosixFileSystem instance;
    return instance;
}

std::atomic<FileSystem *> installed{nullptr};

} // namespace

FileSystem &FileSystem::shared()
{
    // Loaded once, so the null test and the returned reference concern the same pointer even if
    // setShared() runs in between.
    FileSystem *fileSystem = installed.load();
    return fileSystem ? *fileSystem : realFileSystem();
}

void FileSystem::setShared(FileSystem *fileSystem)
{
    // Ownership stays with the caller, who must keep the object alive while it is installed or
    // still in use.
    installed.store(fileSystem);
}
