#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Opens the desktop's own settings panel where the user grants location or calendar access.
// Where no such panel is known, nothing opens; the result is never reported.
class PrivacySettingsOpener {
public:
    enum class Pane { location, calendars };

    // A program started with an argument list (never through a shell).
    struct Command {
        QString program;
        QStringList arguments;
        friend bool operator==(const Command &, const Command &) = default;
    };

    virtual ~PrivacySettingsOpener() = default;
    virtual void open(Pane pane) = 0;
    // Whether open() has a panel to show for `pane` here.
    [[nodiscard]] virtual bool canOpen(Pane pane) const = 0;

    // The panel to start for `pane` on the desktop named by XDG_CURRENT_DESKTOP (`desktops`, a
    // colon-separated list) when `settingsProgram` is the path of GNOME Settings (empty: not
    // installed). GNOME Settings has a location panel and none for calendars.
    [[nodiscard]] static std::optional<Command> commandFor(Pane pane, const QString &desktops, const QString &settingsProgram);

    // The application's opener: the desktop's unless a test installed another.
    [[nodiscard]] static PrivacySettingsOpener &shared();
    // nullptr: back to the desktop's.
    static void setShared(PrivacySettingsOpener *opener);
};
