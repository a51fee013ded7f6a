/*
 * Decides from the stored session, the preferences and the account's entitlements which on-device
 * speech features apply to the interface language. The answers are worked out again at each call;
 * the one state kept here is the set of messages already logged. Account and switch are checked
 * before the device is asked, so a message appears only when everything else would have allowed
 * the feature.
 */
#include "speech/LocalVoice.h"

#include "account/SessionTokenStore.h"
#include "network/SessionKeychain.h"
#include "app/AppLanguage.h"
#include "app/L10n.h"
#include "core/Log.h"
#include "speech/VeskLiveCaptionSession.h"

#include "platform/preferences/Preferences.h"

#include <QSet>

#include <mutex>

namespace {

// Says once per run that a switch or an allowance is ignored for a locale the device cannot
// recognise (it is asked at every round start).
void logIgnoredOnce(const QString &what, const QString &locale)
{
    // Shared by all callers until the program ends. The lock makes lookup and insertion one step,
    // so two threads cannot both log the same key.
    static std::mutex mutex;
    static QSet<QString> logged;
    {
        // The feature is part of the key: "liveCaptions zh-CN" does not silence
        // "shortOfflineDictation zh-CN".
        const QString key = what + QLatin1Char(' ') + locale;
        std::lock_guard lock(mutex);
        if (logged.contains(key))
            return;
        logged.insert(key);
    }
    qCInfo(lcSpeech).noquote() << QStringLiteral("MAC-LOCAL-VOICE %1 ignored locale=%2 reason=noModel").arg(what, locale);
}

} // namespace

std::optional<QString> LocalVoice::historyHintsKey()
{
    try {
        const std::optional<StoredToken> stored = SessionKeychain::lockedRead(SessionTokenStore::current());
        if (!stored)
            return std::nullopt;
        return historyHintsKey(stored->token);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QString LocalVoice::historyHintsKey(const QString &sessionToken)
{
    return QStringLiteral("dictation.historyHints.") + SessionKeychain::accountKey(sessionToken);
}

std::optional<QString> LocalVoice::historyHintsKeyIfEnabled(const Preferences &defaults)
{
    const std::optional<QString> key = historyHintsKey();
    // An absent value does not equal true, so a switch that was never stored counts as off.
    if (!key || defaults.boolValue(*key) != true)
        return std::nullopt;
    return key;
}

QString LocalVoice::interfaceSpeechLocale()
{
    return VeskLiveCaptionSession::speechLocaleIdentifier(AppLanguages::code(L10n::currentLanguage()));
}

std::optional<QString> LocalVoice::offlineLocale(const Preferences &defaults)
{
    // The stored text acts as a switch only and is not the locale returned: with "de-DE" stored
    // and a zh-Hans interface the result is "zh-CN".
    const std::optional<QString> stored = defaults.stringValue(QStringLiteral("mac.voice.offlineLocale"));
    if (!stored || stored->isEmpty())
        return std::nullopt;
    return interfaceSpeechLocale();
}

std::optional<LocalVoice::ShortPolicy> LocalVoice::shortOfflineDictation(const DeviceSpeech &device,
                                                                                const std::optional<Entitlements> &entitlements)
{
    if (!entitlements || !entitlements->shortOfflineDictation)
        return std::nullopt;
    const Entitlements::ShortOfflineDictation &settings = *entitlements->shortOfflineDictation;
    const QString locale = interfaceSpeechLocale();
    // Both limits are inclusive: 1 and 60000 pass, 0 and 60001 give none.
    if (!settings.locales.contains(locale) || settings.maxDurationMs < 1 || settings.maxDurationMs > 60000)
        return std::nullopt;
    // Calling an empty std::function would throw, so a missing check counts as a device that does
    // not recognise the locale.
    if (!device || !device(locale)) {
        logIgnoredOnce(QStringLiteral("shortOfflineDictation"), locale);
        return std::nullopt;
    }
    return ShortPolicy{locale, settings.maxDurationMs};
}

bool LocalVoice::liveCaptionsEnabled(const DeviceSpeech &device, const std::optional<Entitlements> &entitlements,
                                        const Preferences &defaults)
{
    if (Entitlements::featureState(ServerFeature::voiceLiveCaptions, entitlements) != ServerFeatureState::on
        || !defaults.boolValue(QStringLiteral("mac.voice.liveCaptions")).value_or(false))
        return false;
    const QString locale = interfaceSpeechLocale();
    if (!device || !device(locale)) {
        logIgnoredOnce(QStringLiteral("liveCaptions"), locale);
        return false;
    }
    return true;
}
