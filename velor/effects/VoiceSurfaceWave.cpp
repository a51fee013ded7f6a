/*
 * Draws short-lived light waves over a Quick item and keeps, per host, the request that is
 * current. makeCanvas checks the host and the duration, builds the canvas and its snapshot, puts
 * it into the scene and starts it last. From then on the wave keeps itself going: drawFrame asks
 * for a repaint, the window's frameSwapped leads to scheduleFrame, and that calls drawFrame again
 * at the wave's own rate. Checks along the way, a timer and stop() all lead to finish(), which
 * detaches the canvas and then runs the callback.
 */
#include "effects/VoiceSurfaceWave.h"

#include "effects/VoiceEffectNode.h"
#include "platform/power/PowerState.h"
#include "platform/time/Clock.h"

#include <QHash>
#include <QImage>
#include <QQuickWindow>
#include <QSGTexture>
#include <QSGTextureProvider>
#include <QtQuick/private/qquickshadereffectsource_p.h>

#include <algorithm>
#include <cmath>

namespace VoiceSurfaceWave {

namespace {

// Host → its current request; an entry goes when its host is destroyed.
struct EpochTable {
    QHash<QQuickItem *, std::shared_ptr<Epoch>> entries;
    QHash<QQuickItem *, QMetaObject::Connection> watches;
};

EpochTable &table()
{
    static EpochTable instance;
    return instance;
}

// What carries a host's canvases: the host's parent, so that a snapshot of the host never holds
// its own wave; a window's content item, which has none, carries them itself.
QQuickItem *carrierOf(QQuickItem *host) { return host->parentItem() ? host->parentItem() : host; }

} // namespace

std::shared_ptr<Epoch> epoch(QQuickItem *host) { return table().entries.value(host); }

void setEpoch(QQuickItem *host, std::shared_ptr<Epoch> current)
{
    EpochTable &epochs = table();
    epochs.entries.insert(host, std::move(current));
    // A second request for the same host replaces the entry but keeps the one watch. The handler
    // uses the pointer only as a key, as the item is already being destroyed; an entry left behind
    // could pass for that of a new item at the same address.
    if (!epochs.watches.contains(host))
        epochs.watches.insert(host, QObject::connect(host, &QObject::destroyed, [host] {
                                  table().entries.remove(host);
                                  table().watches.remove(host);
                              }));
}

void removeEpoch(QQuickItem *host, const QUuid &token)
{
    EpochTable &epochs = table();
    const auto found = epochs.entries.constFind(host);
    // A late ending of wave 1 brings wave 1's token, so it cannot remove the entry that wave 2 has
    // set since.
    if (found == epochs.entries.cend() || !*found || (*found)->token != token)
        return;
    epochs.entries.remove(host);
    QObject::disconnect(epochs.watches.take(host));
}

std::optional<float> usableDuration(float seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return std::nullopt;
    return std::min(seconds, 60.0f);
}

VoiceSurfaceWaveCanvas *makeCanvas(QQuickItem *host, const VoiceSurfacePipeline::Resources &resources, Owner owner,
                                   double startTime, const VoiceSurfaceUniforms &uniforms, std::function<void()> finished)
{
    if (!host || !host->window() || host->width() <= 0 || host->height() <= 0)
        return nullptr;
    const auto duration = usableDuration(uniforms.duration);
    if (!duration)
        return nullptr;
    VoiceSurfaceUniforms checked = uniforms;
    checked.duration = *duration;

    auto *canvas = new VoiceSurfaceWaveCanvas(resources, checked, host->size());
    canvas->m_owner = owner;
    canvas->m_source = host;
    canvas->m_finished = std::move(finished);
    // Only the displacing mode reads the host's content: one snapshot, taken at the wave's first
    // frame and never again.
    if (checked.overlay < 2.5f) {
        auto *snapshot = new QQuickShaderEffectSource(canvas);
        snapshot->setSourceItem(host);
        snapshot->setLive(false);
        snapshot->setHideSource(false);
        snapshot->setSmooth(true);
        snapshot->setOpacity(0); // drawn only into the wave, never by itself
        // Over a content item the wave lies inside what it captures; it is still clear then.
        snapshot->setRecursive(carrierOf(host) == host);
        canvas->m_snapshot = snapshot;
    }
    QQuickItem *carrier = carrierOf(host);
    // The QObject parent owns the canvas, the item parent puts it into the scene. Setting the
    // latter reports a scene change, which itemChange ignores because the canvas is still paused.
    canvas->setParent(carrier);
    canvas->setParentItem(carrier);
    // A child of the host sits at its origin; a sibling needs the host's position in their common
    // parent.
    canvas->setPosition(carrier == host ? QPointF() : host->position());
    canvas->setSize(host->size());
    canvas->setZ(1000);
    // Last, because it reads the window and the source and may finish at once: with a start 2
    // seconds back and a duration of 1.5, `finished` runs before this function returns and the
    // returned canvas is already stopped.
    canvas->start(startTime);
    return canvas;
}

void stop(QQuickItem *host, std::optional<Owner> owner)
{
    if (!host)
        return;
    // The local pointer keeps the epoch alive once its entry is gone. The entry goes first, so the
    // `finished` callback run by finish() no longer finds it.
    if (const std::shared_ptr<Epoch> current = epoch(host); current && (!owner || current->owner == *owner)) {
        removeEpoch(host, current->token);
        if (current->canvas)
            current->canvas->finish();
    }
    // Also catches waves whose request was replaced by a later one. childItems() returns its list
    // by value, so finish() may unparent a canvas during the loop.
    for (QQuickItem *child : carrierOf(host)->childItems())
        if (auto *canvas = qobject_cast<VoiceSurfaceWaveCanvas *>(child))
            if (canvas->source() == host && (!owner || canvas->waveOwner() == *owner) && !canvas->isStopped())
                canvas->finish();
}

VoiceFloat4 color(int index, const QStringList &colors)
{
    if (colors.isEmpty())
        return {1, 1, 1, 1};
    const QString &text = colors.at(std::clamp<qsizetype>(index, 0, colors.size() - 1));
    const QString digits = text.mid(1);
    uint value = 0xFFFFFF;
    // toUInt would also accept a plus sign, so the characters are checked first. "#3366FF" gives
    // 51, 102 and 255, that is (0.2, 0.4, 1); a number too large for 32 bits clears `ok` and
    // leaves white.
    const bool hex = !digits.isEmpty() && std::all_of(digits.cbegin(), digits.cend(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
    if (hex) {
        bool ok = false;
        const uint parsed = digits.toUInt(&ok, 16);
        if (ok)
            value = parsed;
    }
    return {float((value >> 16) & 0xFF) / 255.0f, float((value >> 8) & 0xFF) / 255.0f, float(value & 0xFF) / 255.0f, 1};
}

QString hexString(const QColor &color)
{
    QColor rgb = color.toRgb();
    if (!rgb.isValid())
        rgb = Qt::white;
    auto channel = [](float value) { return int(std::trunc(double(value) * 255.0)); };
    return QString::asprintf("#%02X%02X%02X", channel(rgb.redF()), channel(rgb.greenF()), channel(rgb.blueF()));
}

bool isPowerConstrained() { return PowerState::shared().isConstrained(); }

} // namespace VoiceSurfaceWave

namespace {

QSGMaterialType surfaceMaterialType;

// The wave's node also owns the 1 × 1 transparent texture of the unused slots.
class SurfaceNode final : public VoiceEffectNode {
public:
    using VoiceEffectNode::VoiceEffectNode;
    std::unique_ptr<QSGTexture> blank;
};

} // namespace

VoiceSurfaceWaveCanvas::VoiceSurfaceWaveCanvas(VoiceSurfacePipeline::Resources resources,
                                               const VoiceSurfaceUniforms &uniforms, QSizeF sourceSize)
    : m_resources(std::move(resources)), m_uniforms(uniforms), m_sourceSize(sourceSize),
      m_frameRate(VoiceSurfaceWave::isPowerConstrained() ? 30 : 60)
{
    setFlag(ItemHasContents);
}

void VoiceSurfaceWaveCanvas::start(double startTime)
{
    m_began = startTime;
    const double remaining = double(m_uniforms.duration) - (Clock::shared().uptimeSeconds() - m_began);
    if (remaining <= 0) {
        finish();
        return;
    }
    m_paused = false;
    // Ends the wave even when the window swaps no more frames. A duration of 1.5 begun 0.5 seconds
    // ago leaves 1000 ms.
    m_expiry = Scheduler::shared().after(std::chrono::milliseconds(qint64(std::ceil(remaining * 1000))), this,
                                         [this] { finish(); });
    // The host changing under the wave ends it at once rather than at a frame that may not come.
    if (m_source)
        for (auto signal : {&QQuickItem::widthChanged, &QQuickItem::heightChanged, &QQuickItem::visibleChanged})
            connect(m_source, signal, this, &VoiceSurfaceWaveCanvas::drawFrame);
    followWindow(window());
    scheduleFrame();
}

void VoiceSurfaceWaveCanvas::finish()
{
    if (m_stopped)
        return;
    m_stopped = true;
    // Set before the canvas leaves the scene below, so that the itemChange this causes returns
    // early.
    m_paused = true;
    m_expiry.cancel();
    m_nextFrame.cancel();
    disconnect(m_frameClock);
    if (m_source)
        m_source->disconnect(this);
    setVisible(false);
    setParentItem(nullptr); // the snapshot, a child, goes with the canvas
    // finish() can run inside the canvas's own timer or a signal handler, so deletion waits for
    // the event loop.
    deleteLater();
    // Runs last, from a local, when the canvas is already out of the scene; its captures are
    // released on return.
    std::function<void()> finished = std::move(m_finished);
    m_finished = nullptr;
    if (finished)
        finished();
}

void VoiceSurfaceWaveCanvas::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change != ItemSceneChange || m_paused)
        return;
    if (!value.window) {
        finish(); // out of its window: no frame will come to notice it
        return;
    }
    followWindow(value.window);
}

