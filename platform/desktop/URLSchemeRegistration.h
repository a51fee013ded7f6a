#pragma once

#include <QString>

// Makes the desktop open `scheme:` links with this program: a desktop entry
// "<desktopId>.desktop" in the user's applications folder that handles x-scheme-handler/<scheme>
// (rewritten only when it changed), made the default handler through xdg-mime when that tool is
// there. The scheme must be a valid URL scheme; anything else is refused.
namespace URLSchemeRegistration {

// Returns false when the scheme was refused or the entry could not be written.
bool registerScheme(const QString &scheme, const QString &desktopId, const QString &executablePath,
                    const QString &applicationsFolder);

// $XDG_DATA_HOME/applications (~/.local/share/applications).
[[nodiscard]] QString userApplicationsFolder();

// The text of the desktop entry.
[[nodiscard]] QString desktopEntry(const QString &scheme, const QString &executablePath);

} // namespace URLSchemeRegistration
