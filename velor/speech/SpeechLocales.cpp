/*
 * Maps interface language codes to speech locales, chooses which transcriber modules to try for a
 * locale, and gets the assets of one of them installed. The order given by makeModules decides the
 * work in ensureAssetsInstalled, which stops at the first module that is or becomes installed and
 * makes room among the reserved locales before a request. assetInstallNeeded looks at the same
 * modules without installing. Status and reservations are asked of the shared SpeechRecognition
 * each time.
 */
#include "speech/VeskLiveCaptionSession.h"

#include "app/AppLanguage.h"
#include "app/L10n.h"
#include "context/DictionaryTerm.h"
#include "core/Log.h"

#include <QSet>

namespace {

// Locale identifiers in BCP 47 spelling ("zh_CN" → "zh-CN").
QString bcp47(const QString &identifier)
{
    QString out = identifier;
    out.replace(QLatin1Char('_'), QLatin1Char('-'));
    return out;
}

} // namespace

// A code outside the table comes back unchanged: "en" gives "en-US", but "fr" stays "fr".
QString VeskLiveCaptionSession::speechLocaleIdentifier(const QString &languageCode)
{
    static const QHash<QString, QString> table = {
        {QStringLiteral("zh-Hans"), QStringLiteral("zh-CN")}, {QStringLiteral("zh-Hant"), QStringLiteral("zh-TW")},
        {QStringLiteral("en"), QStringLiteral("en-US")},      {QStringLiteral("ja"), QStringLiteral("ja-JP")},
        {QStringLiteral("ko"), QStringLiteral("ko-KR")},      {QStringLiteral("vi"), QStringLiteral("vi-VN")},
    };
    return table.value(languageCode, languageCode);
}

bool VeskLiveCaptionSession::isDictationFirstLocale(const QString &locale)
{
    return locale == QLatin1String("zh-CN") || locale == QLatin1String("zh-TW") || locale == QLatin1String("ja-JP")
        || locale == QLatin1String("ko-KR");
}

bool VeskLiveCaptionSession::isJapaneseOrKorean(const QString &locale)
{
    return locale == QLatin1String("ja-JP") || locale == QLatin1String("ko-KR");
}

// Gives up to two modules, speech first unless dictation is preferred, and an empty list when
// neither kind supports the locale. Each module carries the locale the recogniser returned, which
// may differ from the one asked for.
QList<TranscriberModule> VeskLiveCaptionSession::makeModules(const QString &locale, bool preferDictation)
{
    SpeechRecognition &recognition = SpeechRecognition::shared();
    QList<TranscriberModule> modules;
    if (const auto supported = recognition.supportedLocale(TranscriberKind::speech, locale))
        modules.append({TranscriberKind::speech, *supported});
    if (const auto supported = recognition.supportedLocale(TranscriberKind::dictation, locale)) {
        const TranscriberModule dictation{TranscriberKind::dictation, *supported};
        if (preferDictation)
            modules.prepend(dictation);
        else
            modules.append(dictation);
    }
    return modules;
}

std::optional<bool> VeskLiveCaptionSession::assetInstallNeeded(const QString &locale)
{
    const QList<TranscriberModule> modules = makeModules(locale, isDictationFirstLocale(locale));
    // Stays empty when no module is supported, so callers can tell "cannot install" from "nothing
    // to install".
    std::optional<bool> needed;
    for (const TranscriberModule &module : modules) {
        switch (SpeechRecognition::shared().status({module})) {
        case SpeechAssetStatus::installed:
            return false;
        case SpeechAssetStatus::unsupported:
            break;
        default:
            // The loop goes on, because a later module that is already installed still turns the
            // answer into false.
            needed = true;
            break;
        }
    }
    return needed;
}

void VeskLiveCaptionSession::freeLanguageSlots(const TranscriberModule &module)
{
    if (module.locale.isEmpty())
        return;
    SpeechRecognition &recognition = SpeechRecognition::shared();
    const QStringList reserved = recognition.reservedLocales();
    QSet<QString> held;
    for (const QString &locale : reserved)
        held.insert(bcp47(locale));
    const bool missing = !held.contains(bcp47(module.locale));
    // With 5 locales reserved, a maximum of 5 and a new one to add, 5 + 1 - 5 leaves 1 to release.
    qsizetype excess = reserved.size() + (missing ? 1 : 0) - recognition.maximumReservedLocales();
    if (!missing || excess <= 0)
        return;
    // The interface language's own locale is not released, even if that leaves too few free slots.
    const QString kept = bcp47(speechLocaleIdentifier(AppLanguages::code(L10n::currentLanguage())));
    for (const QString &locale : reserved) {
        if (excess <= 0)
            break;
        const QString identifier = bcp47(locale);
        if (identifier == kept)
            continue;
        const bool ok = recognition.release(locale);
        // A refused release does not count, so the loop tries the next locale.
        if (ok)
            --excess;
        qCDebug(lcSpeech).noquote() << QStringLiteral("asr languageSlots released=") + identifier
                + QStringLiteral(" ok=") + (ok ? QStringLiteral("true") : QStringLiteral("false"));
    }
}

bool VeskLiveCaptionSession::ensureAssetsInstalled(const QString &locale, const std::optional<QStringList> &hints)
{
    // Japanese and Korean keep speech first here even with dictionary terms, unlike in
    // assetInstallNeeded.
    const bool preferDictation
        = !DictionaryTerm::contextualStrings(hints.value_or(QStringList{})).isEmpty() && !isJapaneseOrKorean(locale);
    SpeechRecognition &recognition = SpeechRecognition::shared();
    for (const TranscriberModule &module : makeModules(locale, preferDictation)) {
        const SpeechAssetStatus status = recognition.status({module});
        if (status == SpeechAssetStatus::installed)
            return true;
        if (status == SpeechAssetStatus::unsupported)
            continue;
        freeLanguageSlots(module);
        try {
            if (std::unique_ptr<SpeechAssetInstallation> request = recognition.installationRequest({module}))
                request->downloadAndInstall();
        } catch (const SpeechError &) {
            continue;
        }
        // Success is judged by the status asked again, which also covers the case where no request
        // was given.
        if (recognition.status({module}) == SpeechAssetStatus::installed)
            return true;
    }
    return false;
}