void VoiceSurfaceWaveCanvas::followWindow(QQuickWindow *window)
{
    disconnect(m_frameClock);
    if (window)
        m_frameClock = connect(window, &QQuickWindow::frameSwapped, this, &VoiceSurfaceWaveCanvas::scheduleFrame);
}

void VoiceSurfaceWaveCanvas::scheduleFrame()
{
    if (m_paused || m_nextFrame.isActive())
        return;
    // At 60 frames per second, 10 ms after the last frame, about 6.7 ms remain and the timer gets
    // 7. Up to 1 ms early counts as due, and the initial m_lastFrameAt of -1e9 makes the first
    // frame due at once.
    const double wait = m_lastFrameAt + 1.0 / m_frameRate - Clock::shared().uptimeSeconds();
    if (wait <= 0.001) {
        drawFrame();
        return;
    }
    m_nextFrame = Scheduler::shared().after(std::chrono::milliseconds(qint64(std::ceil(wait * 1000))), this,
                                            [this] { drawFrame(); });
}

void VoiceSurfaceWaveCanvas::drawFrame()
{
    m_nextFrame.cancel();
    if (m_stopped || !window()) {
        finish();
        return;
    }
    if (m_source) {
        if (m_source->size() != m_sourceSize || !m_source->isVisible() || !m_source->window()) {
            finish(); // the snapshot no longer fits, or nothing shows it
            return;
        }
    }
    const double now = Clock::shared().uptimeSeconds();
    m_lastFrameAt = now;
    // Taken from the clock rather than summed per frame, so late frames skip ahead without
    // stretching the wave.
    m_uniforms.age = float(now - m_began);
    if (m_uniforms.age >= m_uniforms.duration) {
        finish();
        return;
    }
    // The mode is a float, 1 or 3, so it is tested against 2.5; a light-only wave has no snapshot
    // to lose.
    if (m_uniforms.overlay < 2.5f && !m_snapshot) {
        finish(); // the snapshot is gone
        return;
    }
    update();
}

