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

QByteArray body(const QString &text, MacTranslationTargetLanguage target, const std::optional<QString> &hostApp,
                const QStringList &preferredLanguages)
{
    std::optional<QString> nativeLanguage;
    if (target == MacTranslationTargetLanguage::automatic) {
        QSet<QString> codes;
        for (MacTranslationTargetLanguage language : MacTranslationTargetLanguages::allCases())
            codes.insert(MacTranslationTargetLanguages::code(language));
        if (const std::optional<QString> code = translationLanguageCode(preferredLanguages, codes)) {
            if (const auto language = MacTranslationTargetLanguages::fromCode(*code))
                nativeLanguage = MacTranslationTargetLanguages::displayName(*language);
        }
    }
    const Json::Value object = translateRequestContext(text, QStringLiteral("clipboardText"),
                                                       MacTranslationTargetLanguages::code(target),
                                                       MacTranslationTargetLanguages::displayName(target), hostApp,
                                                       nativeLanguage);
    return Json::encode(object, {.sortedKeys = true});
}

} // namespace TranslateTextRequest
