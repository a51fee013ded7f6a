/*
 * Writes a launcher's icons and desktop entry into a data folder, then asks xdg-mime to make that
 * entry the scheme's default handler. registerScheme() checks the whole launcher before it touches
 * the disk, and takes the entry's text from desktopEntry(), which applies the same check. Whether
 * the entry's bytes changed decides if xdg-mime runs at all.
 */
#include "platform/desktop/URLSchemeRegistration.h"

#include "platform/desktop/linux/XdgAutostart.h"
#include "platform/files/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

namespace URLSchemeRegistration {

namespace {

bool isValidScheme(const QString &scheme)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*$"));
    return pattern.match(scheme).hasMatch();
}

bool isAcceptable(const Launcher &launcher)
{
    // The id becomes a file name, so a slash would put the entry in another folder. A template
    // without "@EXEC@" would have no place for the program's path.
    return isValidScheme(launcher.scheme) && !launcher.desktopId.isEmpty() && !launcher.desktopId.contains(QLatin1Char('/'))
           && launcher.entryTemplate.contains(QLatin1String("@EXEC@"));
}

// A relative path of plain names: it stays inside the folder it is put under.
bool isContainedPath(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return false;
    // Empty parts are kept by the split, so "a//b" and "a/" are refused along with "a/../b", while
    // "hicolor/48x48/apps/a.png" passes.
    const QStringList parts = path.split(QLatin1Char('/'));
    return std::none_of(parts.begin(), parts.end(),
                        [](const QString &part) { return part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."); });
}

enum class Written { unchanged, written, failed };

// Each file only when its bytes changed, so a start that finds everything in place writes nothing.
Written writeIfChanged(const QString &path, const QByteArray &bytes)
{
    QFile existing(path);
    // A missing or unreadable file counts as changed and goes on to the write.
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
        return Written::unchanged;
    existing.close();
    // Folders the desktop reads are made with the usual permissions, not the private ones.
    if (!QDir().mkpath(QFileInfo(path).path()))
        return Written::failed;
    return AtomicFile::write(path, bytes, AtomicFile::Mode::Shared) ? Written::written : Written::failed;
}

} // namespace

QString userDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString desktopEntry(const Launcher &launcher)
{
    if (!isAcceptable(launcher))
        return {};
    QString text = launcher.entryTemplate;
    // The path goes in last, so a path that happens to contain "@SCHEME@" is left as it is.
    text.replace(QLatin1String("@SCHEME@"), launcher.scheme);
    text.replace(QLatin1String("@EXEC@"), XdgAutostart::execValue(launcher.executablePath));
    return text;
}

bool registerScheme(const Launcher &launcher, const QString &dataFolder)
{
    if (!isAcceptable(launcher))
        return false;
    // All icon paths are checked before the first write, so one bad path leaves nothing half
    // installed.
    for (auto it = launcher.icons.cbegin(); it != launcher.icons.cend(); ++it) {
        if (!isContainedPath(it.key()))
            return false;
    }
    // One failed icon does not stop the others or the entry: the write stands left of "&& ok" so
    // that it still runs, and the failure shows only in the result.
    bool ok = true;
    for (auto it = launcher.icons.cbegin(); it != launcher.icons.cend(); ++it)
        ok = writeIfChanged(dataFolder + QStringLiteral("/icons/") + it.key(), it.value()) != Written::failed && ok;
    const QString fileName = launcher.desktopId + QStringLiteral(".desktop");
    const Written entry = writeIfChanged(dataFolder + QStringLiteral("/applications/") + fileName, desktopEntry(launcher).toUtf8());
    if (entry == Written::failed)
        return false;
    // An unchanged entry skips this, so a default handler the user chose later is not overridden
    // at every start. The outcome of xdg-mime does not affect the result.
    if (entry == Written::written) {
        const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
        if (!xdgMime.isEmpty())
            QProcess::startDetached(xdgMime, {QStringLiteral("default"), fileName, QStringLiteral("x-scheme-handler/") + launcher.scheme});
    }
    return ok;
}

} // namespace URLSchemeRegistration
