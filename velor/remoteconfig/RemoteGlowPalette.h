#pragma once

#include "core/Json.h"

#include <QString>

#include <optional>

// A four-colour glow palette. The texts are kept exactly as the server sent them (neither checked
// nor normalised): nothing in this client draws with them, they travel with the configuration.
struct RemoteGlowPalette {
    std::optional<QString> lightGlow;
    std::optional<QString> darkGlow;
    std::optional<QString> lightGlowCancel;
    std::optional<QString> darkGlowCancel;

    // Never fails: a colour that is missing or not a text is absent, and so is every colour of a
    // value that is not an object.
    [[nodiscard]] static RemoteGlowPalette decode(const Json::Value &json);
    // The present colours, in field order.
    [[nodiscard]] Json::Ordered encode() const;
    // Writes the present colours into `object` (an app rule keeps them beside its other keys).
    void encodeInto(Json::Ordered &object) const;

    friend bool operator==(const RemoteGlowPalette &, const RemoteGlowPalette &) = default;
};
