/*
 * Builds the history-hints key from the stored session and decides which on-device speech features
 * the entitlements and preferences allow. Whether the device recognises speech comes in as a
 * finished answer, so the device is not asked here and a refusal is not logged. A missing session,
 * entitlement or stored switch ends in none or false.
 */
#include "speech/MacLocalVoice.h"

#include "account/MacSessionTokenStore.h"
#include "network/SessionKeychain.h"
#include "app/AppLanguage.h"
#include "app/L10n.h"
#include "speech/VeskLiveCaptionSession.h"

#include "platform/preferences/Preferences.h"

std::optional<QString> MacLocalVoice::historyHintsKey()
{
    try {
        const std::optional<MacStoredToken> stored = SessionKeychain::lockedRead(MacSessionTokenStore::current());
        // Being signed out and failing to read the keychain give the same result, so a caller
        // cannot tell them apart.
        if (!stored)
            return std::nullopt;
        return historyHintsKey(stored->token);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QString MacLocalVoice::historyHintsKey(const QString &sessionToken)
{
    // The account key is computed from the token, so accounts with different keys have separate
    // switches.
    return QStringLiteral("dictation.historyHints.") + SessionKeychain::accountKey(sessionToken);
}

std::optional<QString> MacLocalVoice::historyHintsKeyIfEnabled(const Preferences &defaults)
{
    const std::optional<QString> key = historyHintsKey();
    if (!key || defaults.boolValue(*key) != true)
        return std::nullopt;
    return key;
}

QString MacLocalVoice::interfaceSpeechLocale()
{
    return VeskLiveCaptionSession::speechLocaleIdentifier(AppLanguages::code(L10n::currentLanguage()));
}

std::optional<QString> MacLocalVoice::offlineLocale(const Preferences &defaults)
{
    const std::optional<QString> stored = defaults.stringValue(QStringLiteral("mac.voice.offlineLocale"));
    // An empty text counts like an absent one; any other text turns the feature on without
    // choosing the locale.
    if (!stored || stored->isEmpty())
        return std::nullopt;
    return interfaceSpeechLocale();
}

std::optional<MacLocalVoice::ShortPolicy> MacLocalVoice::shortOfflineDictation(bool onDeviceAvailable,
                                                                                const std::optional<Entitlements> &entitlements)
{
    if (!onDeviceAvailable || !entitlements || !entitlements->shortOfflineDictation)
        return std::nullopt;
    const Entitlements::ShortOfflineDictation &settings = *entitlements->shortOfflineDictation;
    const QString locale = interfaceSpeechLocale();
    // A limit out of range is refused, not cut down: 60000 is passed on unchanged, 60001 gives
    // none.
    if (!settings.locales.contains(locale) || settings.maxDurationMs < 1 || settings.maxDurationMs > 60000)
        return std::nullopt;
    return ShortPolicy{locale, settings.maxDurationMs};
}

bool MacLocalVoice::liveCaptionsEnabled(bool onDeviceAvailable, const std::optional<Entitlements> &entitlements,
                                        const Preferences &defaults)
{
    if (!onDeviceAvailable
        || Entitlements::featureState(ServerFeature::voiceLiveCaptions, entitlements) != ServerFeatureState::on)
        return false;
    // A switch that was never stored reads as false.
    return defaults.boolValue(QStringLiteral("mac.voice.liveCaptions")).value_or(false);
}
