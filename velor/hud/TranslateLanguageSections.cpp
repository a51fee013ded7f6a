#include "hud/MacTranslateLanguageSections.h"

#include "delivery/TranslateRequestContext.h"

#include <QStringList>
#include <QVariantMap>

namespace {

QList<MacTranslationTargetLanguage> languages(const QStringList &codes)
{
    QList<MacTranslationTargetLanguage> out;
    for (const QString &code : codes) {
        if (const auto language = MacTranslationTargetLanguages::fromCode(code))
            out.append(*language);
    }
    return out;
}

QVariantList rows(const QList<MacTranslationTargetLanguage> &languages)
{
    QVariantList out;
    for (const MacTranslationTargetLanguage language : languages) {
        out.append(QVariantMap{{QStringLiteral("code"), MacTranslationTargetLanguages::code(language)},
                               {QStringLiteral("name"), MacTranslationTargetLanguages::displayName(language)}});
    }
    return out;
}

} // namespace

MacTranslateLanguageSections MacTranslateLanguageSections::make()
{
    QStringList codes;
    for (const MacTranslationTargetLanguage language : MacTranslationTargetLanguages::allCases())
        codes.append(MacTranslationTargetLanguages::code(language));
    const MacTranslateLanguageList::Ordered ordered = MacTranslateLanguageList::orderedCodes(codes);
    return {languages(ordered.pinned), languages(ordered.rest)};
}

QVariantList MacTranslateLanguageRows::pinned() const { return rows(MacTranslateLanguageSections::make().pinned); }
QVariantList MacTranslateLanguageRows::rest() const { return rows(MacTranslateLanguageSections::make().rest); }
