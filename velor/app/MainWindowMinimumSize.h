#pragma once

#include <QRect>
#include <QSize>

#include <optional>

// The smallest size of the main window: the primary screen's available area less 64 on each axis
// (at least 1), capped at 980 × 560; 1216 × 836 less nothing but the cap when there is no screen.
[[nodiscard]] QSize mainWindowMinimumSize();
// ... for a given available area (none: no screen).
[[nodiscard]] QSize mainWindowMinimumSize(std::optional<QRect> availableGeometry);
