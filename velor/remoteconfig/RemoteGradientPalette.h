#pragma once

#include "core/Json.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>

// The glow gradient of one action, light and dark. A present list always holds exactly four
// normalised colours (see normalizedGradientColors).
struct RemoteGradientPalette {
    std::optional<QStringList> colors;
    std::optional<QStringList> darkColors;

    // Never fails: a list that is missing, null, not an array of texts, or does not normalise is
    // absent; a value that is not an object gives both lists absent.
    [[nodiscard]] static RemoteGradientPalette decode(const Json::Value &json);
    // The present lists, in field order.
    [[nodiscard]] Json::Ordered encode() const;

    friend bool operator==(const RemoteGradientPalette &, const RemoteGradientPalette &) = default;
};

// Gradients per action, keyed by the mode names "dictate", "translate", "ask" and "refine".
struct RemoteGlowModePalettes {
    std::map<QString, RemoteGradientPalette> values;

    // Never fails: visits the four mode names and adds an entry for each that is present (in any
    // form); no other key is read. A value that is not an object gives an empty map.
    [[nodiscard]] static RemoteGlowModePalettes decode(const Json::Value &json);
    // An entry per mode present in the map, in the order of the four mode names.
    [[nodiscard]] Json::Ordered encode() const;

    friend bool operator==(const RemoteGlowModePalettes &, const RemoteGlowModePalettes &) = default;
};
