#include "delivery/TranslateRequestContext.h"

#include "core/Text.h"

#include <QRegularExpression>

std::optional<QString> translationLanguageCode(const QStringList &preferredLanguages, const QSet<QString> &supportedCodes)
{
    if (preferredLanguages.isEmpty())
        return std::nullopt;
    static const QRegularExpression separators(QStringLiteral("[-_]"));
    const QStringList components = preferredLanguages.first().toLower().split(separators);
    const QString first = components.value(0);
    if (first == QLatin1String("zh")) {
        for (const QString &component : components) {
            if (component == QLatin1String("hant") || component == QLatin1String("tw") || component == QLatin1String("hk")
                || component == QLatin1String("mo"))
                return QStringLiteral("zh-Hant");
        }
        return QStringLiteral("zh");
    }
    if (first == QLatin1String("no"))
        return QStringLiteral("nb");
    if (first == QLatin1String("in"))
        return QStringLiteral("id");
    if (first == QLatin1String("auto"))
        return std::nullopt;
    if (supportedCodes.contains(first))
        return first;
    return std::nullopt;
}

namespace {

bool isBundleIdentifier(const QString &text)
{
    if (text.isEmpty() || text.size() > 128)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.'
            || u == u'-' || u == u'_';
        if (!plain)
            return false;
    }
    return true;
}

} // namespace

Json::Value translateRequestContext(const QString &text, const QString &referenceKind, const QString &targetCode,
                                    const QString &targetDisplayName, const std::optional<QString> &hostApp,
                                    const std::optional<QString> &nativeLanguage)
{
    Json::Value body = Json::Value::object();
    body["action"] = "translate";
    body["referenceKind"] = Json::utf8(referenceKind);
    body["text"] = Json::utf8(Text::trimmed(text));
    if (targetCode != QLatin1String("auto")) {
        body["translationTargetLanguage"] = Json::utf8(targetDisplayName);
        body["translationTargetExplicit"] = true;
    } else if (nativeLanguage && !nativeLanguage->isEmpty()) {
        body["nativeLanguage"] = Json::utf8(*nativeLanguage);
    }
    if (hostApp && isBundleIdentifier(*hostApp))
        body["hostApp"] = Json::utf8(*hostApp);
    return body;
}
