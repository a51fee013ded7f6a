#pragma once

#include "settings/MacSettingsApplying.h"

// Stands in for MacSettings until the settings model is built: Velor lives in the tray with its
// main window in the task switcher, and the look follows the desktop.
class StandInSettings final : public MacSettingsApplying {
public:
    [[nodiscard]] bool showDockIcon(const Preferences &) const override { return true; }
    void applyAppearance(const Preferences &) override {}
};
