#pragma once

#include "platform/keyboard/GlobalKeyboard.h"

#include <functional>
#include <optional>

struct xcb_connection_t;

// The desktop's own key bindings (GNOME's, through GSettings), which global shortcuts must not take
// as hot keys. Other desktops keep theirs elsewhere and report none.
namespace SystemKeyBindings {

// Every accelerator of the GNOME key-binding schemas that are installed, as hot keys (key codes
// placed through the X server's current keymap). None when no schema is installed or there is no
// display.
[[nodiscard]] std::optional<QList<GlobalKeyboard::SystemHotKey>> read(xcb_connection_t *connection);

// One accelerator in GTK's form ("<Primary><Alt>t", "<Super>space", "Print"). `keyCodeOf` gives
// the virtual key code for a key name, none when the keyboard has no such key.
[[nodiscard]] std::optional<GlobalKeyboard::SystemHotKey> parseAccelerator(
    const QString &accelerator, const std::function<std::optional<qint64>(const QString &)> &keyCodeOf);

} // namespace SystemKeyBindings
