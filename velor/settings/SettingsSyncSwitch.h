#pragma once

#include <QString>

#include <optional>

class Preferences;

// The user's settings-sync switch and its revision, in the standard preferences domain. The
// revision grows with every change of the switch and is the engine's permission number: a run
// that sees it change (or vanish) stops, so turning sync off, or off and on again, during a run
// is always noticed.
namespace SettingsSyncSwitch {
inline const QString kEnabledKey = QStringLiteral("velor.settings.sync.enabled");
inline const QString kRevisionKey = QStringLiteral("velor.settings.sync.revision");
} // namespace SettingsSyncSwitch

// None when the switch holds the Boolean false; otherwise the revision (0 when absent). Without a
// domain: 0.
[[nodiscard]] std::optional<qint64> settingsSyncRevision(const Preferences *defaults);
// The switch: absent or not a Boolean counts as on; on without a domain.
[[nodiscard]] bool isSettingsSyncEnabled(const Preferences *defaults);
// Nothing when the switch already has that state; otherwise the revision goes up by one first,
// then the switch is stored. Without a domain: nothing.
void setSettingsSyncEnabled(bool enabled, Preferences *defaults);
