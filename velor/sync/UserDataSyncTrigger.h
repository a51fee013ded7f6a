#pragma once

#include <QList>
#include <QString>

#include <set>

// Why a user-data sync pass runs, in declaration order (the order of the log lines).
enum class UserDataSyncTrigger { foreground, login, dataRevs, localChange, consent, onUse };

namespace UserDataSyncTriggers {
[[nodiscard]] const QList<UserDataSyncTrigger> &allCases();
[[nodiscard]] QString rawValue(UserDataSyncTrigger trigger);
// The raw values in declaration order joined with "+" ("foreground+localChange").
[[nodiscard]] QString joined(const std::set<UserDataSyncTrigger> &triggers);
} // namespace UserDataSyncTriggers
