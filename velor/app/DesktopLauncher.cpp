/*
 * Fills a launcher description from the application's resources: the entry's template text and the
 * icons, keyed by their path below the icons folder, with the scalable SVG added under a key of
 * the same form.
 */
#include "app/DesktopLauncher.h"

#include <QDirIterator>
#include <QFile>

namespace DesktopLauncher {

namespace {

const QString kIconsFolder = QStringLiteral(":/Velor/resources/icons");

// A file that can't be opened gives empty bytes and no error.
QByteArray resource(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

URLSchemeRegistration::Launcher launcher(const QString &scheme, const QString &executablePath)
{
    URLSchemeRegistration::Launcher result;
    result.desktopId = kDesktopId;
    result.scheme = scheme;
    result.executablePath = executablePath;
    result.entryTemplate = QString::fromUtf8(resource(QStringLiteral(":/Velor/resources/desktop/ai.velor.mac.desktop.in")));
    QDirIterator pictures(kIconsFolder, QDir::Files, QDirIterator::Subdirectories);
    while (pictures.hasNext()) {
        const QString path = pictures.next();
        // The + 1 drops the slash as well: "<icons folder>/hicolor/a.png" gets the key
        // "hicolor/a.png".
        result.icons.insert(path.mid(kIconsFolder.size() + 1), resource(path));
    }
    result.icons.insert(QStringLiteral("hicolor/scalable/apps/") + kDesktopId + QStringLiteral(".svg"),
                        resource(QStringLiteral(":/Velor/resources/images/velor.svg")));
    return result;
}

} // namespace DesktopLauncher
