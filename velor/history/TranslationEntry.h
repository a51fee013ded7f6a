#pragma once

#include <QString>

#include <optional>

// Whether a history entry is a spoken translation: its verb, or else its task label, trimmed of
// white space and newlines, is "翻译".
[[nodiscard]] bool isTranslationEntry(const std::optional<QString> &sourceVerb, const std::optional<QString> &taskLabel);
