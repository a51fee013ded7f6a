#include "effects/VoiceAgentLook.h"

#include "platform/notifications/NotificationCenter.h"
#include "remoteconfig/RemoteConfig.h"
#include "window/StatsStoring.h"

#include <QColor>

namespace {
QPointer<StatsStoring> g_stats;
}

VoiceAgentLook::VoiceAgentLook(QObject *parent) : QObject(parent)
{
    NotificationCenter::defaultCenter().addObserver(RemoteConfig::updatedNotification, this,
                                                    [this](const Notification &) { reload(); });
}

void VoiceAgentLook::setPaletteOverridden(bool overridden)
{
    if (m_paletteOverridden == overridden)
        return;
    m_paletteOverridden = overridden;
    Q_EMIT lookChanged();
}

void VoiceAgentLook::setStatsStore(StatsStoring *stats) { g_stats = stats; }

void VoiceAgentLook::reload()
{
    const std::shared_ptr<const RemoteConfig> config = RemoteConfig::cached();
    const RemoteSpaceHoldGlowConfig glow =
        config && config->spaceHoldGlow ? *config->spaceHoldGlow : RemoteSpaceHoldGlowConfig{};
    const bool enabled = !g_stats || g_stats->isFeatureOn(ServerFeature::voiceWaveGlow);
    m_motion = glow.motion.motion(QStringLiteral("agent"), enabled);
    if (!m_paletteOverridden)
        m_colors = parsePalette(glow.palette(QStringLiteral("ask"), true));
    Q_EMIT lookChanged();
}

QVariantList VoiceAgentLook::parsePalette(const QStringList &hexColors)
{
    QVariantList colors;
    for (const QString &hex : hexColors) {
        const QString digits = hex.mid(1);
        bool ok = false;
        const uint value = digits.toUInt(&ok, 16);
        if (digits.isEmpty() || !ok)
            continue;
        colors.append(QColor::fromRgbF(float((value >> 16) & 0xFF) / 255.0f, float((value >> 8) & 0xFF) / 255.0f,
                                       float(value & 0xFF) / 255.0f, 1.0f));
    }
    if (colors.isEmpty())
        colors.append(QColor(Qt::white));
    return colors;
}
