#pragma once

#include <QFont>
#include <QString>

// The fonts answers are drawn in: the application's interface font ("the system font") and the
// system's monospaced font. Sizes are device-independent pixels, as everywhere in the design
// system.
namespace AnswerFonts {

[[nodiscard]] QString systemFamily();
[[nodiscard]] QString monospacedFamily();

// Whether the family has an italic (or oblique) face; without one, italic text stays upright
// instead of being slanted artificially.
[[nodiscard]] bool hasItalicFace(const QString &family);

// The family at a size and weight; `italic` only where the family has an italic face.
[[nodiscard]] QFont font(const QString &family, double size, QFont::Weight weight, bool italic = false);

} // namespace AnswerFonts
