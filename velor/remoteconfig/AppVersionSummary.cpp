/*
 * Builds the one-line build and machine description; the overload without arguments reads the
 * bundle and the operating system, puts "?" for a missing version or build, and passes the four
 * texts to the other overload, which sets the layout.
 */
#include "remoteconfig/AppVersionSummary.h"

#include "core/BundleInfo.h"
#include "platform/system/OperatingSystem.h"

QString appVersionSummary()
{
    const QString unknown = QStringLiteral("?");
    return appVersionSummary(BundleInfo::shortVersion().value_or(unknown), BundleInfo::buildVersion().value_or(unknown),
                             OperatingSystem::machineName(), OperatingSystem::versionSummary());
}

QString appVersionSummary(const QString &version, const QString &build, const QString &machine, const QString &system)
{
    const QString separator = QStringLiteral(" \u00B7 ");
    return QStringLiteral("Velor ") + version + QStringLiteral(" (") + build + QLatin1Char(')') + separator + machine
        + separator + system;
}
