#pragma once

#include <QString>

#include <array>
#include <optional>

// The languages Velor's interface is shown in, in the order users see them listed. The default
// (and the language of every text key in the code) is simplified Chinese.
enum class AppLanguage {
    simplifiedChinese,
    traditionalChinese,
    english,
    japanese,
    korean,
    vietnamese,
};

namespace AppLanguages {

// Every case, in declaration order.
inline constexpr std::array<AppLanguage, 6> all = {
    AppLanguage::simplifiedChinese, AppLanguage::traditionalChinese, AppLanguage::english,
    AppLanguage::japanese,          AppLanguage::korean,             AppLanguage::vietnamese,
};

// The language code: "zh-Hans", "zh-Hant", "en", "ja", "ko", "vi". It is also the locale id of
// date and number formatting and the name of the language's string table.
[[nodiscard]] QString code(AppLanguage language);

// The language of exactly one of the six codes (case matters); none for any other text.
[[nodiscard]] std::optional<AppLanguage> fromCode(const QString &code);

// The language's own name, shown as is whatever the interface language: "简体中文", "繁體中文",
// "English", "日本語", "한국어", "Tiếng Việt".
[[nodiscard]] QString nativeName(AppLanguage language);

} // namespace AppLanguages
