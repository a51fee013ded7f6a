/*
 * Runs one ripple at a time around the recording capsule. start() checks whether a wave may show,
 * then passes an Attempt through resourcesArrived() to presentWave(), which builds the panel and
 * starts the canvas in it. These steps can finish much later, so each compares the attempt's token
 * with m_generation, which stop() replaces. A screen picture and a timer race to presentWave(),
 * and m_startedGeneration lets the first one through. A wave ends through canvasFinished() when
 * its canvas is done, or through stop() when the caller asks or the capsule moves, resizes, hides
 * or dies.
 */
#include "hud/HUDVoiceSurfaceWave.h"

#include "effects/VoiceSurfaceWave.h"
#include "hud/FloatingHUDPanel.h"
#include "hud/CapsuleGlow.h"
#include "remoteconfig/RemoteConfig.h"

#include "platform/accessibility/ReduceMotion.h"
#include "platform/time/Clock.h"
#include "platform/windows/FloatingPanelSystem.h"

#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <QSGTexture>

#include <algorithm>
#include <cmath>

namespace {

class StandardDrawing final : public SurfaceWaveDrawing {
public:
    void prepare(std::function<void(const std::optional<Resources> &)> done) override
    {
        VoiceSurfacePipeline::shared().prepare(std::move(done));
    }
    QQuickItem *startCanvas(QQuickItem *host, const Resources &resources, const VoiceSurfaceUniforms &uniforms,
                            std::function<void()> finished) override
    {
        return VoiceSurfaceWave::makeCanvas(host, resources, VoiceSurfaceWave::Owner::recording,
                                            Clock::shared().uptimeSeconds(), uniforms, std::move(finished));
    }
    void stopCanvas(QQuickItem *canvas) override
    {
        // The cast gives null for a null canvas or an item of another type, and the call then does
        // nothing.
        if (auto *wave = qobject_cast<VoiceSurfaceWaveCanvas *>(canvas))
            wave->finish();
    }
};

// The screen a panel is placed on: the one holding the capsule's centre, else the one it overlaps.
std::optional<FloatingPanelSystem::Screen> screenOf(const QRectF &frame)
{
    // The centre is tried on all screens before overlap is considered, so a capsule straddling two
    // screens goes to the one holding its centre even if the other is listed first.
    const QList<FloatingPanelSystem::Screen> screens = FloatingPanelSystem::shared().screens();
    for (const FloatingPanelSystem::Screen &screen : screens)
        if (QRectF(screen.frame).contains(frame.center()))
            return screen;
    // Reached when the centre lies on no screen, as with a capsule pushed mostly off the edge. The
    // first overlapping screen in list order wins, not the one with the largest overlap.
    for (const FloatingPanelSystem::Screen &screen : screens)
        if (QRectF(screen.frame).intersects(frame))
            return screen;
    return std::nullopt;
}

QRect devicePixels(const QRectF &rect, qreal ratio)
{
    return QRectF(rect.x() * ratio, rect.y() * ratio, rect.width() * ratio, rect.height() * ratio).toAlignedRect();
}

} // namespace

std::unique_ptr<SurfaceWaveDrawing> SurfaceWaveDrawing::standard() { return std::make_unique<StandardDrawing>(); }

// --- the backdrop

SurfaceWaveBackdrop::SurfaceWaveBackdrop(QImage image, QQuickItem *parent) : QQuickItem(parent), m_image(std::move(image))
{
    // Without this flag Qt Quick does not call updatePaintNode() and the picture is not drawn.
    setFlag(ItemHasContents);
}

QSGNode *SurfaceWaveBackdrop::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0) {
        // Returning null does not free the old node; the item has to delete it itself.
        delete old;
        return nullptr;
    }
    auto *node = static_cast<QSGSimpleTextureNode *>(old);
    if (!node) {
        node = new QSGSimpleTextureNode;
        // The node frees the texture along with itself. The texture is made just once per node,
        // which is enough because m_image does not change after construction.
        node->setOwnsTexture(true);
        node->setTexture(window()->createTextureFromImage(m_image));
        node->setFiltering(QSGTexture::Linear);
    }
    node->setRect(boundingRect());
    return node;
}

