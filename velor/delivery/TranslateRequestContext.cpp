/*
 * Prepares a selection translation and fits its answer back in place. The source check passes the
 * selection on untrimmed, the request builder trims what is sent, and the white space step needs
 * that same untrimmed source to restore the edges. Language choice, list order and chip title all
 * work on plain code strings, with "auto" meaning no explicit target. Results depend on the
 * arguments, apart from the localised titles.
 */
#include "delivery/TranslateRequestContext.h"

#include "app/L10n.h"
#include "core/Text.h"

#include <QTextBoundaryFinder>

#include <QRegularExpression>

std::optional<QString> translationLanguageCode(const QStringList &preferredLanguages, const QSet<QString> &supportedCodes)
{
    if (preferredLanguages.isEmpty())
        return std::nullopt;
    // Later preferences are not consulted: when the first entry is unsupported the result is none,
    // even if the second would match.
    const QString language = preferredLanguages.first().toLower();
    if (language.isEmpty())
        return std::nullopt;
    static const QRegularExpression separators(QStringLiteral("[-_]"));
    // Empty parts are dropped, so "_en" still gives "en", while "-" leaves an empty list that
    // first() must not be called on.
    const QStringList components = language.split(separators, Qt::SkipEmptyParts);
    if (components.isEmpty())
        return std::nullopt;
    const QString first = components.first();
    if (first == QLatin1String("zh")) {
        // The region or script may sit at any position: "zh_TW" splits into "zh" and "tw" and
        // gives "zh-Hant", "zh-Hans-CN" matches nothing and gives "zh".
        for (const QString &component : components) {
            if (component == QLatin1String("hant") || component == QLatin1String("tw") || component == QLatin1String("hk")
                || component == QLatin1String("mo"))
                return QStringLiteral("zh-Hant");
        }
        return QStringLiteral("zh");
    }
    QString candidate = first;
    // Mapped before the lookup, so the supported set has to hold "nb" or "id", not the older
    // codes: "no-NO" becomes "nb".
    if (candidate == QLatin1String("no"))
        candidate = QStringLiteral("nb");
    else if (candidate == QLatin1String("in"))
        candidate = QStringLiteral("id");
    if (candidate == QLatin1String("auto") || !supportedCodes.contains(candidate))
        return std::nullopt;
    return candidate;
}

namespace {

bool isBundleIdentifier(const QString &text)
{
    // The empty test is needed because the character check finds nothing to reject in an empty
    // text.
    return !text.isEmpty() && text.size() <= 128 && !containsNonIdentifierCharacter(text);
}

bool isWhitespaceCluster(const QString &text)
{
    return Text::trimmed(text).isEmpty();
}

} // namespace

bool containsNonIdentifierCharacter(const QString &text)
{
    for (const QChar c : text) {
        // Works on UTF-16 units: both halves of a surrogate pair fall outside these ranges, so
        // such characters are rejected too.
        const char16_t u = c.unicode();
        const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.'
            || u == u'-' || u == u'_';
        if (!plain)
            return true;
    }
    return false;
}

TranslationSource translationSourceText(const QString &text, SelectionEvidence kind, qint64 maxScalars)
{
    if (kind != SelectionEvidence::rangeBacked && kind != SelectionEvidence::readOnly)
        return TranslationSource::none();
    // Tested before the length, so an overlong run of spaces counts as none, not as too long.
    if (Text::isBlank(text))
        return TranslationSource::none();
    // A text of exactly `maxScalars` still passes.
    if (Text::scalarCount(text) > maxScalars)
        return TranslationSource::tooLong();
    return TranslationSource::ofText(text);
}

TranslateLanguageList::Ordered TranslateLanguageList::orderedCodes(const QStringList &codes)
{
    static const QStringList pinnedOrder{QStringLiteral("auto"), QStringLiteral("en"), QStringLiteral("zh"),
                                         QStringLiteral("zh-Hant"), QStringLiteral("ja"), QStringLiteral("ko")};
    Ordered ordered;
    for (const QString &code : pinnedOrder) {
        if (codes.contains(code))
            ordered.pinned.append(code);
    }
    // Walks the input itself, so unpinned duplicates stay, whereas a pinned code appears once.
    for (const QString &code : codes) {
        if (!pinnedOrder.contains(code))
            ordered.rest.append(code);
    }
    return ordered;
}

QString translationChipTitle(const QString &code, const QString &name)
{
    if (code == QLatin1String("auto"))
        return L10n::format(QStringLiteral("翻译 · 自动"));
    return L10n::format(QStringLiteral("翻译成{0}"), {L10n::format(name)});
}

QString reapplyingSurroundingWhitespace(const QString &source, const QString &translated)
{
    // White space is judged per user-perceived character, so a combining mark stays with its base.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, source);
    // Neighbouring entries enclose one cluster; an empty source leaves just the 0 and returns at
    // the check below.
    QList<qsizetype> bounds{0};
    while (finder.toNextBoundary() != -1)
        bounds.append(finder.position());
    qsizetype leadEnd = 0;
    for (qsizetype i = 1; i < bounds.size(); ++i) {
        if (!isWhitespaceCluster(source.mid(bounds[i - 1], bounds[i] - bounds[i - 1])))
            break;
        leadEnd = bounds[i];
    }
    // Past this point a non-blank cluster exists, which stops the backward scan too, so the two
    // edges cannot overlap.
    if (leadEnd >= source.size())
        return translated;
    qsizetype trailStart = source.size();
    for (qsizetype i = bounds.size() - 1; i >= 1; --i) {
        if (!isWhitespaceCluster(source.mid(bounds[i - 1], bounds[i] - bounds[i - 1])))
            break;
        trailStart = bounds[i - 1];
    }
    // For "  hi\n" leadEnd is 2 and trailStart 4: two spaces, the trimmed translation, then the
    // newline.
    return source.first(leadEnd) + Text::trimmed(translated) + source.mid(trailStart);
}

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
        // Set only beside a named target; "auto" without a native language sends no language key
        // at all.
        body["translationTargetExplicit"] = true;
    } else if (nativeLanguage && !nativeLanguage->isEmpty()) {
        body["nativeLanguage"] = Json::utf8(*nativeLanguage);
    }
    if (hostApp && isBundleIdentifier(*hostApp))
        body["hostApp"] = Json::utf8(*hostApp);
    return body;
}
