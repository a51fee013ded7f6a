#pragma once

#include "core/Json.h"
#include "personas/Soul.h"

#include <QString>

#include <optional>

// A persona as the souls endpoints carry it. Whether it is a system persona is not on the wire:
// the list it comes from says so.
struct SoulDTO {
    QString id;
    QString displayName;
    QString emoji;
    QString promptText;
    std::optional<QString> tagline;

    // Strict: "id", "displayName", "emoji", "promptText" required strings; "tagline" an optional
    // string (missing or null: none). Throws Json::DecodingError.
    [[nodiscard]] static SoulDTO decode(const Json::Value &json);
    // The four texts always, "tagline" only when there is one.
    [[nodiscard]] Json::Value encode() const;

    [[nodiscard]] static SoulDTO from(const Soul &soul);
    [[nodiscard]] Soul soul(bool isPreset) const;

    friend bool operator==(const SoulDTO &, const SoulDTO &) = default;
};
