#include "platform/system/ComputerName.h"

#include "platform/system/OperatingSystem.h"

#include <QFile>
#include <QSysInfo>

namespace ComputerName {

std::optional<QString> prettyHostName(const QString &machineInfoPath)
{
    QFile file(machineInfoPath);
    // machine-info is a few lines; anything large is not one.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024)
        return std::nullopt;
    // The same shell-style assignments as os-release; the last one counts.
    const auto values = OperatingSystem::parseOSRelease(file.readAll());
    const auto it = values.find(QStringLiteral("PRETTY_HOSTNAME"));
    if (it == values.end())
        return std::nullopt;
    const QString value = it->second.trimmed();
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

std::optional<QString> current()
{
    if (auto pretty = prettyHostName(QStringLiteral("/etc/machine-info")))
        return pretty;
    const QString host = QSysInfo::machineHostName().trimmed();
    if (host.isEmpty())
        return std::nullopt;
    return host;
}

} // namespace ComputerName
