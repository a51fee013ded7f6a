#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// Puts this program in the desktop's launcher and makes the desktop open `scheme:` links with it:
// a desktop entry "<desktopId>.desktop" in the applications folder of a data folder (the user's:
// ~/.local/share) that handles x-scheme-handler/<scheme>, and the icon it names under that data
// folder's icons; each file is rewritten only when it changed. The entry is made the default
// handler through xdg-mime when that tool is there. The scheme must be a valid URL scheme;
// anything else is refused.
namespace URLSchemeRegistration {

struct Launcher {
    QString desktopId;
    QString scheme;
    QString executablePath;
    // The entry's text with "@EXEC@" and "@SCHEME@" to fill in.
    QString entryTemplate;
    // Path under <data folder>/icons ("hicolor/48x48/apps/<desktopId>.png") → the file's bytes.
    QMap<QString, QByteArray> icons;
};

// Returns false when the launcher was refused or a file could not be written.
bool registerScheme(const Launcher &launcher, const QString &dataFolder);

// $XDG_DATA_HOME (~/.local/share).
[[nodiscard]] QString userDataFolder();

// The text of the desktop entry; empty for a launcher that is refused.
[[nodiscard]] QString desktopEntry(const Launcher &launcher);

} // namespace URLSchemeRegistration
