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

QString xdgFolder(const char *variable, const char *fallbackUnderHome, const char *testName)
{
    {
        QMutexLocker locker(&rootLock);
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
    QStringList missing;
    QDir dir(QDir::cleanPath(path));
    while (!dir.exists()) {
        missing.prepend(dir.absolutePath());
        if (!dir.cdUp())
            break;
    }
    for (const QString &folder : std::as_const(missing)) {
        const QByteArray native = QFile::encodeName(folder);
        if (::mkdir(native.constData(), S_IRWXU) != 0 && !QFileInfo(folder).isDir())
            return false;
    }
    return QFileInfo(path).isDir();
}

QString preferencesFolder()
{
    return ensured(xdgFolder("XDG_CONFIG_HOME", ".config", "config") + QStringLiteral("/velor"));
}

QString localDataContainer()
{
    return ensured(xdgFolder("XDG_DATA_HOME", ".local/share", "data") + QStringLiteral("/Velor"));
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
