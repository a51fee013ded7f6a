/*
 * Lays out installed builds under one root, tells which build an executable runs from, and moves
 * the links that choose the build to start. The root is the only state kept, so links and folders
 * are read from disk at each call. switchCurrent() needs the build's folder in place already;
 * pruneVersions() then goes by the links it left and deletes the folders neither names. The static
 * process helpers stand apart from the root: one starts a program, the other waits for a process
 * to end.
 */
#include "platform/updates/UpdateInstallation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

UpdateInstallation::UpdateInstallation(QString root) : m_root(std::move(root)) {}

QString UpdateInstallation::defaultRoot()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // The XDG rules ignore relative paths.
    if (data.isEmpty() || QDir::isRelativePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/velor");
}

QString UpdateInstallation::versionsFolder() const { return m_root + QStringLiteral("/versions"); }
QString UpdateInstallation::versionFolder(const QString &build) const { return versionsFolder() + QLatin1Char('/') + build; }
QString UpdateInstallation::currentLink() const { return m_root + QStringLiteral("/current"); }

QString UpdateInstallation::runningVersion(const QString &executablePath) const
{
    const QString versions = QFileInfo(versionsFolder()).canonicalFilePath();
    const QString executable = QFileInfo(executablePath).canonicalFilePath();
    // Canonical paths resolve links, so a start through `current` is seen in its real build
    // folder; a path that does not exist comes back empty. The added slash keeps a sibling such as
    // versions-old from matching.
    if (versions.isEmpty() || executable.isEmpty() || !executable.startsWith(versions + QLatin1Char('/')))
        return {};
    const QString inside = executable.mid(versions.size() + 1);
    const QString version = inside.section(QLatin1Char('/'), 0, 0);
    // For 42/bin/velor the version is 42 and the rest must be exactly bin/velor, so other programs
    // in the folder do not count. Names with a leading dot, such as staging folders, are no
    // builds.
    if (version.isEmpty() || version.startsWith(QLatin1Char('.')) || inside != version + QLatin1Char('/') + kExecutable)
        return {};
    return version;
}

QString UpdateInstallation::launcherPath(const QString &executablePath) const
{
    if (!isPerUserInstallation(executablePath))
        return executablePath;
    // The path goes through the link, so it stays the same when `current` moves to another build.
    return currentLink() + QLatin1Char('/') + kExecutable;
}

QString UpdateInstallation::linkTarget(const QString &link) const
{
    const QFileInfo info(link);
    if (!info.isSymLink())
        return {};
    // Only the last part is wanted: versions/42 gives 42. The target need not exist.
    return QFileInfo(info.symLinkTarget()).fileName();
}

bool UpdateInstallation::replaceLink(const QString &link, const QString &target, QString *error) const
{
    // The new link is made in the root, beside the ones it replaces, so the rename stays within
    // one folder and swaps the name in a single step.
    const QString temporary = m_root + QStringLiteral("/.link-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray linkName = QFile::encodeName(link);
    const QByteArray temporaryName = QFile::encodeName(temporary);
    if (::symlink(QFile::encodeName(target).constData(), temporaryName.constData()) != 0
        || std::rename(temporaryName.constData(), linkName.constData()) != 0) {
        if (error)
            *error = QStringLiteral("cannot point %1 at %2: %3").arg(link, target, QString::fromLocal8Bit(std::strerror(errno)));
        ::unlink(temporaryName.constData());
        return false;
    }
    return true;
}

bool UpdateInstallation::switchCurrent(const QString &build, const QString &runningBuild, QString *error) const
{
    if (!QFileInfo(versionFolder(build) + QLatin1Char('/') + kExecutable).isExecutable()) {
        if (error)
            *error = QStringLiteral("version %1 is not installed").arg(build);
        return false;
    }
    // Relative targets keep the installation movable with its folder.
    if (!runningBuild.isEmpty() && runningBuild != build
        && !replaceLink(m_root + QStringLiteral("/previous"), QStringLiteral("versions/") + runningBuild, error))
        return false;
    // `previous` has moved by now, so the running build stays protected from pruneVersions(). If
    // this step fails, `current` still names the build it named before.
    return replaceLink(currentLink(), QStringLiteral("versions/") + build, error);
}

QStringList UpdateInstallation::pruneVersions() const
{
    const QString current = linkTarget(currentLink());
    const QString previous = linkTarget(m_root + QStringLiteral("/previous"));
    QStringList removed;
    if (current.isEmpty())
        return removed; // not an installation that updates manage
    const QDir versions(versionsFolder());
    // Hidden is needed to list the .staging- folders, whose names start with a dot.
    for (const QString &name : versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks)) {
        if (name == current || name == previous)
            continue;
        if (QDir(versions.filePath(name)).removeRecursively())
            removed << name;
    }
    return removed;
}

std::optional<qint64> UpdateInstallation::startDetached(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        return std::nullopt;
    return pid;
}

bool UpdateInstallation::waitForProcessEnd(qint64 pid, std::chrono::milliseconds bound)
{
    if (pid <= 0)
        return true;
    // A pidfd becomes readable when the process ends: no polling loop, no sleeps.
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    // ESRCH means there is no such process, which counts as ended. After any other error the end
    // is unknown, hence false.
    if (fd < 0)
        return errno == ESRCH;
    pollfd entry{fd, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, int(bound.count()));
    } while (ready < 0 && errno == EINTR);
    ::close(fd);
    // Zero means the time ran out and a negative value that poll failed; neither shows that the
    // process ended.
    return ready > 0;
}
