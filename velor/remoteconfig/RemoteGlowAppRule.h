#pragma once

#include "core/Json.h"
#include "remoteconfig/RemoteCapsuleGlow.h"
#include "remoteconfig/RemoteGlowPalette.h"
#include "remoteconfig/RemoteGradientPalette.h"

#include <QStringList>

#include <optional>

// A per-application glow override. This client never applies rules; it decodes, keeps, compares
// and writes them back so that the cached configuration stays whole.
struct RemoteGlowAppRule {
    QStringList appIds;
    // Its four colour keys sit directly in the rule's own object, beside "appIds".
    RemoteGlowPalette colors;
    std::optional<RemoteCapsuleGlow> capsule;
    std::optional<RemoteCapsuleGlow> capsuleDark;
    std::optional<RemoteGlowModePalettes> modePalettes;
    std::optional<RemoteGradientPalette> cancelPalette;

    // Never fails. `appIds` is empty unless it is an array of texts; a capsule that fails its
    // strict decoding is absent; "modePalettes" present in any form gives a map; "cancelPalette"
    // missing or null is absent. A value that is not an object gives an empty rule.
    [[nodiscard]] static RemoteGlowAppRule decode(const Json::Value &json);
    // "modePalettes" and "cancelPalette" when present, "appIds" always, "capsule" and
    // "capsuleDark" when present, then the present palette colours.
    [[nodiscard]] Json::Ordered encode() const;

    friend bool operator==(const RemoteGlowAppRule &, const RemoteGlowAppRule &) = default;
};
