#pragma once

#include "shortcuts/ShortcutModifiers.h"

#include <QString>

#include <optional>

// How long a modifier press lasted, for the one "HOLD-MEASURE" line written per measured gesture.
// Times are nanoseconds of the uptime clock.
struct HoldMeasure {
    std::optional<quint64> beganAt;
    // Raw value of the first hold binding the gesture matched.
    std::optional<QString> action;
    ModifierSides sides;
    std::optional<quint64> otherKeyAt;

    void clear() { *this = HoldMeasure(); }
};
