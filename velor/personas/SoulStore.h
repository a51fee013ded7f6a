#pragma once

#include "personas/Soul.h"

#include <QString>

class Preferences;

namespace SoulPresets {
// The persona in effect when none is chosen.
inline const QString kDefaultSoulId = QStringLiteral("system.natural");
[[nodiscard]] Soul defaultSoul();
} // namespace SoulPresets

// The personas as stored: "velor.systemSouls" (the server's system personas) and
// "velor.customSouls" (the account's own), each a JSON text of a list of personas.
namespace SoulStore {

inline const QString kSystemSoulsKey = QStringLiteral("velor.systemSouls");
inline const QString kCustomSoulsKey = QStringLiteral("velor.customSouls");
inline const QString kActiveSoulIdKey = QStringLiteral("velor.activeSoulId");

// The stored list under `key`; empty when absent or unreadable (one bad entry spoils the list).
[[nodiscard]] QList<Soul> loadList(const Preferences &defaults, const QString &key);
// The first system persona with `id`, else the first custom one, else the default persona (also
// for an empty id). Without `defaults` the shared group domain is read. Never fails.
[[nodiscard]] Soul soul(const QString &id, const Preferences *defaults);

} // namespace SoulStore
