#pragma once

#include <QString>

#include <optional>

// The active persona as the voice requests send it.
struct ActiveSoulPayload {
    QString customPrompt;
    std::optional<QString> promptMode;
    std::optional<QString> soulId;
    friend bool operator==(const ActiveSoulPayload &, const ActiveSoulPayload &) = default;
};
