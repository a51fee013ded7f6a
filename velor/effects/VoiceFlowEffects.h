#pragma once

#include "core/Json.h"

#include <QString>
#include <QStringList>

// Per-action switches of the voice glow. Every switch is on unless the server turns it off.
struct VoiceFlowModes {
    bool dictate = true;
    bool translate = true;
    bool ask = true;
    bool refine = true;

    // Never fails: each switch is read on its own and stays on when missing, null or not a Boolean;
    // a value that is not an object gives all four on.
    [[nodiscard]] static VoiceFlowModes decode(const Json::Value &json);
    // All four keys, in field order.
    [[nodiscard]] Json::Ordered encode() const;

    // "dictate", "translate", "ask" and "refine" give their switch (exact names); any other
    // mode is on.
    [[nodiscard]] bool isEnabled(const QString &mode) const;

    friend bool operator==(const VoiceFlowModes &, const VoiceFlowModes &) = default;
};

// Where the voice glow shows: the space-hold keyboard, the mobile and desktop capsules, and per
// action on each capsule.
struct VoiceFlowEffects {
    bool spaceHold = true;
    bool mobileCapsule = false;
    bool desktopCapsule = false;
    VoiceFlowModes mobileModes;
    VoiceFlowModes desktopModes;

    // Never fails: each field is read on its own and takes its default (above) when missing, null
    // or unreadable; a value that is not an object gives the defaults.
    [[nodiscard]] static VoiceFlowEffects decode(const Json::Value &json);
    // All five keys, in field order.
    [[nodiscard]] Json::Ordered encode() const;

    // The built-in glow palette of an action: four upper-case "#RRGGBB" colours for "dictate",
    // "translate", "ask" and "refine" (exact names), light or dark; empty for any other mode.
    [[nodiscard]] static QStringList defaultGlowColors(const QString &mode, bool dark);

    friend bool operator==(const VoiceFlowEffects &, const VoiceFlowEffects &) = default;
};
