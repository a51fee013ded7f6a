#pragma once

#include "settings/SettingsApplying.h"

// The launch's settings through SettingsKeys: the taskbar entry and the appearance. Creating it
// installs the appearance applier that hands the stored appearance to the application's look
// (AppAppearance): system follows the desktop, light and dark override it.
class LaunchSettings final : public SettingsApplying {
public:
    LaunchSettings();
    [[nodiscard]] bool showDockIcon(const Preferences &preferences) const override;
    void applyAppearance(const Preferences &preferences) override;
};
