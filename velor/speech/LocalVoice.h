#pragma once

#include "remoteconfig/Entitlements.h"

#include <QString>

#include <functional>
#include <optional>

class Preferences;

// The on-device speech side of a dictation, as far as the voice session and the backend requests
// need it.
class LocalVoice {
public:
    // Whether the device recognises speech in a locale (OnDeviceSpeech::isAvailable in the program).
    using DeviceSpeech = std::function<bool(const QString &locale)>;

    // A short recording the device may transcribe: its speech locale and longest duration.
    struct ShortPolicy {
        QString locale;
        qint64 limitMs = 0;
        friend bool operator==(const ShortPolicy &, const ShortPolicy &) = default;
    };

    // The per-account preference key of the history-hints switch: "dictation.historyHints." + the
    // account key of the session stored in the keychain; none when no session is stored or it
    // cannot be read.
    [[nodiscard]] static std::optional<QString> historyHintsKey();
    // The same key for a known session token.
    [[nodiscard]] static QString historyHintsKey(const QString &sessionToken);
    // The key when the Boolean stored under it is true; none when signed out or off.
    [[nodiscard]] static std::optional<QString> historyHintsKeyIfEnabled(const Preferences &defaults);

    // The speech locale of the interface language ("zh-Hans" → "zh-CN" …).
    [[nodiscard]] static QString interfaceSpeechLocale();
    // None unless "mac.voice.offlineLocale" holds a non-empty text; then the speech locale of the
    // interface language.
    [[nodiscard]] static std::optional<QString> offlineLocale(const Preferences &defaults);
    // (the interface's speech locale, maxDurationMs) when the account's short offline dictation
    // lists that locale, allows 1...60000 ms and the device recognises the locale; none otherwise.
    // An allowance for a locale the device cannot recognise is logged, once.
    [[nodiscard]] static std::optional<ShortPolicy> shortOfflineDictation(const DeviceSpeech &device,
                                                                          const std::optional<Entitlements> &entitlements);
    // With the voiceLiveCaptions switch on and the device recognising the interface's speech
    // locale: the Boolean stored under "mac.voice.liveCaptions" (false when absent). A switch that
    // is on for a locale the device cannot recognise is logged, once.
    [[nodiscard]] static bool liveCaptionsEnabled(const DeviceSpeech &device, const std::optional<Entitlements> &entitlements,
                                                  const Preferences &defaults);
};
