#pragma once

#include <QString>

// Rewrites of recognised text around Chinese, Japanese and full-width characters.
namespace TranscriptText {

// Hiragana, Katakana, CJK punctuation (not the ideographic space), ideographs and full-width
// forms. Hangul is not included, so Korean spacing is never touched.
[[nodiscard]] bool isCJKScalar(char32_t scalar);

// Drops every space that stands between a CJK character and the next non-space character (on
// either side); leading, trailing and repeated spaces stay.
[[nodiscard]] QString removingSpacesAroundCJK(const QString &text);

// Turns , ? ! ; : . next to a CJK character into full-width marks, dropping the spaces around it.
[[nodiscard]] QString fullWidthPunctuationNearCJK(const QString &text);

} // namespace TranscriptText
