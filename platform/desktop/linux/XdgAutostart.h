#pragma once

#include "platform/desktop/LaunchAtLogin.h"

#include <QString>

// The login item as freedesktop's autostart convention has it: a desktop entry
// "<desktopId>.desktop" in the user's autostart folder ($XDG_CONFIG_HOME/autostart, by default
// ~/.config/autostart) that starts the executable. An entry the user switched off in the
// desktop's startup settings (Hidden=true, or X-GNOME-Autostart-enabled=false) counts as not
// registered; registering writes it afresh.
class XdgAutostart final : public LaunchAtLogin {
public:
    XdgAutostart(QString desktopId, QString applicationName, QString executablePath,
                 QString autostartFolder = userAutostartFolder());

    [[nodiscard]] Status status() const override;
    void registerItem() override;
    void unregisterItem() override;

    [[nodiscard]] QString entryPath() const;
    // The entry's text.
    [[nodiscard]] QString desktopEntry() const;

    // $XDG_CONFIG_HOME/autostart, or ~/.config/autostart when the variable is unset or relative.
    [[nodiscard]] static QString userAutostartFolder();
    // The Exec value for a program path: quoted when it holds a space or another reserved
    // character, with the escapes both the Exec rules and the string rules ask for.
    [[nodiscard]] static QString execValue(const QString &executablePath);

private:
    QString m_desktopId;
    QString m_applicationName;
    QString m_executablePath;
    QString m_folder;
};
