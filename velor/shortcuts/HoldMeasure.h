#pragma once

#include "shortcuts/MacShortcutModifiers.h"

#include <QString>

#include <optional>

// How long a modifier press lasted, for the one "HOLD-MEASURE" line written per measured gesture.
// Times are nanoseconds of the uptime clock.
struct MacHoldMeasure {
    std::optional<quint64> beganAt;
    // Raw value of the first hold binding the gesture matched.
    std::optional<QString> action;
    MacModifierSides sides;
    std::optional<quint64> otherKeyAt;

    void clear() { *this = MacHoldMeasure(); }
};
