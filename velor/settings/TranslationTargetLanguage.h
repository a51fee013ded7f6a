#pragma once

#include <QString>

#include <array>
#include <optional>

// The languages a translation can target: "auto" and 28 language codes. Each has a
// simplified-Chinese name that interfaces show through the string tables and requests send
// unchanged beside the code.
enum class TranslationTargetLanguage {
    automatic,
    chinese,
    english,
    traditionalChinese,
    japanese,
    korean,
    french,
    spanish,
    portuguese,
    german,
    italian,
    russian,
    arabic,
    thai,
    vietnamese,
    indonesian,
    malay,
    dutch,
    polish,
    turkish,
    ukrainian,
    czech,
    danish,
    finnish,
    croatian,
    hungarian,
    norwegianBokmal,
    romanian,
    swedish,
};

namespace TranslationTargetLanguages {

inline constexpr int kCount = 29;

// Every case in declaration order.
[[nodiscard]] const std::array<TranslationTargetLanguage, kCount> &allCases();

// The code: "auto", "zh", "en", "zh-Hant" … (also its JSON form and its identity).
[[nodiscard]] QString code(TranslationTargetLanguage language);
// The case of exactly that code (case-sensitive); none for any other text.
[[nodiscard]] std::optional<TranslationTargetLanguage> fromCode(const QString &code);
// The simplified-Chinese name ("自动", "英语" …): the string-table key and what requests send.
[[nodiscard]] QString displayName(TranslationTargetLanguage language);
// displayName in the current interface language.
[[nodiscard]] QString localizedName(TranslationTargetLanguage language);

} // namespace TranslationTargetLanguages
