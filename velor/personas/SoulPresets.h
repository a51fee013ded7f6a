#pragma once

#include "personas/Soul.h"

#include <QList>
#include <QString>

// The persona built into the application: the fallback wherever an id is missing, empty or
// unknown, and the one in effect while no persona is chosen.
namespace SoulPresets {

inline const QString kDefaultSoulId = QStringLiteral("system.natural");

// "真实自然", its icon, tagline and 500-byte prompt.
[[nodiscard]] const Soul &natural();
[[nodiscard]] Soul defaultSoul();
// The fallback list of system personas: the built-in one alone.
[[nodiscard]] const QList<Soul> &all();

} // namespace SoulPresets
