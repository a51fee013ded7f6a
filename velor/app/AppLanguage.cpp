/*
 * Maps each interface language to its code and its own name, and a code back to its language.
 * code() is the single table: fromCode() searches by calling it, so the two directions cannot
 * disagree.
 */
#include "app/AppLanguage.h"

namespace AppLanguages {

QString code(AppLanguage language)
{
    switch (language) {
    case AppLanguage::simplifiedChinese: return QStringLiteral("zh-Hans");
    case AppLanguage::traditionalChinese: return QStringLiteral("zh-Hant");
    case AppLanguage::english: return QStringLiteral("en");
    case AppLanguage::japanese: return QStringLiteral("ja");
    case AppLanguage::korean: return QStringLiteral("ko");
    case AppLanguage::vietnamese: return QStringLiteral("vi");
    }
    return QStringLiteral("zh-Hans");
}

std::optional<AppLanguage> fromCode(const QString &code)
{
    // A new language needs an entry in `all` as well as a case in code(), or its code will not be
    // found here. The comparison is exact, so "zh-hans" gives none.
    for (AppLanguage language : all) {
        if (AppLanguages::code(language) == code)
            return language;
    }
    return std::nullopt;
}

QString nativeName(AppLanguage language)
{
    // Each name is written in its own language and never translated.
    switch (language) {
    case AppLanguage::simplifiedChinese: return QStringLiteral("简体中文"); // l10n-ignore
    case AppLanguage::traditionalChinese: return QStringLiteral("繁體中文"); // l10n-ignore
    case AppLanguage::english: return QStringLiteral("English");
    case AppLanguage::japanese: return QStringLiteral("日本語"); // l10n-ignore
    case AppLanguage::korean: return QStringLiteral("한국어");
    case AppLanguage::vietnamese: return QStringLiteral("Tiếng Việt");
    }
    // A value without a case above is shown by its code instead of an empty name.
    return code(language);
}

} // namespace AppLanguages
