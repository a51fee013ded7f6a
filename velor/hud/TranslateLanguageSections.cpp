/*
 * Splits the translation targets into a pinned and a remaining section and turns them into rows
 * for QML. make() passes the languages' codes to the shared ordering, then maps the two resulting
 * code lists back to languages.
 */
#include "hud/TranslateLanguageSections.h"

#include "delivery/TranslateRequestContext.h"

#include <QStringList>
#include <QVariantMap>

namespace {

QList<TranslationTargetLanguage> languages(const QStringList &codes)
{
    QList<TranslationTargetLanguage> out;
    for (const QString &code : codes) {
        // A code that matches no language is left out, so the result can be shorter than the
        // input.
        if (const auto language = TranslationTargetLanguages::fromCode(code))
            out.append(*language);
    }
    return out;
}

QVariantList rows(const QList<TranslationTargetLanguage> &languages)
{
    QVariantList out;
    for (const TranslationTargetLanguage language : languages) {
        out.append(QVariantMap{{QStringLiteral("code"), TranslationTargetLanguages::code(language)},
                               {QStringLiteral("name"), TranslationTargetLanguages::displayName(language)}});
    }
    return out;
}

} // namespace

TranslateLanguageSections TranslateLanguageSections::make()
{
    QStringList codes;
    for (const TranslationTargetLanguage language : TranslationTargetLanguages::allCases())
        codes.append(TranslationTargetLanguages::code(language));
    const TranslateLanguageList::Ordered ordered = TranslateLanguageList::orderedCodes(codes);
    return {languages(ordered.pinned), languages(ordered.rest)};
}

// Both calls build the sections afresh and keep nothing between them.
QVariantList TranslateLanguageRows::pinned() const { return rows(TranslateLanguageSections::make().pinned); }
QVariantList TranslateLanguageRows::rest() const { return rows(TranslateLanguageSections::make().rest); }
