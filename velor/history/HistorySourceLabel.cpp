/*
 * Labels an entry from another device by comparing device ids first, then matching the platform
 * name regardless of case.
 */
#include "history/HistorySourceLabel.h"

std::optional<QString> historySourceLabel(const std::optional<QString> &platform, const std::optional<QString> &deviceId,
                                          const QString &currentDeviceId)
{
    if (!deviceId || *deviceId == currentDeviceId)
        return std::nullopt;
    // An absent or unlisted platform still gets this label, because the device is already known to
    // differ.
    const QString other = QStringLiteral("来自其他设备");
    if (!platform)
        return other;
    const QString name = platform->toLower();
    if (name == QStringLiteral("ios"))
        return QStringLiteral("来自 iPhone");
    if (name == QStringLiteral("mac"))
        return QStringLiteral("来自 Mac");
    if (name == QStringLiteral("android"))
        return QStringLiteral("来自安卓");
    if (name == QStringLiteral("windows"))
        return QStringLiteral("来自 Windows");
    return other;
}
