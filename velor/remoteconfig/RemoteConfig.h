#pragma once

#include "core/Json.h"
#include "remoteconfig/RemoteCapsuleMotion.h"
#include "remoteconfig/RemoteContacts.h"
#include "remoteconfig/RemoteKeyboardConfig.h"
#include "remoteconfig/RemoteMicrophoneTheme.h"
#include "remoteconfig/RemoteSpaceHoldGlowConfig.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// Length limits of the text-context reader and of refine and selection translation. The record
// only carries the server's numbers; the limit functions apply the readers' ranges and defaults.
struct RemoteCursorContextConfig {
    std::optional<qint64> sourceMaxChars;
    std::optional<qint64> replaceMaxChars;
    std::optional<qint64> selectionTranslateMaxChars;

    [[nodiscard]] static RemoteCursorContextConfig decode(const Json::Value &json); // strict
    [[nodiscard]] Json::Ordered encode() const;

    // Characters captured around the caret: 800 … 8000, 3000 when not configured.
    [[nodiscard]] static qint64 sourceLimit(const std::optional<RemoteCursorContextConfig> &config);
    // Longest selection kept (UTF-16 units) and refined: 500 … 3000, 3000 when not configured.
    [[nodiscard]] static qint64 replaceLimit(const std::optional<RemoteCursorContextConfig> &config);
    // Longest selection a selection translation accepts (Unicode scalars): its own value in
    // 200 … 3000 (1000 when not configured), and never more than replaceLimit().
    [[nodiscard]] static qint64 selectionTranslateLimit(const std::optional<RemoteCursorContextConfig> &config);

    friend bool operator==(const RemoteCursorContextConfig &, const RemoteCursorContextConfig &) = default;
};

// Invite bonuses. All four members are required when the record is present.
struct RemoteInviteConfig {
    bool enabled = false;
    qint64 dailyBonusPerActivatedUser = 0;
    qint64 weeklyBonusPerActivatedUser = 0;
    qint64 maxActivatedInviteBonusCount = 0;

    [[nodiscard]] static RemoteInviteConfig decode(const Json::Value &json); // strict
    [[nodiscard]] Json::Ordered encode() const;

    // What the invite page shows as the most rewarded invites: 4 when not configured, values
    // below 1 as 0.
    [[nodiscard]] static qint64 maxActivatedInviteBonusLimit(const std::optional<RemoteInviteConfig> &config);

    friend bool operator==(const RemoteInviteConfig &, const RemoteInviteConfig &) = default;
};

// Picture-in-picture settings of the service's other clients; carried, not read here.
struct RemotePipConfig {
    std::optional<bool> hideControls;
    std::optional<bool> stashHide;
    std::optional<bool> modePicker;
    std::optional<qint64> dozeWindowSec;
    std::optional<bool> contentTypeOverride;

    [[nodiscard]] static RemotePipConfig decode(const Json::Value &json); // strict
    [[nodiscard]] Json::Ordered encode() const;

    friend bool operator==(const RemotePipConfig &, const RemotePipConfig &) = default;
};

// The configuration the backend hands to every client of the service (GET config). The
// application keeps one copy, in memory and in the preferences, and every reader takes it from
// cached(); a reader applies its own defaults to what is absent.
struct RemoteConfig {
    // Set by the fetch to the UI language the request was made in; the one field set after decoding.
    std::optional<QString> localizedLanguage;
    QStringList tips;
    std::optional<bool> tipsHidden;
    std::optional<QString> voiceMiniHint;
    std::optional<QString> voiceMiniContinueHint;
    std::optional<QString> voiceRecordingHint;
    std::optional<RemoteInviteConfig> invite;
    std::optional<RemotePipConfig> pip;
    std::optional<RemoteKeyboardSuggestConfig> keyboardSuggest;
    std::optional<RemoteKeyboardAutoSwitchConfig> keyboardAutoSwitch;
    std::optional<RemoteContacts> contacts;
    std::optional<QStringList> sayItTips;
    std::optional<RemoteCapsuleMotion> capsuleMotion;
    std::optional<RemoteMicrophoneTheme> microphoneTheme;
    std::optional<RemoteSpaceHoldGlowConfig> spaceHoldGlow;
    std::optional<RemoteCursorContextConfig> cursorContext;
    std::optional<bool> googleSignIn; // Google sign-in is offered only when present and true

    // Strict as a whole: `tips` must be a list of texts; every other key may be missing or null,
    // but a present value of the wrong kind, or a nested record that fails, fails the whole
    // record (Json::DecodingError). The microphone theme, the space-hold glow and the capsule
    // motion are lenient and never fail it.
    [[nodiscard]] static RemoteConfig decode(const Json::Value &json);
    // The record from JSON bytes; none when they are not JSON or do not decode.
    [[nodiscard]] static std::optional<RemoteConfig> fromData(const QByteArray &data);
    // Field order; absent optionals left out, `tips` always written. Decoding the result gives an
    // equal record, except that a capsule motion without a scene (written as null) reads back
    // absent.
    [[nodiscard]] Json::Ordered encode() const;

    friend bool operator==(const RemoteConfig &, const RemoteConfig &) = default;

    // --- the application's copy (RemoteConfigCache.cpp) ---------------------------------------

    // The preference (standard domain, data: the encoded JSON) that keeps the copy across runs.
    static inline const QString cacheKey = QStringLiteral("velor.upgrade.remoteConfigCache");
    // Posted (no object) after every store, whether or not anything changed.
    static inline const QString updatedNotification = QStringLiteral("ai.velor.mac.remoteConfig.updated");

    // The configuration every reader gets, or nullptr when there is no usable one. The first call
    // of a run reads the stored copy (once: a copy that does not decode counts as none until the
    // next store). The snapshot is immutable and cheap to take; re-read it when
    // updatedNotification arrives rather than keeping it.
    [[nodiscard]] static std::shared_ptr<const RemoteConfig> cached();
    // Replaces the copy in memory and in the preferences, notes the time and posts
    // updatedNotification. Called by the fetch after a successful answer.
    static void storeCached(RemoteConfig config);
    // Whether the memory copy has been filled (by the first read or by a store).
    [[nodiscard]] static bool cacheLoaded();
    // When the last store of this run happened (wall clock, ms since 1970); none before it.
    [[nodiscard]] static std::optional<qint64> lastStoredAtMs();
    // A configuration fetch is running (RemoteConfigRefresh.cpp); shared by every refresh path.
    [[nodiscard]] static bool fetchInFlight();
    // Forgets the memory copy and the store time, as at launch (tests).
    static void resetCacheForTesting();
};
