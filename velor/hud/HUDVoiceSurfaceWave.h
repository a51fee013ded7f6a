#pragma once

#include "effects/VoiceSurfacePipeline.h"
#include "hud/FloatingHUDPanel.h"
#include "hud/HUDSurfaceWave.h"
#include "remoteconfig/VoiceGlowMotionConfig.h"

#include "platform/time/Scheduler.h"
#include "platform/windows/ScreenCapture.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// What draws the wave: the shared surface-wave pipeline and its canvas (velor/effects). Tests put
// a double in its place. GUI thread.
class SurfaceWaveDrawing {
public:
    using Resources = VoiceSurfaceResources;
    virtual ~SurfaceWaveDrawing() = default;

    // The shared resources: at once when they are built, else once they are; none without a GPU.
    virtual void prepare(std::function<void(const std::optional<Resources> &)> done) = 0;
    // A running canvas over `host` (it lies above it, in the same parent); null when none can run.
    // `finished` runs once, when the canvas ends for whatever reason.
    virtual QQuickItem *startCanvas(QQuickItem *host, const Resources &resources, const VoiceSurfaceUniforms &uniforms,
                                    std::function<void()> finished) = 0;
    // Ends a canvas at once (its `finished` runs, if it has not yet).
    virtual void stopCanvas(QQuickItem *canvas) = 0;

    // The pipeline and canvas of velor/effects.
    [[nodiscard]] static std::unique_ptr<SurfaceWaveDrawing> standard();
};

// The screen's pixels under the wave panel, as the wave's canvas refracts them. It draws itself
// only where no compositing manager blends the panel (there it stands in for the desktop beneath);
// with one, only the canvas's snapshot of it shows.
class SurfaceWaveBackdrop final : public QQuickItem {
    Q_OBJECT

public:
    explicit SurfaceWaveBackdrop(QImage image, QQuickItem *parent = nullptr);
    [[nodiscard]] const QImage &image() const { return m_image; }

protected:
    QSGNode *updatePaintNode(QSGNode *node, UpdatePaintNodeData *) override;

private:
    QImage m_image;
};

// The ripple that spreads from the recording capsule over a picture of the screen around it when
// the microphone goes live: a click-through panel of at most 640 × 380 laid directly below the
// capsule. It shows only when the server's motion style for "desktopCapsule" is "wave", the
// account's "voiceWaveGlow" switch is on, motion is not reduced and there is an X11 screen. Every
// continuation of a start carries the generation token of that start and does nothing once a
// stop() has replaced it; at most one panel is built per generation. GUI thread.
class HUDVoiceSurfaceWave final : public QObject, public HUDSurfaceWave {
    Q_OBJECT

public:
    static constexpr double kMaxWidth = 640;
    static constexpr double kMaxHeight = 380;
    // The panel's bottom edge lies this far below the capsule's centre.
    static constexpr double kDrop = 96;
    static constexpr std::chrono::milliseconds kFallbackDelay{100};

    explicit HUDVoiceSurfaceWave(std::unique_ptr<SurfaceWaveDrawing> drawing = {}, QObject *parent = nullptr);
    ~HUDVoiceSurfaceWave() override;

    // --- HUDSurfaceWave
    void prepare() override;
    void start(FloatingHUDPanel &capsule, const QString &modeKey) override;
    void stop() override;

    // The panel rectangle for a capsule (window-system coordinates, y down): at most 640 × 380,
    // centred on the capsule, its bottom edge 96 below the capsule's centre, inside the screen's
    // visible area. None when that area is empty.
    [[nodiscard]] static std::optional<QRectF> panelRect(const QRectF &anchorFrame, const QRectF &screenFrame,
                                                         const QRectF &visibleFrame);
    // What the canvas is started with, for a panel and the capsule's centre (both y down).
    [[nodiscard]] static VoiceSurfaceUniforms uniforms(const QRectF &panel, const QPointF &anchorCentre,
                                                       const VoiceGlowMotion &motion, const QStringList &palette);

    // --- state, for tests
    [[nodiscard]] FloatingHUDPanel *panel() const { return m_panel; }
    [[nodiscard]] QUuid generation() const { return m_generation; }
    [[nodiscard]] std::optional<QUuid> startedGeneration() const { return m_startedGeneration; }
    [[nodiscard]] bool capturing() const { return bool(m_task); }
    [[nodiscard]] bool fallbackPending() const { return m_fallback.isActive(); }
    [[nodiscard]] qsizetype observerCount() const { return m_observers.size(); }

private:
    struct Attempt;
    struct CaptureTask {
        bool cancelled = false;
    };

    void resourcesArrived(const std::shared_ptr<Attempt> &attempt, const std::optional<VoiceSurfacePipeline::Resources> &resources);
    void presentWave(const std::shared_ptr<Attempt> &attempt, ScreenCapture::Picture backdrop);
    void canvasFinished(const QPointer<FloatingHUDPanel> &panel, const QUuid &token);
    void anchorChanged();
    void removeObservers();
    void cancelTasks();

    std::unique_ptr<SurfaceWaveDrawing> m_drawing;
    QPointer<FloatingHUDPanel> m_panel;
    QPointer<QQuickItem> m_canvas;
    std::shared_ptr<CaptureTask> m_task;
    ScheduledCall m_fallback;
    std::optional<QUuid> m_startedGeneration;
    QUuid m_generation = QUuid::createUuid();
    QList<QMetaObject::Connection> m_observers;
};
