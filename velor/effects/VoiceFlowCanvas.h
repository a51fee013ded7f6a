#pragma once

#include "effects/VoiceFlowPipeline.h"
#include "effects/VoiceFlowRenderer.h"
#include "platform/time/Scheduler.h"

#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The flow glow's GPU canvas. It draws while it is enabled, in a window and the shared pipeline
// has delivered its resources; otherwise it is paused. While it runs it steps its renderer on its
// window's frames, at most 30 times a second, with time from Clock::shared(). Takes no input.
class VoiceFlowCanvas : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal level READ level WRITE setLevel NOTIFY inputsChanged)
    Q_PROPERTY(QVariantList colors READ colors WRITE setColors NOTIFY inputsChanged)
    Q_PROPERTY(bool dark READ isDark WRITE setDark NOTIFY inputsChanged)
    Q_PROPERTY(VoiceGlowMotion motion READ motion WRITE setMotion NOTIFY inputsChanged)
    Q_PROPERTY(qreal visualState READ visualState WRITE setVisualState NOTIFY inputsChanged)
    Q_PROPERTY(bool round READ isRound WRITE setRound NOTIFY inputsChanged)
    Q_PROPERTY(qreal intensity READ intensity WRITE setIntensity NOTIFY inputsChanged)
    // True until the canvas is taken out of use.
    Q_PROPERTY(bool flowEnabled READ isFlowEnabled WRITE setFlowEnabled NOTIFY flowEnabledChanged)
    Q_PROPERTY(bool paused READ isPaused NOTIFY pausedChanged)

public:
    static constexpr double frameInterval = 1.0 / 30.0;

    explicit VoiceFlowCanvas(QQuickItem *parent = nullptr);
    ~VoiceFlowCanvas() override;

    [[nodiscard]] qreal level() const { return m_renderer.level; }
    void setLevel(qreal level);
    [[nodiscard]] QVariantList colors() const { return m_colors; }
    void setColors(const QVariantList &colors);
    [[nodiscard]] bool isDark() const { return m_dark; }
    void setDark(bool dark);
    [[nodiscard]] VoiceGlowMotion motion() const { return m_renderer.motion; }
    void setMotion(const VoiceGlowMotion &motion);
    [[nodiscard]] qreal visualState() const { return m_renderer.visualState; }
    void setVisualState(qreal state);
    [[nodiscard]] bool isRound() const { return m_renderer.round; }
    void setRound(bool round);
    [[nodiscard]] qreal intensity() const { return m_renderer.intensity; }
    void setIntensity(qreal intensity);
    [[nodiscard]] bool isFlowEnabled() const { return m_flowEnabled; }
    void setFlowEnabled(bool enabled);
    [[nodiscard]] bool isPaused() const { return m_paused; }

    [[nodiscard]] const VoiceFlowRenderer &renderer() const { return m_renderer; }
    [[nodiscard]] bool hasResources() const { return m_resources.has_value(); }
    // The uniforms of the frame on screen.
    [[nodiscard]] const FlowUniforms &frameUniforms() const { return m_uniforms; }
    // Shows these uniforms until the next frame step (fixed frames for tests and benchmarks).
    void showUniforms(const FlowUniforms &uniforms);

    // One frame step: advances the renderer and puts the frame on screen.
    void drawFrame();

Q_SIGNALS:
    void inputsChanged();
    void flowEnabledChanged();
    void pausedChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *node, UpdatePaintNodeData *) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    // Paused unless enabled, in a window and resourced; a pause forgets the last frame time.
    void updatePaused();
    void followWindow(QQuickWindow *window);
    // Asks for the next frame step, no sooner than frameInterval after the last one.
    void scheduleFrame();

    VoiceFlowRenderer m_renderer;
    QVariantList m_colors;
    bool m_dark = false;
    bool m_flowEnabled = true;
    bool m_paused = true;
    std::optional<VoiceFlowPipeline::Resources> m_resources;
    FlowUniforms m_uniforms;
    double m_lastFrameAt = -1e9;
    ScheduledCall m_nextFrame;
    QMetaObject::Connection m_frameClock;
};
