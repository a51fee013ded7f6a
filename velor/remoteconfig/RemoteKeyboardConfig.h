#pragma once

#include "core/Json.h"

#include <QString>
#include <QStringList>

#include <optional>

// Keyboard settings of the server configuration. Only the service's keyboard clients use them;
// the desktop application decodes and caches them so that the cached record stays whole. Strict:
// a present value of the wrong kind fails the whole configuration.
struct RemoteKeyboardSuggestConfig {
    std::optional<bool> enabled;
    std::optional<bool> composingEnabled;
    std::optional<QStringList> excludedHosts;
    std::optional<qint64> minLetters;
    std::optional<qint64> minSyllables;
    std::optional<qint64> debounceMs;
    std::optional<qint64> throttleMs;
    std::optional<qint64> continuationPauseMs;
    std::optional<qint64> abbrevMinLetters;
    std::optional<qint64> continuationTtlMs;
    std::optional<QString> continuationSource;
    std::optional<bool> continuationCloudEnabled;
    std::optional<bool> continuationLocalEnabled;
    std::optional<bool> continuationCloudRequiresScroll;
    std::optional<qint64> nextWordMinKeyChars;
    std::optional<qint64> nextWordMaxCandidates;

    // Throws Json::DecodingError on a value that is not an object or a member of the wrong kind.
    [[nodiscard]] static RemoteKeyboardSuggestConfig decode(const Json::Value &json);
    [[nodiscard]] Json::Ordered encode() const;

    friend bool operator==(const RemoteKeyboardSuggestConfig &, const RemoteKeyboardSuggestConfig &) = default;
};

struct RemoteKeyboardAutoSwitchConfig {
    std::optional<bool> enabled;

    [[nodiscard]] static RemoteKeyboardAutoSwitchConfig decode(const Json::Value &json);
    [[nodiscard]] Json::Ordered encode() const;

    friend bool operator==(const RemoteKeyboardAutoSwitchConfig &, const RemoteKeyboardAutoSwitchConfig &) = default;
};
