#pragma once

#include "hud/ShortcutHUDView.h"
#include "remoteconfig/Entitlements.h"
#include "remoteconfig/VoiceGlowMotionConfig.h"

#include <QColor>
#include <QList>

#include <functional>
#include <optional>

struct RemoteConfig;

// Whether the recording capsule glows, in which colours and how it moves: from the remote
// configuration's space-hold glow section and the account's "voiceFlowGlow" / "voiceWaveGlow"
// switches. Recomputed on every capsule update; nothing is cached.
namespace CapsuleGlow {

// The five tests in order: a configuration, its glow section, the desktop capsule switch, the
// mode's switch, the "voiceFlowGlow" feature.
[[nodiscard]] bool enabled(const RemoteConfig *config, ShortcutHUDView::Mode mode, const std::optional<Entitlements> &entitlements);
// "#RRGGBB" exactly → that opaque sRGB colour; anything else → clear (it keeps its place).
[[nodiscard]] QColor parseColor(const QString &text);
// The mode's dark palette, parsed; empty when the glow is off.
[[nodiscard]] QList<QColor> colors(const RemoteConfig *config, ShortcutHUDView::Mode mode, bool glowEnabled);
// The capsule surface's motion; "voiceWaveGlow" decides the wave.
[[nodiscard]] VoiceGlowMotion motion(const RemoteConfig *config, const std::optional<Entitlements> &entitlements);
// (peak × 0.45 + 0.3) × 0.65; 0.195 without bars.
[[nodiscard]] double highlightOpacity(std::optional<double> peak);

// The account's entitlements as the capsule reads them (the statistics store's current record).
void setEntitlementsSource(std::function<std::optional<Entitlements>()> source);
[[nodiscard]] std::optional<Entitlements> currentEntitlements();

} // namespace CapsuleGlow
