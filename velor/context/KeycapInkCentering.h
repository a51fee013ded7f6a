#pragma once

#include <QFont>
#include <QString>

// How far a single bracket glyph on a keycap must move sideways so that its ink, not its advance
// box, sits in the middle: an opening bracket's ink leans to one side of its advance, a closing
// one's to the other. Used by the keyboard client that shares this code; nothing here draws keys.
namespace KeycapInkCentering {

// A shift smaller than this fraction of the font size is not applied.
inline constexpr double minimumShiftRatio = 0.1;
// The shift never exceeds this fraction of the font size either way.
inline constexpr double maximumShiftRatio = 0.45;

// True for one Unicode scalar of category open or close punctuation (brackets of every script).
[[nodiscard]] bool isCandidate(const QString &glyph);

// The shift to add to the glyph's horizontal position, from its advance and ink edges (all in the
// font's unit): the advance's centre minus the ink's centre, 0 when that is within
// minimumShiftRatio × fontSize, else limited to ± maximumShiftRatio × fontSize. 0 for a glyph that
// is not a candidate, a size or advance that is not positive, or an empty ink box.
[[nodiscard]] double offset(const QString &glyph, double advance, double inkMinX, double inkMaxX, double fontSize);

// The same shift measured on `font` (with font fallback for the glyph), each glyph, size and font
// measured once per process. Safe from any thread.
[[nodiscard]] double offset(const QString &glyph, const QFont &font);

void clearCache();
// Entries in the cache; for checking that measurements are kept and cleared.
[[nodiscard]] qsizetype cacheSize();

} // namespace KeycapInkCentering
