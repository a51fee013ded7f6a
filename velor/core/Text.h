#pragma once

#include <vector>

#include <QString>

// Counting and cutting text the way users see it. Texts are measured in three units: grapheme
// clusters (what a user calls a character: "👍🏽", "é" written as e + accent, a flag), Unicode
// scalars, and UTF-16 code units (QString::size()). Cuts never split a cluster (grapheme cuts,
// UTF-16 cuts) or a surrogate pair (scalar cuts).
namespace Text {

[[nodiscard]] qsizetype graphemeCount(const QString &text);
// The UTF-16 offsets where the characters (grapheme clusters) of `text` start, then size():
// {0} for an empty text.
[[nodiscard]] std::vector<qsizetype> graphemeBoundaries(const QString &text);
[[nodiscard]] qsizetype scalarCount(const QString &text);
[[nodiscard]] inline qsizetype utf16Count(const QString &text) { return text.size(); }

// The first / last `count` grapheme clusters.
[[nodiscard]] QString prefixGraphemes(const QString &text, qsizetype count);
[[nodiscard]] QString suffixGraphemes(const QString &text, qsizetype count);
// The first / last `count` Unicode scalars.
[[nodiscard]] QString prefixScalars(const QString &text, qsizetype count);
[[nodiscard]] QString suffixScalars(const QString &text, qsizetype count);
// The longest prefix / suffix of whole grapheme clusters that fits in `maxUnits` UTF-16 units.
[[nodiscard]] QString prefixUtf16(const QString &text, qsizetype maxUnits);
[[nodiscard]] QString suffixUtf16(const QString &text, qsizetype maxUnits);

// The character sets trimming uses, as the platform defines them:
//  whitespaces             - General Category Zs and U+0009 (tab)
//  newlines                - U+000A..U+000D, U+0085, U+2028, U+2029
//  whitespacesAndNewlines  - both
enum class TrimSet { whitespaces, newlines, whitespacesAndNewlines };

[[nodiscard]] bool isInSet(char32_t scalar, TrimSet set);
// Removes scalars of `set` from both ends.
[[nodiscard]] QString trimmed(const QString &text, TrimSet set = TrimSet::whitespacesAndNewlines);
// True when nothing is left after trimming whitespaces and newlines.
[[nodiscard]] bool isBlank(const QString &text);

} // namespace Text
