/*
 * Derives the capsule's glow from the remote configuration and the account's entitlements, both
 * passed in by the caller. The result of enabled is meant to be handed to colors, while motion
 * depends on its own feature and does not look at that result. The only state is the entitlements
 * source, a replaceable callback that currentEntitlements asks anew on each call.
 */
#include "hud/CapsuleGlow.h"

#include "remoteconfig/RemoteConfig.h"

namespace CapsuleGlow {

namespace {

std::function<std::optional<Entitlements>()> &entitlementsSource()
{
    // A function-local static is built on first use, so a setter running during another file's
    // static initialisation still finds it ready.
    static std::function<std::optional<Entitlements>()> source;
    return source;
}

bool featureOn(ServerFeature feature, const std::optional<Entitlements> &entitlements)
{
    // Any state other than on counts as off here.
    return Entitlements::featureState(feature, entitlements) == ServerFeatureState::on;
}

} // namespace

bool enabled(const RemoteConfig *config, ShortcutHUDView::Mode mode, const std::optional<Entitlements> &entitlements)
{
    if (!config || !config->spaceHoldGlow)
        return false;
    const VoiceFlowEffects &effects = config->spaceHoldGlow->effects;
    if (!effects.desktopCapsule || !effects.desktopModes.isEnabled(ShortcutHUDView::glowKey(mode)))
        return false;
    return featureOn(ServerFeature::voiceFlowGlow, entitlements);
}

QColor parseColor(const QString &text)
{
    if (text.size() != 7 || !text.startsWith(QLatin1Char('#')))
        return QColor(Qt::transparent);
    bool ok = false;
    // "#FF8000" reads as 0xFF8000, which the shifts below split into 255, 128 and 0.
    const uint value = text.mid(1).toUInt(&ok, 16);
    // toUInt accepts a sign or blanks; six hexadecimal digits only.
    for (const QChar c : text.mid(1)) {
        // A character outside ASCII is replaced by 'x', which is no hexadecimal digit, because
        // isxdigit is undefined for values beyond unsigned char. The test also stops a "0x"
        // prefix, which toUInt takes in base 16.
        if (!isxdigit(c.unicode() < 128 ? char(c.unicode()) : 'x'))
            ok = false;
    }
    if (!ok)
        return QColor(Qt::transparent);
    return QColor::fromRgbF(float((value >> 16) & 0xFF) / 255.0f, float((value >> 8) & 0xFF) / 255.0f,
                            float(value & 0xFF) / 255.0f, 1.0f);
}

QList<QColor> colors(const RemoteConfig *config, ShortcutHUDView::Mode mode, bool glowEnabled)
{
    if (!glowEnabled || !config || !config->spaceHoldGlow)
        return {};
    QList<QColor> list;
    for (const QString &entry : config->spaceHoldGlow->palette(ShortcutHUDView::glowKey(mode), true))
        list.append(parseColor(entry));
    return list;
}

VoiceGlowMotion motion(const RemoteConfig *config, const std::optional<Entitlements> &entitlements)
{
    // Without a glow section a default-built motion configuration is used, so the caller still
    // gets a motion.
    const VoiceGlowMotionConfig motionConfig = config && config->spaceHoldGlow ? config->spaceHoldGlow->motion : VoiceGlowMotionConfig();
    return motionConfig.motion(QStringLiteral("desktopCapsule"), featureOn(ServerFeature::voiceWaveGlow, entitlements));
}

double highlightOpacity(std::optional<double> peak)
{
    // A peak of 1 gives 0.75 × 0.65 = 0.4875.
    return ((peak ? *peak : 0.0) * 0.45 + 0.3) * 0.65;
}

void setEntitlementsSource(std::function<std::optional<Entitlements>()> source) { entitlementsSource() = std::move(source); }

std::optional<Entitlements> currentEntitlements()
{
    const auto &source = entitlementsSource();
    // With no source set, or an empty one, the entitlements are unknown rather than an error.
    return source ? source() : std::nullopt;
}

} // namespace CapsuleGlow