// --- the wave

// What one start carries to its continuations.
struct HUDVoiceSurfaceWave::Attempt {
    // The value of m_generation when the attempt began; once the two differ, the attempt is dead.
    QUuid token;
    // Turns null if the capsule is destroyed while the attempt waits.
    QPointer<QWindow> anchor;
    QRectF anchorFrame; // y down
    QRectF rect;        // the panel, y down
    VoiceGlowMotion motion;
    QStringList palette;
    // Lowers the resolution of the requested screen picture.
    bool powerConstrained = false;
    qreal pixelRatio = 1;
    VoiceSurfacePipeline::Resources resources; // once they have arrived
};

// A null drawing is replaced by the standard one, so the other methods use m_drawing without
// checking it.
HUDVoiceSurfaceWave::HUDVoiceSurfaceWave(std::unique_ptr<SurfaceWaveDrawing> drawing, QObject *parent)
    : QObject(parent), m_drawing(drawing ? std::move(drawing) : SurfaceWaveDrawing::standard())
{
}

HUDVoiceSurfaceWave::~HUDVoiceSurfaceWave()
{
    // Copied first because stop() clears m_panel. If closing has already destroyed the panel, the
    // pointer is null and the delete does nothing.
    const QPointer<FloatingHUDPanel> panel = m_panel;
    stop();
    delete panel.data(); // closed, and not left for an event loop that may not turn again
}

// The empty callback means nothing follows from this call, so an implementation of
// SurfaceWaveDrawing has to accept one.
void HUDVoiceSurfaceWave::prepare() { m_drawing->prepare({}); }

std::optional<QRectF> HUDVoiceSurfaceWave::panelRect(const QRectF &anchorFrame, const QRectF &screenFrame,
                                                     const QRectF &visibleFrame)
{
    const QRectF area = visibleFrame.intersected(screenFrame);
    if (area.width() <= 0 || area.height() <= 0)
        return std::nullopt;
    // Take a visible area of 1920 × 1040 at (0, 0) and a capsule centred at (960, 1000). The panel
    // is 640 × 380, and x0 is 640. y0 is 1000 + 96 - 380 = 716, which would end at 1096, so it is
    // pulled up to 1040 - 380 = 660.
    const double w = std::min(area.width(), kMaxWidth);
    const double h = std::min(area.height(), kMaxHeight);
    const double x0 = anchorFrame.center().x() - w / 2;
    // The bottom edge lies kDrop below the capsule's centre (y grows downwards here).
    const double y0 = anchorFrame.center().y() + kDrop - h;
    // w and h never exceed the area, so both limits can be met at once; on a narrow screen the
    // panel simply fills the width.
    const double x = std::min(std::max(x0, area.left()), area.right() - w);
    const double y = std::min(std::max(y0, area.top()), area.bottom() - h);
    return QRectF(x, y, w, h);
}

