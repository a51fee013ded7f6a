/*
 * Chooses which object answers for the machine and shapes raw readings into display values.
 * shared() returns the installed object if there is one, else one built on first use; the static
 * functions hold no state, so a platform class passes them what it read.
 */
#include "platform/system/DeviceInfo.h"

#include "platform/system/linux/LinuxDeviceInfo.h"

#include <cmath>

namespace {
DeviceInfo *g_installed = nullptr;
} // namespace

DeviceInfo &DeviceInfo::shared()
{
    if (g_installed)
        return *g_installed;
    static auto *machine = new LinuxDeviceInfo(); // lives for the process (its bus connection too)
    return *machine;
}

// Ownership stays with the caller: `info` is never deleted here and must live until it is
// replaced.
void DeviceInfo::setShared(DeviceInfo *info) { g_installed = info; }

QString DeviceInfo::modelFrom(const std::optional<QByteArray> &dmiProductName, const std::optional<QByteArray> &deviceTreeModel)
{
    for (const auto &candidate : {dmiProductName, deviceTreeModel}) {
        if (!candidate)
            continue;
        QByteArray bytes = *candidate;
        if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0)
            bytes.truncate(nul);
        const QString text = QString::fromUtf8(bytes).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return QStringLiteral("Linux");
}

QString DeviceInfo::systemVersionFrom(const QString &distribution, const QString &kernelRelease)
{
    if (kernelRelease.isEmpty())
        return distribution;
    return distribution + QStringLiteral(" \u00B7 kernel ") + kernelRelease;
}

DeviceInfo::Screen DeviceInfo::screenFrom(double width, double height, double devicePixelRatio)
{
    // NaN, infinity, zero, negatives and values from 1e9 up become 0, so the cast to int cannot
    // overflow; a ratio of 1.75 gives 1.
    const auto truncated = [](double value) { return std::isfinite(value) && value > 0 && value < 1e9 ? int(std::trunc(value)) : 0; };
    return Screen{truncated(width), truncated(height), truncated(devicePixelRatio)};
}
