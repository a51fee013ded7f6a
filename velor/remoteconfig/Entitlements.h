#pragma once

#include "core/Json.h"
#include "remoteconfig/ServerFeature.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

// The account's limits and feature switches as the server reports them inside the account record
// (QuotaSnapshot, key "entitlements"). Every field is optional: absent means the server said
// nothing about it, and each reader falls back to its own default.
struct Entitlements {
    struct ShortOfflineDictation {
        QStringList locales; // speech locales offered for short offline dictation
        qint64 maxDurationMs = 0;
        friend bool operator==(const ShortOfflineDictation &, const ShortOfflineDictation &) = default;
    };

    struct VoiceFocusConfig {
        struct Pack {
            QString version;
            QString sha256; // hexadecimal digest of the pack file
            qint64 bytes = 0;
            QString url;
            qint64 modelEpoch = 0;
            friend bool operator==(const Pack &, const Pack &) = default;
        };
        qint64 revision = 0;
        std::optional<Pack> pack;
        // Named groups of the speaker-focus engine's numeric parameters; carried, not interpreted.
        std::optional<std::map<QString, std::map<QString, double>>> tuning;
        std::optional<std::vector<qint64>> retiredModelEpochs;
        friend bool operator==(const VoiceFocusConfig &, const VoiceFocusConfig &) = default;
    };

    std::optional<qint64> clipboardMaxItems;
    std::optional<qint64> knowledgeMaxItems;
    std::optional<qint64> askKbItemsPerRequest;
    std::optional<bool> historySync;
    std::optional<bool> historySyncAvailable;
    std::optional<qint64> phraseMaxItems;
    std::optional<qint64> memoryMaxItems;
    std::optional<qint64> customSoulMaxItems;
    std::optional<qint64> customSkillMaxItems;
    std::optional<qint64> recordingMaxSeconds;
    std::optional<qint64> sayItRecordingMaxSeconds;
    std::optional<std::map<QString, QString>> features; // feature key → "on" / "off" (or anything)
    std::optional<QStringList> deviceDictationLocales;
    std::optional<ShortOfflineDictation> shortOfflineDictation;
    std::optional<VoiceFocusConfig> voiceFocus;
    std::optional<qint64> photosPerRequest;
    std::optional<qint64> textCardMaxChars;

    // Never fails. Each key is read on its own, and a key that is missing, null or of the wrong kind
    // leaves only its field absent (a value that is not an object leaves them all absent).
    // "features" and "deviceDictationLocales" are absent as a whole when one entry is not a string;
    // the nested records are absent when their own decoding fails.
    [[nodiscard]] static Entitlements decode(const Json::Value &json);

    // The state of a server feature under `record` (none when there is no account record):
    //  1. an entry "on" / "off" in `features` decides;
    //  2. historySync: off without a record; on when `historySync` or `historySyncAvailable` is
    //     true; off when either is present; otherwise go on;
    //  3. the feature's default.
    [[nodiscard]] static ServerFeatureState featureState(ServerFeature feature, const std::optional<Entitlements> &record);

    friend bool operator==(const Entitlements &, const Entitlements &) = default;
};
