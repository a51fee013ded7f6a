#pragma once

#include "core/Json.h"
#include "effects/VoiceFlowEffects.h"
#include "remoteconfig/RemoteCapsuleGlow.h"
#include "remoteconfig/RemoteGlowAppRule.h"
#include "remoteconfig/RemoteGlowPalette.h"
#include "remoteconfig/RemoteGradientPalette.h"
#include "remoteconfig/VoiceGlowMotionConfig.h"

#include <QStringList>

#include <optional>
#include <vector>

// The voice glow of the server configuration ("spaceHoldGlow"): where it shows, its colours and
// how it moves. The HUD capsule, the screen-edge wave and the voice-dialog glow read the palette
// and the motion; the other members are carried so that the cached configuration stays whole.
// A default-constructed record is what an empty JSON object decodes to.
struct RemoteSpaceHoldGlowConfig {
    VoiceGlowMotionConfig motion;
    std::optional<RemoteGlowPalette> defaults;
    std::vector<RemoteGlowAppRule> apps;
    std::optional<RemoteCapsuleGlow> capsule;     // standard keys
    std::optional<RemoteCapsuleGlow> capsuleDark; // standard keys
    std::optional<RemoteCapsuleGlow> desktopCapsule; // desktop keys: present whenever the key is
    VoiceFlowEffects effects;
    bool followSkinTheme = true;
    std::optional<RemoteGlowModePalettes> modePalettes; // present whenever the key is
    std::optional<RemoteGradientPalette> cancelPalette;

    // Never fails: each field is read on its own and one bad field never affects another; a value
    // that is not an object gives the default record.
    [[nodiscard]] static RemoteSpaceHoldGlowConfig decode(const Json::Value &json);
    // "apps", "effects", "followSkinTheme" and "motion" always, the optional members when present,
    // in field order; decoding the result gives an equal record.
    [[nodiscard]] Json::Ordered encode() const;

    // The glow colours of an action: empty (no glow colour), one normalised colour, a four-colour
    // gradient, or the built-in palette (VoiceFlowEffects::defaultGlowColors).
    //  1. Present `modePalettes` alone decide: the mode's entry gives `darkColors` when dark is
    //     asked and present, else `colors`, else the built-in palette; no entry, the built-in one.
    //  2. Otherwise `desktopCapsule` when present (it hides `capsule` entirely), else `capsule`;
    //     neither: the built-in palette. Its colour for the mode: "none" gives an empty list, a
    //     valid colour a list of that colour (light and dark alike), anything else the built-in one.
    [[nodiscard]] QStringList palette(const QString &mode, bool dark) const;

    friend bool operator==(const RemoteSpaceHoldGlowConfig &, const RemoteSpaceHoldGlowConfig &) = default;
};
