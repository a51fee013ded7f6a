/*
 * Runs the flow glow's frame loop and hands its uniforms to the scene graph. The setters only
 * store inputs in the renderer, so while the canvas runs a change shows at the next frame step.
 * Once updatePaused() finds the canvas enabled, in a window and with resources, scheduleFrame()
 * calls drawFrame() at once or after a delay. drawFrame() steps the renderer, stores m_uniforms
 * and calls update(); updatePaintNode() then copies them into the node, and the window's
 * frameSwapped signal leads back to scheduleFrame().
 */
#include "effects/VoiceFlowCanvas.h"

#include "effects/VoiceEffectNode.h"
#include "platform/time/Clock.h"

#include <QPointer>
#include <QQuickWindow>

#include <cmath>

namespace {

// The scene graph tells materials apart by the address of their type, so one object serves the
// nodes of every canvas.
QSGMaterialType flowMaterialType;

// An entry that does not convert becomes an invalid QColor, which the renderer later replaces with
// white.
QList<QColor> toColors(const QVariantList &values)
{
    QList<QColor> colors;
    colors.reserve(values.size());
    for (const QVariant &value : values)
        colors.append(value.value<QColor>());
    return colors;
}

} // namespace

VoiceFlowCanvas::VoiceFlowCanvas(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    followWindow(window()); // a parent given here is not announced to itemChange()
    // The QPointer turns null when the canvas is destroyed, so resources delivered later are
    // dropped instead of reaching a dead object.
    QPointer<VoiceFlowCanvas> canvas(this);
    VoiceFlowPipeline::shared().prepare([canvas](const std::optional<VoiceFlowPipeline::Resources> &resources) {
        if (!canvas || !resources)
            return;
        canvas->m_resources = resources;
        canvas->updatePaused();
        canvas->update();
    });
}

// The pending call captures `this`, so it must not outlive the canvas.
VoiceFlowCanvas::~VoiceFlowCanvas() { m_nextFrame.cancel(); }

void VoiceFlowCanvas::setLevel(qreal level)
{
    m_renderer.level = float(level);
    Q_EMIT inputsChanged();
}

void VoiceFlowCanvas::setColors(const QVariantList &colors)
{
    // The original list is kept because setDark() has to convert it again: the renderer takes
    // palette and appearance in one call.
    m_colors = colors;
    m_renderer.setColors(toColors(colors), m_dark);
    Q_EMIT inputsChanged();
}

void VoiceFlowCanvas::setDark(bool dark)
{
    m_dark = dark;
    m_renderer.setColors(toColors(m_colors), m_dark);
    Q_EMIT inputsChanged();
}

void VoiceFlowCanvas::setMotion(const VoiceGlowMotion &motion)
{
    m_renderer.motion = motion;
    Q_EMIT inputsChanged();
}

void VoiceFlowCanvas::setVisualState(qreal state)
{
    m_renderer.setVisualState(float(state));
    Q_EMIT inputsChanged();
}

void VoiceFlowCanvas::setRound(bool round)
{
    m_renderer.round = round;
    Q_EMIT inputsChanged();
}

void VoiceFlowCanvas::setIntensity(qreal intensity)
{
    m_renderer.intensity = float(intensity);
    Q_EMIT inputsChanged();
}

void VoiceFlowCanvas::setFlowEnabled(bool enabled)
{
    if (m_flowEnabled == enabled)
        return;
    m_flowEnabled = enabled;
    Q_EMIT flowEnabledChanged();
    updatePaused();
}

void VoiceFlowCanvas::showUniforms(const FlowUniforms &uniforms)
{
    m_uniforms = uniforms;
    update();
}

void VoiceFlowCanvas::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change != ItemSceneChange)
        return;
    followWindow(value.window);
    updatePaused();
}

void VoiceFlowCanvas::followWindow(QQuickWindow *window)
{
    // The old connection goes first, otherwise a canvas moved between windows would be driven by
    // the frames of both.
    disconnect(m_frameClock);
    // Each frame the window has put on screen asks for the next step; emitted on the render
    // thread with the threaded loop, so delivered queued here.
    if (window)
        m_frameClock = connect(window, &QQuickWindow::frameSwapped, this, &VoiceFlowCanvas::scheduleFrame);
}

void VoiceFlowCanvas::updatePaused()
{
    const bool paused = !(m_flowEnabled && window() && m_resources);
    if (paused) {
        // With no previous time the first step after a pause advances by zero, so the paused time
        // never enters phase or age.
        m_renderer.last = 0;
        m_nextFrame.cancel();
    }
    if (paused != m_paused) {
        m_paused = paused;
        Q_EMIT pausedChanged();
    }
    if (!m_paused)
        scheduleFrame();
}

void VoiceFlowCanvas::scheduleFrame()
{
    // A call already pending will draw the next frame, so further swaps do not stack up more of
    // them.
    if (m_paused || m_nextFrame.isActive())
        return;
    // With the last frame at 10.000 s and now 10.016 s, about 0.0173 s remain, rounded up to an 18
    // ms delay so the call is not set too early. The initial m_lastFrameAt of -1e9 makes the very
    // first wait negative, so that frame is drawn at once.
    const double wait = m_lastFrameAt + frameInterval - Clock::shared().uptimeSeconds();
    if (wait <= 0.001) {
        drawFrame();
        return;
    }
    m_nextFrame = Scheduler::shared().after(std::chrono::milliseconds(qint64(std::ceil(wait * 1000))), this,
                                            [this] { drawFrame(); });
}

void VoiceFlowCanvas::drawFrame()
{
    // This method is public, so a direct call may arrive while a scheduled one waits; cancelling
    // it avoids a second step right after this one.
    m_nextFrame.cancel();
    if (!window() || !m_resources) {
        m_renderer.last = 0;
        return;
    }
    const double now = Clock::shared().uptimeSeconds();
    m_lastFrameAt = now;
    m_renderer.step(now);
    m_uniforms = m_renderer.uniforms(size());
    update();
}

QSGNode *VoiceFlowCanvas::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    // The old node belongs to this method, so it is deleted before null is returned; a later call
    // with a usable size builds a new one.
    if (!m_resources || width() <= 0 || height() <= 0) {
        delete old;
        return nullptr;
    }
    auto *node = static_cast<VoiceEffectNode *>(old);
    if (!node)
        node = new VoiceEffectNode(&flowMaterialType, m_resources->vertexShader, m_resources->fragmentShader);
    // uv runs from -1 to 1 with y up: (-1, 1) at the top-left corner.
    node->setRect(boundingRect(), QRectF(-1, 1, 2, -2));
    // QByteArray copies the bytes, so the node's record stays unchanged when the next step
    // rewrites m_uniforms.
    node->effectMaterial()->record = QByteArray(reinterpret_cast<const char *>(&m_uniforms), sizeof(FlowUniforms));
    node->markDirty(QSGNode::DirtyMaterial);
    return node;
}
