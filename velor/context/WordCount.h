#pragma once

#include <QString>

// The length of a text in words, as the history statistics and export count it: every CJK
// ideograph or kana counts one, every run of other letters one, every run of ASCII digits one;
// combining marks change nothing, everything else ends a run. Read in Unicode normalisation
// form C.
[[nodiscard]] qsizetype wordCount(const QString &text);
