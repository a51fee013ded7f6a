#pragma once

class Preferences;

// The launch-time settings the application shell applies (SettingsKeys).
class SettingsApplying {
public:
    virtual ~SettingsApplying() = default;
    // "velor.mac.showDockIcon": whether Velor shows as a regular application.
    [[nodiscard]] virtual bool showDockIcon(const Preferences &preferences) const = 0;
    // "velor.mac.appearance": system, light or dark.
    virtual void applyAppearance(const Preferences &preferences) = 0;
};