QSGNode *VoiceSurfaceWaveCanvas::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    if (m_stopped || width() <= 0 || height() <= 0) {
        delete old;
        return nullptr;
    }
    auto *node = static_cast<SurfaceNode *>(old);
    if (!node) {
        node = new SurfaceNode(&surfaceMaterialType, m_resources.vertexShader, m_resources.fragmentShader);
        QImage transparent(1, 1, QImage::Format_RGBA8888_Premultiplied);
        transparent.fill(Qt::transparent);
        node->blank.reset(window()->createTextureFromImage(transparent));
    }
    QSGTexture *content = node->blank.get();
    if (m_snapshot && m_snapshot->textureProvider()) {
        if (QSGTexture *snapshot = m_snapshot->textureProvider()->texture())
            content = snapshot;
    }
    VoiceEffectMaterial *material = node->effectMaterial();
    material->textures = {content, node->blank.get(), node->blank.get(), node->blank.get(), content};
    // uv (0, 0) at the top-left corner, (1, 1) at the bottom-right one.
    node->setRect(boundingRect(), QRectF(0, 0, 1, 1));
    material->record = QByteArray(reinterpret_cast<const char *>(&m_uniforms), sizeof(VoiceSurfaceUniforms));
    // The geometry can stay the same from frame to frame, so the scene graph has to be told that
    // the record changed.
    node->markDirty(QSGNode::DirtyMaterial);
    return node;
}