VoiceSurfaceUniforms HUDVoiceSurfaceWave::uniforms(const QRectF &panel, const QPointF &anchorCentre,
                                                   const VoiceGlowMotion &motion, const QStringList &palette)
{
    const float w = float(panel.width()), h = float(panel.height());
    // An empty palette becomes plain white, so color() gets a list with at least one entry.
    const QStringList colours = palette.isEmpty() ? QStringList{QStringLiteral("#FFFFFF")} : palette;
    VoiceSurfaceUniforms u;
    u.size = {w, h};
    // The capsule's centre in panel coordinates: centre (960, 1000) in a panel at (640, 660) gives
    // (320, 340).
    u.origin = {float(anchorCentre.x() - panel.x()), float(anchorCentre.y() - panel.y())};
    u.region = {0, 0, w, h};
    u.age = 0;
    u.duration = motion.duration;
    u.band = 44;
    // Scaled so that a refraction of 0.055 gives strength × 12; a refraction of 0.11 at strength 1
    // gives 24.
    u.amplitude = motion.strength * 12 * motion.refraction / 0.055f;
    u.dispersion = motion.dispersion;
    u.dark = 1;
    u.tint = motion.strength * 0.4f;
    u.fadeDistance = std::min(w, h) * 0.5f;
    // A 640 × 380 panel has a fade distance of 190, so the speed is 342 / duration. Fade distances
    // below 1 count as 1, which keeps the speed from dropping to zero on a tiny panel.
    u.propagationSpeed = (u.fadeDistance >= 1 ? u.fadeDistance * 1.8f : 1.8f) / motion.duration;
    u.overlay = 1;
    u.padding1 = 0;
    u.padding2 = 0;
    u.color0 = VoiceSurfaceWave::color(0, colours);
    u.color1 = VoiceSurfaceWave::color(1, colours);
    u.color2 = VoiceSurfaceWave::color(2, colours);
    u.color3 = VoiceSurfaceWave::color(3, colours);
    u.capsule = {0, 0, 0, 0};
    u.controlsOpacity = 0;
    u.includesOverlay = 0;
    u.backdropFromWeight = 0;
    return u;
}

void HUDVoiceSurfaceWave::start(FloatingHUDPanel &capsule, const QString &modeKey)
{
    // Comes before the checks, so a start that is then refused still ends the previous wave.
    stop();
    const std::shared_ptr<const RemoteConfig> config = RemoteConfig::cached();
    const VoiceGlowMotion motion = CapsuleGlow::motion(config.get(), CapsuleGlow::currentEntitlements());
    if (!(motion.wave > 0))
        return;
    if (ReduceMotion::shared().isReduced())
        return;
    // Without an X11 screen there is nothing to lay the panel over.
    if (!ScreenCapture::shared().isAvailable())
        return;
    const QRectF anchorFrame = capsule.geometry();
    const std::optional<FloatingPanelSystem::Screen> screen = screenOf(anchorFrame);
    if (!screen)
        return;
    const bool powerConstrained = VoiceSurfaceWave::isPowerConstrained();
    const std::optional<QRectF> rect = panelRect(anchorFrame, screen->frame, screen->available);
    if (!rect)
        return;

    auto attempt = std::make_shared<Attempt>();
    // Must be read after stop() above, which has just replaced it.
    attempt->token = m_generation;
    attempt->anchor = &capsule;
    attempt->anchorFrame = anchorFrame;
    attempt->rect = *rect;
    attempt->motion = motion;
    // Without a configuration or glow settings the palette stays empty, and uniforms() falls back
    // to white.
    attempt->palette = config && config->spaceHoldGlow ? config->spaceHoldGlow->palette(modeKey, true) : QStringList();
    attempt->powerConstrained = powerConstrained;
    attempt->pixelRatio = capsule.devicePixelRatio();
    // The callback may come after this object is gone, and it may also run inside prepare() when
    // the resources are already built. The attempt is therefore filled in completely before the
    // call.
    QPointer<HUDVoiceSurfaceWave> self(this);
    m_drawing->prepare([self, attempt](const std::optional<VoiceSurfacePipeline::Resources> &resources) {
        if (self)
            self->resourcesArrived(attempt, resources);
    });
}

