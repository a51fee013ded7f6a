#pragma once

#include <QProcess>
#include <QString>

namespace TestHelpers {

// Writes a desktop setting as the desktop does, through the `gsettings` tool (its backend is the
// process's: set GSETTINGS_BACKEND=keyfile for a private one). True when the tool did it.
inline bool setGSetting(const QString &schema, const QString &key, const QString &value)
{
    QProcess gsettings;
    gsettings.start(QStringLiteral("gsettings"), {QStringLiteral("set"), schema, key, value});
    return gsettings.waitForFinished(30'000) && gsettings.exitStatus() == QProcess::NormalExit && gsettings.exitCode() == 0;
}

// GNOME's privacy switch "Location Services".
inline bool setGnomeLocation(bool enabled)
{
    return setGSetting(QStringLiteral("org.gnome.system.location"), QStringLiteral("enabled"),
                       enabled ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace TestHelpers
