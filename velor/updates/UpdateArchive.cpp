#include "updates/UpdateArchive.h"

#include "core/StagingFolder.h"
#include "platform/updates/UpdateInstallation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace UpdateArchive {
namespace {

// A link target that, resolved from the link's folder, stays inside the unpacked tree.
bool staysInside(const QString &entryName, const QString &target)
{
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')) || target.contains(QChar(0)))
        return false;
    const QString folder = QFileInfo(entryName).path();
    const QString resolved = QDir::cleanPath((folder == QLatin1String(".") ? QString() : folder + QLatin1Char('/')) + target);
    return resolved != QLatin1String("..") && !resolved.startsWith(QLatin1String("../")) && !QDir::isAbsolutePath(resolved);
}

// Whether a folder on the way to `name` (relative to `root`) is a link: an entry made there would
// be made wherever that link points.
bool runsThroughALink(const QString &root, const QString &name)
{
    const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path = root;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        path += QLatin1Char('/') + parts.at(i);
        struct stat status {};
        if (::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode))
            return true;
    }
    return false;
}

// Whether `name` (relative to `root`), followed through every link on the way as the system would
// follow it, stays inside `root` at each step. Links are read from the tree as unpacked.
bool landsInside(const QString &root, const QString &name)
{
    constexpr int kMaxLinks = 40; // as the system's own limit: past it, a loop
    QStringList pending = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList resolved; // folders below the root, none of them a link
    int links = 0;
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (resolved.isEmpty())
                return false;
            resolved.removeLast();
            continue;
        }
        const QByteArray path = QFile::encodeName(root + QLatin1Char('/') + (resolved + QStringList{part}).join(QLatin1Char('/')));
        struct stat status {};
        if (::lstat(path.constData(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            resolved.append(part);
            continue;
        }
        if (++links > kMaxLinks)
            return false;
        QByteArray target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.constData(), target.data(), size_t(target.size()));
        if (length <= 0 || length >= target.size() || target.front() == '/')
            return false;
        target.truncate(length);
        pending = QFile::decodeName(target).split(QLatin1Char('/'), Qt::SkipEmptyParts) + pending;
    }
    return true;
}

} // namespace

void unpack(const QString &archivePath, const QString &destination, const QString &requiredFile,
            const std::function<void(double)> &progress, BoundedZip::Limits limits)
{
    QString error;
    const std::unique_ptr<BoundedZip> archive = BoundedZip::open(archivePath, limits, &error);
    if (!archive)
        throw Error(error.toStdString());
    StagingFolder staging(destination, UpdateInstallation::kStagingPrefix);
    if (!staging.isValid())
        throw Error(std::string("cannot create the staging folder: ") + std::strerror(errno));
    const QString root = staging.path() + QLatin1Char('/');
    const QStringList &names = archive->entryNames();
    // Links are made last, so no file is ever written through one.
    QList<QPair<QString, QByteArray>> links;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString name = QDir::cleanPath(QString(names.at(i)).replace(QLatin1Char('\\'), QLatin1Char('/')));
        if (name.isEmpty() || name == QLatin1String(".") || name.startsWith(QLatin1Char('/')))
            throw Error("the archive holds an entry without a usable name");
        if (archive->isSymbolicLink(i)) {
            const auto target = archive->read(i, &error);
            if (!target)
                throw Error(error.toStdString());
            if (!staysInside(name, QString::fromUtf8(*target)))
                throw Error("the archive holds a link that leads out of it: " + name.toStdString());
            links.append({name, *target});
        } else if (names.at(i).endsWith(QLatin1Char('/'))) {
            if (!QDir().mkpath(root + name))
                throw Error("cannot create the folder " + name.toStdString());
        } else if (archive->isRegularFile(i)) {
            const QString path = root + name;
            if (!QDir().mkpath(QFileInfo(path).path()))
                throw Error("cannot create the folder for " + name.toStdString());
            if (!archive->extract(i, path, &error))
                throw Error(error.toStdString());
            // The owner's bits as recorded (executables stay executable); never set-id bits.
            const uint permissions = (archive->unixPermissions(i).value_or(0600u) & 0700u) | 0600u;
            if (::chmod(QFile::encodeName(path).constData(), mode_t(permissions)) != 0)
                throw Error("cannot set the permissions of " + name.toStdString());
        } else {
            throw Error("the archive holds an entry that is neither a file, a folder nor a link: " + name.toStdString());
        }
        if (progress)
            progress(double(i + 1) / double(names.size()));
    }
    for (const auto &[name, target] : std::as_const(links)) {
        const QString path = root + name;
        if (runsThroughALink(staging.path(), name))
            throw Error("the archive holds a link made through another link: " + name.toStdString());
        if (!QDir().mkpath(QFileInfo(path).path())
            || ::symlink(target.constData(), QFile::encodeName(path).constData()) != 0)
            throw Error("cannot create the link " + name.toStdString());
    }
    // Each link checked where it really leads, through the links made before and after it.
    for (const auto &[name, target] : std::as_const(links)) {
        if (!landsInside(staging.path(), name))
            throw Error("the archive holds a link that leads out of it: " + name.toStdString());
    }
    const QFileInfo required(root + requiredFile);
    if (!required.isFile() || required.isSymLink() || !required.isExecutable())
        throw Error("the archive holds no executable " + requiredFile.toStdString());
    if (QFileInfo::exists(destination) && !QDir(destination).removeRecursively())
        throw Error("cannot replace the earlier folder " + destination.toStdString());
    if (!staging.publish())
        throw Error(std::string("cannot publish the unpacked version: ") + std::strerror(errno));
}

} // namespace UpdateArchive