void HUDVoiceSurfaceWave::resourcesArrived(const std::shared_ptr<Attempt> &attempt,
                                           const std::optional<VoiceSurfacePipeline::Resources> &resources)
{
    // The capsule may have been destroyed or hidden, or the wave stopped or restarted, while the
    // resources were being built.
    if (!attempt->anchor || !attempt->anchor->isVisible() || m_generation != attempt->token)
        return;
    if (!resources)
        return; // no GPU: no wave
    auto ready = std::make_shared<Attempt>(*attempt);
    ready->resources = *resources;
    QPointer<HUDVoiceSurfaceWave> self(this);

    // The capsule is left out of the picture by its rectangle.
    const double scale = attempt->powerConstrained ? 1.0 : 1.5;
    ScreenCapture::Request request;
    request.rect = devicePixels(ready->rect, ready->pixelRatio);
    request.cutOuts = {devicePixels(ready->anchorFrame, ready->pixelRatio)};
    // The area is given in device pixels, but the picture's size follows the logical size: 640 ×
    // 380 gives 960 × 570, or 640 × 380 under the power constraint, whatever the pixel ratio.
    request.size = QSize(int(ready->rect.width() * scale), int(ready->rect.height() * scale));
    auto task = std::make_shared<CaptureTask>();
    // Stored before the capture is requested, so that a callback running at once finds its own
    // task here and clears it.
    m_task = task;
    ScreenCapture::shared().capture(request, [self, task, ready](ScreenCapture::Picture picture) {
        if (!self || task->cancelled)
            return;
        if (self->m_task == task)
            self->m_task.reset();
        self->presentWave(ready, std::move(picture));
    });
    // A slow picture never holds the wave up: after this the wave runs over a transparent one.
    m_fallback = Scheduler::shared().after(kFallbackDelay, this, [self, ready] {
        if (self)
            self->presentWave(ready, std::nullopt);
    });
}

void HUDVoiceSurfaceWave::presentWave(const std::shared_ptr<Attempt> &attempt, ScreenCapture::Picture backdrop)
{
    QWindow *anchor = attempt->anchor;
    // The frame must match exactly, because the picture, its cut-out and the panel's position were
    // all worked out for the capsule's place at start. The last test turns away whichever of
    // picture and timer comes second.
    if (!anchor || !anchor->isVisible() || QRectF(anchor->geometry()) != attempt->anchorFrame
        || m_generation != attempt->token || m_startedGeneration == attempt->token)
        return;
    // Set before the checks below, so an attempt that gives up there is used up too, and a picture
    // arriving after the timer is not shown.
    m_startedGeneration = attempt->token;
    m_fallback.cancel();
    m_fallback = {};

    const bool translucent = FloatingPanelSystem::shared().compositing();
    // Without a compositing manager the panel cannot be see-through: it shows the picture of what
    // lies beneath instead, and without one there is nothing to show.
    if (!translucent && !backdrop)
        return;
    QImage source;
    if (backdrop) {
        source = *backdrop;
    } else {
        source = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        if (!source.isNull())
            source.fill(Qt::transparent);
    }
    if (source.isNull())
        return; // no texture: no wave for this start

    const QRectF rect = attempt->rect;
    const QSizeF size = rect.size();
    const VoiceSurfaceUniforms values =
        uniforms(rect, attempt->anchorFrame.center(), attempt->motion, attempt->palette);

    auto *panel = new FloatingHUDPanel(FloatingHUDPanel::Input::clickThrough);
    panel->setObjectName(QStringLiteral("surfaceWavePanel"));
    // A common parent is needed because the canvas is placed beside the backdrop, above it, and
    // not inside it.
    auto *root = new QQuickItem;
    root->setSize(size);
    auto *host = new SurfaceWaveBackdrop(source, root);
    host->setObjectName(QStringLiteral("surfaceWaveBackdrop"));
    host->setSize(size);
    // Under a compositing manager only the canvas's snapshot of the picture shows; the snapshot
    // is taken below the item's own opacity.
    if (translucent)
        host->setOpacity(0);
    panel->setContent(root);
    panel->setGeometry(rect.toAlignedRect());
    // The capsule's own rectangle is left to what is really there: the picture has a hole there,
    // and the capsule's rounded corners show the desktop rather than the wave's light on nothing.
    const QRect cut = attempt->anchorFrame.toAlignedRect().translated(-rect.toAlignedRect().topLeft());
    // A panel at (640, 660) and a capsule of 120 × 40 at (900, 980) give a hole of that size at
    // (260, 320).
    panel->setMask(QRegion(QRect(QPoint(0, 0), rect.toAlignedRect().size())).subtracted(QRegion(cut)));
    // Assigned before startCanvas(), so that a canvas ending within that call can already clear
    // it.
    m_panel = panel;

    QPointer<HUDVoiceSurfaceWave> self(this);
    QPointer<FloatingHUDPanel> weakPanel(panel);
    const QUuid token = attempt->token;
    auto finished = [self, weakPanel, token] {
        // The panel is captured separately so that it still gets closed when this object no longer
        // exists.
        if (self)
            self->canvasFinished(weakPanel, token);
        else if (weakPanel)
            weakPanel->closePanel();
    };

    removeObservers();
    // These four signals share one signature and fit in one list; the two below differ and are
    // connected on their own.
    for (auto signal : {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged})
        m_observers.append(connect(anchor, signal, this, &HUDVoiceSurfaceWave::anchorChanged));
    m_observers.append(connect(anchor, &QWindow::visibleChanged, this, &HUDVoiceSurfaceWave::anchorChanged));
    m_observers.append(connect(anchor, &QObject::destroyed, this, &HUDVoiceSurfaceWave::anchorChanged));

    // The native window is created first, so it exists when the panel system sets it up, before
    // anything is visible. Stacking comes last and keeps the panel from covering the capsule.
    panel->create();
    FloatingPanelSystem::shared().prepare(*panel, false);
    panel->show();
    FloatingPanelSystem::shared().orderBelow(*panel, *anchor);

    m_canvas = m_drawing->startCanvas(host, attempt->resources, values, std::move(finished));
    // A null canvas needs the teardown done here. If the finished handler has already run, m_panel
    // no longer matches and the teardown is not repeated.
    if (!m_canvas && m_panel == panel)
        canvasFinished(weakPanel, token);
}

