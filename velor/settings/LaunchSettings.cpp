#include "settings/MacLaunchSettings.h"

#include "app/AppAppearance.h"
#include "settings/MacSettings.h"

MacLaunchSettings::MacLaunchSettings()
{
    MacSettings::setAppearanceApplier([](MacSettings::AppearanceMode mode) {
        switch (mode) {
        case MacSettings::AppearanceMode::system:
            AppAppearance::shared().setOverride(std::nullopt);
            break;
        case MacSettings::AppearanceMode::light:
            AppAppearance::shared().setOverride(MacAppearance::light);
            break;
        case MacSettings::AppearanceMode::dark:
            AppAppearance::shared().setOverride(MacAppearance::dark);
            break;
        }
    });
}

bool MacLaunchSettings::showDockIcon(const Preferences &preferences) const
{
    return MacSettings::showDockIcon(preferences);
}

void MacLaunchSettings::applyAppearance(const Preferences &preferences)
{
    MacSettings::applyAppearance(preferences);
}
