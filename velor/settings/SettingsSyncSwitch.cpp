/*
 * Stores the sync switch with a counter that exposes each change of it.
 */
#include "settings/SettingsSyncSwitch.h"

#include "platform/preferences/Preferences.h"

std::optional<qint64> settingsSyncRevision(const Preferences *defaults)
{
    if (!defaults)
        return 0;
    // An absent value compares unequal to false, so it counts as on.
    if (defaults->boolValue(SettingsSyncSwitch::kEnabledKey) == false)
        return std::nullopt;
    return defaults->intValue(SettingsSyncSwitch::kRevisionKey).value_or(0);
}

bool isSettingsSyncEnabled(const Preferences *defaults)
{
    if (!defaults)
        return true;
    return defaults->boolValue(SettingsSyncSwitch::kEnabledKey).value_or(true);
}

void setSettingsSyncEnabled(bool enabled, Preferences *defaults)
{
    if (!defaults || isSettingsSyncEnabled(defaults) == enabled)
        return;
    const qint64 revision = defaults->intValue(SettingsSyncSwitch::kRevisionKey).value_or(0);
    // Stored before the switch: turning sync on the other way round would briefly show "on" with
    // the old number.
    defaults->setValue(SettingsSyncSwitch::kRevisionKey, revision + 1);
    defaults->setValue(SettingsSyncSwitch::kEnabledKey, enabled);
}