void HUDVoiceSurfaceWave::canvasFinished(const QPointer<FloatingHUDPanel> &panel, const QUuid &token)
{
    if (panel)
        panel->closePanel();
    // A canvas from an earlier generation closes its own panel above but must not clear the
    // members, which may belong to a newer wave.
    if (m_generation != token)
        return;
    m_panel = nullptr;
    m_canvas = nullptr;
    removeObservers();
    // The picture may still be on its way if the timer started this wave.
    if (m_task)
        m_task->cancelled = true;
    m_task.reset();
}

// The zero delay moves stop() out of the signal, so the teardown does not run while the capsule's
// window is still being changed or destroyed.
void HUDVoiceSurfaceWave::anchorChanged()
{
    QPointer<HUDVoiceSurfaceWave> self(this);
    Scheduler::shared().after(std::chrono::milliseconds(0), this, [self] {
        if (self)
            self->stop();
    });
}

void HUDVoiceSurfaceWave::removeObservers()
{
    for (const QMetaObject::Connection &observer : std::as_const(m_observers))
        disconnect(observer);
    m_observers.clear();
}

void HUDVoiceSurfaceWave::cancelTasks()
{
    // The capture callback holds its own reference to the task, so dropping m_task alone would not
    // silence it; the flag does.
    if (m_task)
        m_task->cancelled = true;
    m_task.reset();
    m_fallback.cancel();
    m_fallback = {};
}

void HUDVoiceSurfaceWave::stop()
{
    removeObservers();
    // A fresh token disarms every callback still pending, even when no panel exists yet.
    m_generation = QUuid::createUuid();
    m_startedGeneration.reset();
    cancelTasks();
    // The canvas ends first (its finished handler finds another generation), then the panel goes.
    const QPointer<FloatingHUDPanel> panel = m_panel;
    if (QQuickItem *canvas = m_canvas)
        m_drawing->stopCanvas(canvas);
    // The finished handler may have closed this panel already while the canvas was being stopped,
    // so closePanel() can be called a second time here.
    if (panel)
        panel->closePanel();
    m_panel = nullptr;
    m_canvas = nullptr;
}
