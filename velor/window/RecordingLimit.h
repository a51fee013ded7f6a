#pragma once

#include "remoteconfig/Entitlements.h"
#include "settings/SettingsKeys.h"

#include <QString>

#include <optional>

// The longest recording of a round, in whole seconds, and where that number came from.
struct RecordingLimit {
    enum class Source { server, cached, fallback };
    qint64 seconds = 600;
    Source source = Source::fallback;

    // "server", "cached", "fallback" (the log's words).
    [[nodiscard]] static QString name(Source source);

    // Dictation and translation: the account's recordingMaxSeconds when above 0, else the cached
    // limit of the signed-in account when at least 1, else 600. Ask and refine: the account's
    // sayItRecordingMaxSeconds when at least 1, else 60 while no account limits are known, else the
    // first rule.
    [[nodiscard]] static RecordingLimit resolve(bool askOrRefine, const std::optional<Entitlements> &entitlements,
                                                   const std::optional<SettingsKeys::RecordingLimitCache> &cache,
                                                   const std::optional<QString> &accountKey);

    friend bool operator==(const RecordingLimit &, const RecordingLimit &) = default;
};
