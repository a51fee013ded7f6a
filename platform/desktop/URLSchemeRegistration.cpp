#include "platform/desktop/URLSchemeRegistration.h"

#include "platform/desktop/linux/XdgAutostart.h"
#include "platform/files/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace URLSchemeRegistration {

namespace {

bool isValidScheme(const QString &scheme)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*$"));
    return pattern.match(scheme).hasMatch();
}

} // namespace

QString userApplicationsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications");
}

QString desktopEntry(const QString &scheme, const QString &executablePath)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Velor\n"
                          "Exec=%1 %u\n"
                          "Icon=ai.velor.mac\n"
                          "Terminal=false\n"
                          "NoDisplay=true\n"
                          "MimeType=x-scheme-handler/%2;\n")
        .arg(XdgAutostart::execValue(executablePath), scheme);
}

bool registerScheme(const QString &scheme, const QString &desktopId, const QString &executablePath,
                    const QString &applicationsFolder)
{
    if (!isValidScheme(scheme) || desktopId.contains(QLatin1Char('/')) || desktopId.isEmpty())
        return false;
    if (!QDir().mkpath(applicationsFolder))
        return false;
    const QString path = applicationsFolder + QLatin1Char('/') + desktopId + QStringLiteral(".desktop");
    const QByteArray text = desktopEntry(scheme, executablePath).toUtf8();
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == text)
        return true;
    existing.close();
    if (!AtomicFile::write(path, text))
        return false;
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (!xdgMime.isEmpty()) {
        QProcess::startDetached(xdgMime, {QStringLiteral("default"), desktopId + QStringLiteral(".desktop"),
                                          QStringLiteral("x-scheme-handler/") + scheme});
    }
    return true;
}

} // namespace URLSchemeRegistration
