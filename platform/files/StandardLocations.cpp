/*
 * Builds the path of each storage folder from a base folder (the test root, an XDG variable or a
 * default under the home folder), then creates it before handing it out. The public getters go
 * through xdgFolder() to pick the base and ensured() to make the folder. The test root and the
 * container name are process-wide state guarded by rootLock, which is held just long enough to
 * read or change them.
 */
#include "platform/files/StandardLocations.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <sys/stat.h>

namespace StandardLocations {
namespace {

QMutex rootLock;
QString &testRoot()
{
    static QString root;
    return root;
}

QString &containerName()
{
    // The starting value equals what containerDirectoryName() gives for no identifier, so calls
    // made before setBundleIdentifier() use the default container.
    static QString name = QStringLiteral("Velor");
    return name;
}

QString xdgFolder(const char *variable, const char *fallbackUnderHome, const char *testName)
{
    {
        QMutexLocker locker(&rootLock);
        // With root /t, preferencesFolder() becomes /t/config/velor and the environment is not
        // consulted.
        if (!testRoot().isEmpty())
            return testRoot() + QLatin1Char('/') + QLatin1String(testName);
    }
    const QString value = qEnvironmentVariable(variable);
    // The XDG rules ignore relative paths.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackUnderHome);
}

QString ensured(const QString &path)
{
    // The result is dropped: callers get the path even when the folder could not be made.
    ensureFolder(path);
    return path;
}

} // namespace

bool ensureFolder(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    // Create missing parents one by one so that each new folder gets 0700.
    // (QDir::cdUp() refuses to step into a parent that does not exist either, so the walk goes
    // by path.)
    QStringList missing;
    QString current = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (!QFileInfo::exists(current)) {
        // Prepending puts parents first: for /a/b/c with only /a present, the list is /a/b, then
        // /a/b/c.
        missing.prepend(current);
        const QString parent = QFileInfo(current).path();
        // The root is its own parent, so the walk must stop there.
        if (parent == current)
            break;
        current = parent;
    }
    for (const QString &folder : std::as_const(missing)) {
        const QByteArray native = QFile::encodeName(folder);
        // A failed mkdir is accepted when the folder is there by now, as when another process made
        // it meanwhile.
        if (::mkdir(native.constData(), S_IRWXU) != 0 && !QFileInfo(folder).isDir())
            return false;
    }
    return QFileInfo(path).isDir();
}

QString preferencesFolder()
{
    return ensured(xdgFolder("XDG_CONFIG_HOME", ".config", "config") + QStringLiteral("/velor"));
}

QString containerDirectoryName(const std::optional<QString> &bundleIdentifier)
{
    const QString identifier = bundleIdentifier.value_or(QString()).trimmed();
    if (identifier.isEmpty() || identifier == QStringLiteral("ai.velor.mac"))
        return QStringLiteral("Velor");
    return QStringLiteral("Velor-") + identifier;
}

void setBundleIdentifier(const std::optional<QString> &bundleIdentifier)
{
    const QString name = containerDirectoryName(bundleIdentifier);
    QMutexLocker locker(&rootLock);
    containerName() = name;
}

QString localDataContainer()
{
    QString name;
    {
        // The name is copied and the lock released first, because xdgFolder() takes the same
        // non-recursive mutex and would deadlock.
        QMutexLocker locker(&rootLock);
        name = containerName();
    }
    return ensured(xdgFolder("XDG_DATA_HOME", ".local/share", "data") + QLatin1Char('/') + name);
}

QString groupContainer()
{
    return ensured(localDataContainer() + QStringLiteral("/group.ai.velor"));
}

QString stateFolder()
{
    return ensured(xdgFolder("XDG_STATE_HOME", ".local/state", "state") + QStringLiteral("/velor"));
}

QString cacheFolder()
{
    return ensured(xdgFolder("XDG_CACHE_HOME", ".cache", "cache") + QStringLiteral("/velor"));
}

void setRootForTesting(const QString &root)
{
    QMutexLocker locker(&rootLock);
    testRoot() = root;
}

} // namespace StandardLocations
