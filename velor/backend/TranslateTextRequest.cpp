/*
 * Assembles the JSON body of a translation request. For the automatic target it first matches the
 * user's preferred languages against the codes of the targets to find a native language. Text,
 * target, host application and that language then go through translateRequestContext(), whose
 * object is encoded to bytes.
 */
#include "backend/TranslateTextRequest.h"

#include "core/Json.h"
#include "delivery/TranslateRequestContext.h"

#include <QLocale>
#include <QSet>

namespace TranslateTextRequest {

QStringList systemPreferredLanguages()
{
    return QLocale::system().uiLanguages();
}

QByteArray body(const QString &text, TranslationTargetLanguage target, const std::optional<QString> &hostApp,
                const QStringList &preferredLanguages)
{
    // Stays unset for an explicit target, and for the automatic one when no preferred language
    // leads to a known target.
    std::optional<QString> nativeLanguage;
    if (target == TranslationTargetLanguage::automatic) {
        QSet<QString> codes;
        for (TranslationTargetLanguage language : TranslationTargetLanguages::allCases())
            codes.insert(TranslationTargetLanguages::code(language));
        if (const std::optional<QString> code = translationLanguageCode(preferredLanguages, codes)) {
            if (const auto language = TranslationTargetLanguages::fromCode(*code))
                nativeLanguage = TranslationTargetLanguages::displayName(*language);
        }
    }
    const Json::Value object = translateRequestContext(text, QStringLiteral("clipboardText"),
                                                       TranslationTargetLanguages::code(target),
                                                       TranslationTargetLanguages::displayName(target), hostApp,
                                                       nativeLanguage);
    // Sorted keys give the same bytes for the same object, whatever order its fields were inserted
    // in.
    return Json::encode(object, {.sortedKeys = true});
}

} // namespace TranslateTextRequest
