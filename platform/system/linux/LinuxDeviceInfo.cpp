/*
 * Reads the raw facts from small kernel files, uname and Qt, and leaves choosing and formatting to
 * DeviceInfo's static functions. Nothing is cached here, so each call reads again.
 */
#include "platform/system/linux/LinuxDeviceInfo.h"

#include "platform/system/OperatingSystem.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>

#include <sys/utsname.h>

namespace {

// A small file of the kernel's (a few hundred bytes at most); none when it cannot be read.
std::optional<QByteArray> readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.read(4096);
}

} // namespace

QString LinuxDeviceInfo::model()
{
    return modelFrom(readSmallFile(m_paths.dmiProductName), readSmallFile(m_paths.deviceTreeModel));
}

QString LinuxDeviceInfo::systemVersion()
{
    struct utsname name {};
    // A failed uname leaves the release empty, and systemVersionFrom() then returns the
    // distribution line alone.
    const QString release = uname(&name) == 0 ? OperatingSystem::nameField(name.release, qsizetype(sizeof name.release)) : QString();
    return systemVersionFrom(OperatingSystem::versionSummary(), release);
}

std::optional<DeviceInfo::Screen> LinuxDeviceInfo::primaryScreen()
{
    // Checked first because screens exist only with a GUI application; a plain QCoreApplication,
    // or none, gives no screen.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return std::nullopt;
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    const QSizeF size = screen->size();
    return screenFrom(size.width(), size.height(), screen->devicePixelRatio());
}
