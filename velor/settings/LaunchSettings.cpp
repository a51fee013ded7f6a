/*
 * Registers with SettingsKeys a function that turns an appearance mode into an AppAppearance
 * override, and forwards both launch settings to SettingsKeys.
 */
#include "settings/LaunchSettings.h"

#include "app/AppAppearance.h"
#include "settings/SettingsKeys.h"

LaunchSettings::LaunchSettings()
{
    // The lambda captures nothing, so it stays valid after this object is destroyed.
    SettingsKeys::setAppearanceApplier([](SettingsKeys::AppearanceMode mode) {
        switch (mode) {
        case SettingsKeys::AppearanceMode::system:
            AppAppearance::shared().setOverride(std::nullopt);
            break;
        case SettingsKeys::AppearanceMode::light:
            AppAppearance::shared().setOverride(VelorAppearance::light);
            break;
        case SettingsKeys::AppearanceMode::dark:
            AppAppearance::shared().setOverride(VelorAppearance::dark);
            break;
        }
    });
}

bool LaunchSettings::showDockIcon(const Preferences &preferences) const
{
    return SettingsKeys::showDockIcon(preferences);
}

void LaunchSettings::applyAppearance(const Preferences &preferences)
{
    SettingsKeys::applyAppearance(preferences);
}
