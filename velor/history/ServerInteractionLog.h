#pragma once

#include "core/Json.h"

#include <QString>

#include <optional>

// One record of the server's history, from the "logs" list of GET me/interaction-logs.
struct ServerInteractionLog {
    QString kind;
    std::optional<QString> clientRequestId;
    std::optional<bool> historyEntry;
    std::optional<QString> inputText;
    std::optional<QString> outputText;
    double createdAt = 0; // milliseconds since 1970
    std::optional<QString> deviceId;
    std::optional<QString> platform;
    std::optional<QString> sourceVerb;
    std::optional<QString> taskLabel;

    // Strict: "kind" (string) and "createdAt" (number) required; the others optional (absent or
    // null is none, another kind fails). No defaults. Throws Json::DecodingError.
    [[nodiscard]] static ServerInteractionLog decode(const Json::Value &json);

    friend bool operator==(const ServerInteractionLog &, const ServerInteractionLog &) = default;
};
