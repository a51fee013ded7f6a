#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class PrivateXServer;

// The status menu of a program's icon in the tray (trayer) of a test's display, opened as a user
// opens it: a right click on the icon.
namespace TrayMenu {

// The icon of the program whose windows have the class name `classname`: its small window inside
// the tray (the tray sizes it when it embeds it, after the program has shown it), as an X window
// id; empty when none showed within `timeoutMs`. `meanwhile` runs between looks (a caller keeps a
// program's output read).
QString iconWindow(const PrivateXServer &x, const QString &classname, int timeoutMs, const std::function<void()> &meanwhile = {});

// The shown windows with the class name `classname` (X window ids; an open menu is one more each).
QStringList shownWindows(const PrivateXServer &x, const QString &classname);

// Right-clicks `icon`, the icon of the program whose windows have the class name `classname`, and
// waits until a new window of the program (the menu) shows and the menu holds the keyboard: keys
// typed once it returns true go to the menu. Until the menu has grabbed the keyboard, keys go to
// the window that had the focus, which may be any program's. `opening` counts a caller's
// openings: each clicks a spot of the icon of its own, since two presses near each other in quick
// succession make a double click, which opens no menu. False when the menu did not show and take
// the keyboard within `timeoutMs`.
bool open(const PrivateXServer &x, const QString &classname, const QString &icon, int opening, int timeoutMs,
          const std::function<void()> &meanwhile = {});

} // namespace TrayMenu
