#pragma once

#include <QString>

#include <optional>

// The active persona as the voice requests send it.
struct MacActiveSoulPayload {
    QString customPrompt;
    std::optional<QString> promptMode;
    std::optional<QString> soulId;
    friend bool operator==(const MacActiveSoulPayload &, const MacActiveSoulPayload &) = default;
};
