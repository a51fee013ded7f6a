#pragma once

#include "settings/MacSettingsApplying.h"

// The launch's settings through MacSettings: the taskbar entry and the appearance. Creating it
// installs the appearance applier that hands the stored appearance to the application's look
// (AppAppearance): system follows the desktop, light and dark override it.
class MacLaunchSettings final : public MacSettingsApplying {
public:
    MacLaunchSettings();
    [[nodiscard]] bool showDockIcon(const Preferences &preferences) const override;
    void applyAppearance(const Preferences &preferences) override;
};
