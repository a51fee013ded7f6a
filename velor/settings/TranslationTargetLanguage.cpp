/*
 * Looks up codes and names of translation languages in one constant table. The numeric value of an
 * enum case is its row index, so no search is needed from case to text, while finding a case from
 * a code scans the rows.
 */
#include "settings/TranslationTargetLanguage.h"

#include "app/L10n.h"

namespace {

// Row order must match the enum: traditionalChinese is 3, and row 3 holds "zh-Hant". A new
// language needs a case, a row at the same position and a larger kCount; a row left out would
// leave null pointers at the end.
struct Entry {
    const char *code;
    const char *name; // UTF-8
};

// In declaration order.
constexpr std::array<Entry, TranslationTargetLanguages::kCount> kEntries = {{
    {"auto", "自动"},
    {"zh", "中文"},
    {"en", "英语"},
    {"zh-Hant", "繁体中文"},
    {"ja", "日语"},
    {"ko", "韩语"},
    {"fr", "法语"},
    {"es", "西班牙语"},
    {"pt", "葡萄牙语"},
    {"de", "德语"},
    {"it", "意大利语"},
    {"ru", "俄语"},
    {"ar", "阿拉伯语"},
    {"th", "泰语"},
    {"vi", "越南语"},
    {"id", "印度尼西亚语"},
    {"ms", "马来语"},
    {"nl", "荷兰语"},
    {"pl", "波兰语"},
    {"tr", "土耳其语"},
    {"uk", "乌克兰语"},
    {"cs", "捷克语"},
    {"da", "丹麦语"},
    {"fi", "芬兰语"},
    {"hr", "克罗地亚语"},
    {"hu", "匈牙利语"},
    {"nb", "挪威博克马尔语"},
    {"ro", "罗马尼亚语"},
    {"sv", "瑞典语"},
}};

} // namespace

namespace TranslationTargetLanguages {

const std::array<TranslationTargetLanguage, kCount> &allCases()
{
    // Built on the first call and kept, so the returned reference stays valid.
    static const std::array<TranslationTargetLanguage, kCount> cases = [] {
        std::array<TranslationTargetLanguage, kCount> result{};
        for (int i = 0; i < kCount; ++i)
            result[size_t(i)] = TranslationTargetLanguage(i);
        return result;
    }();
    return cases;
}

QString code(TranslationTargetLanguage language)
{
    return QString::fromLatin1(kEntries[size_t(language)].code);
}

std::optional<TranslationTargetLanguage> fromCode(const QString &code)
{
    for (int i = 0; i < kCount; ++i) {
        if (code == QLatin1String(kEntries[size_t(i)].code))
            return TranslationTargetLanguage(i);
    }
    return std::nullopt;
}

QString displayName(TranslationTargetLanguage language)
{
    return QString::fromUtf8(kEntries[size_t(language)].name);
}

QString localizedName(TranslationTargetLanguage language)
{
    return L10n::format(displayName(language));
}

} // namespace TranslationTargetLanguages
