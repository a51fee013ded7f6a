#include "effects/SurfaceWaveAnchor.h"

#include "effects/VoiceSurfaceWave.h"
#include "platform/accessibility/ReduceMotion.h"
#include "platform/time/Clock.h"
#include "platform/time/Scheduler.h"

#include <QPointer>
#include <QQuickWindow>

#include <algorithm>

namespace {

QList<QColor> toColors(const QVariantList &values)
{
    QList<QColor> colors;
    for (const QVariant &value : values)
        colors.append(value.value<QColor>());
    return colors;
}

} // namespace

SurfaceWaveAnchor::SurfaceWaveAnchor(QQuickItem *parent) : QQuickItem(parent) {}

SurfaceWaveAnchor::~SurfaceWaveAnchor() { dismantle(window()); }

void SurfaceWaveAnchor::setActive(bool active)
{
    m_active = active;
    Q_EMIT inputsChanged();
    applyInputs();
}

void SurfaceWaveAnchor::setMotion(const VoiceGlowMotion &motion)
{
    m_motion = motion;
    Q_EMIT inputsChanged();
    applyInputs();
}

void SurfaceWaveAnchor::setColors(const QVariantList &colors)
{
    m_colors = colors;
    Q_EMIT inputsChanged();
    applyInputs();
}

void SurfaceWaveAnchor::setDark(bool dark)
{
    m_dark = dark;
    Q_EMIT inputsChanged();
    applyInputs();
}

QQuickItem *SurfaceWaveAnchor::host() const { return window() ? window()->contentItem() : nullptr; }

void SurfaceWaveAnchor::applyInputs()
{
    const bool wanted = m_active && m_motion.wave > 0;
    const bool starting = wanted && !m_wanted;
    m_wanted = wanted;
    if (m_motion.wave <= 0)
        return;
    if (!m_active && host())
        VoiceSurfaceWave::stop(host(), VoiceSurfaceWave::Owner::agent);
    if (starting) {
        // After the update that caused it; the trigger checks again that the wave is still wanted.
        QPointer<SurfaceWaveAnchor> anchor(this);
        Scheduler::shared().after(std::chrono::milliseconds(0), this,
                                  [anchor, colors = toColors(m_colors), motion = m_motion, dark = m_dark] {
                                      VoiceSurfaceWave::trigger(anchor, colors, motion, dark);
                                  });
    }
}

void SurfaceWaveAnchor::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemSceneChange && !value.window)
        dismantle(window()); // still the window it leaves
    QQuickItem::itemChange(change, value);
}

void SurfaceWaveAnchor::dismantle(QQuickWindow *window)
{
    m_wanted = false;
    if (window && window->contentItem())
        VoiceSurfaceWave::stop(window->contentItem(), VoiceSurfaceWave::Owner::agent);
}

namespace VoiceSurfaceWave {

namespace {

struct AgentRequest {
    QPointer<QQuickItem> host;
    std::shared_ptr<Epoch> epoch;
    QPointer<SurfaceWaveAnchor> anchor;
    double startTime = 0;
    VoiceGlowMotion motion;
    float duration = 0;
    QPointF origin;
    QStringList palette;
    bool dark = false;

    [[nodiscard]] bool stillWanted() const
    {
        if (!host || !anchor || !anchor->isWanted() || !host->window())
            return false;
        const std::shared_ptr<Epoch> current = VoiceSurfaceWave::epoch(host);
        return current && current->token == epoch->token;
    }
    void cleanUp() const
    {
        if (host)
            removeEpoch(host, epoch->token);
    }
};

VoiceSurfaceUniforms agentUniforms(const AgentRequest &request, QSizeF hostSize)
{
    const float w = float(hostSize.width()), h = float(hostSize.height());
    const float shorter = std::min(w, h);
    const float startRadius = 0;
    const float travel = shorter * 0.5f - startRadius;
    VoiceSurfaceUniforms u;
    u.size = {w, h};
    u.origin = {float(request.origin.x()), float(request.origin.y())};
    u.region = {0, 0, w, h};
    u.age = 0;
    u.duration = request.duration;
    u.band = 36;
    u.amplitude = request.motion.strength * 12 * request.motion.refraction / 0.055f;
    u.dispersion = request.motion.dispersion;
    u.dark = request.dark ? 1 : 0;
    u.tint = request.motion.strength * 0.48f;
    u.fadeDistance = shorter * 0.5f;
    u.propagationSpeed = (travel >= 1 ? 1.8f * travel : 1.8f) / request.duration;
    u.overlay = 3; // light only
    u.padding1 = startRadius;
    u.padding2 = 0;
    const QStringList palette = request.palette.isEmpty() ? QStringList{QStringLiteral("#FFFFFF")} : request.palette;
    u.color0 = color(0, palette);
    u.color1 = color(1, palette);
    u.color2 = color(2, palette);
    u.color3 = color(3, palette);
    return u;
}

void makeAgentCanvas(const AgentRequest &request, const VoiceSurfacePipeline::Resources &resources)
{
    if (!request.stillWanted() || request.host->width() <= 0 || request.host->height() <= 0) {
        request.cleanUp();
        return;
    }
    if (Clock::shared().uptimeSeconds() - request.startTime >= request.duration) {
        request.cleanUp(); // over before it began
        return;
    }
    QPointer<QQuickItem> host = request.host;
    const std::shared_ptr<Epoch> epoch = request.epoch;
    VoiceSurfaceWaveCanvas *canvas = makeCanvas(host, resources, Owner::agent, request.startTime,
                                                agentUniforms(request, host->size()), [host, epoch] {
                                                    epoch->canvas = nullptr;
                                                    if (host)
                                                        removeEpoch(host, epoch->token);
                                                });
    if (canvas && !canvas->isStopped())
        epoch->canvas = canvas;
    if (!epoch->canvas)
        request.cleanUp();
}

} // namespace

void trigger(SurfaceWaveAnchor *anchor, const QList<QColor> &colors, const VoiceGlowMotion &motion, bool dark)
{
    if (!anchor || !anchor->isWanted() || !anchor->host())
        return;
    QQuickItem *host = anchor->host();
    QStringList palette;
    for (const QColor &color : colors)
        palette.append(hexString(color));
    const QPointF origin = anchor->mapToItem(host, QPointF(anchor->width() / 2, anchor->height() / 2));
    const std::optional<float> duration = usableDuration(motion.duration);
    if (motion.wave <= 0 || !duration || !host->window() || ReduceMotion::shared().isReduced())
        return;

    stop(host, std::nullopt); // one wave per window, whoever started the last one
    auto epoch = std::make_shared<Epoch>();
    epoch->owner = Owner::agent;
    setEpoch(host, epoch);
    AgentRequest request{host, epoch, anchor, Clock::shared().uptimeSeconds(), motion, *duration, origin, palette, dark};
    VoiceSurfacePipeline::shared().prepare([request](const std::optional<VoiceSurfacePipeline::Resources> &resources) {
        if (!resources || !request.stillWanted()) {
            request.cleanUp();
            return;
        }
        // Made on a later turn, after whatever update is under way; checked again then.
        Scheduler::shared().after(std::chrono::milliseconds(0), request.host,
                                  [request, resources = *resources] { makeAgentCanvas(request, resources); });
    });
}

} // namespace VoiceSurfaceWave
