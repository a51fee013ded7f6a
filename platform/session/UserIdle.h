#pragma once

#include <optional>

// Seconds since the user's last keyboard or pointer input on the desktop. None when the desktop
// cannot tell (no X display, a Wayland session without the X screen-saver extension).
namespace UserIdle {

[[nodiscard]] std::optional<double> seconds();

} // namespace UserIdle
