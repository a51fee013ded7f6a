#pragma once

#include "effects/VoiceSurfacePipeline.h"
#include "platform/time/Scheduler.h"

#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QQuickShaderEffectSource;
class VoiceSurfaceWaveCanvas;

// Short ripples of light over a host item (a window's content), one canvas per wave. Per host it
// keeps the current wave request (an epoch), stops waves by the feature that started them, and
// offers the colour and power helpers every creator of a wave uses. GUI thread.
namespace VoiceSurfaceWave {

// Which feature started a wave, so that one feature stops only its own.
enum class Owner { recording, spaceHold, agent };

// One wave request; a request whose token is no longer the host's current one is stale.
struct Epoch {
    QUuid token = QUuid::createUuid();
    Owner owner = Owner::agent;
    QPointer<VoiceSurfaceWaveCanvas> canvas;
};

// The host's current request, if any. Entries go with their host.
[[nodiscard]] std::shared_ptr<Epoch> epoch(QQuickItem *host);
void setEpoch(QQuickItem *host, std::shared_ptr<Epoch> epoch);
// Removes the host's entry when it still carries `token`.
void removeEpoch(QQuickItem *host, const QUuid &token);

// A lifetime from the server as a wave may use it: none unless finite and above 0 (no wave), at
// most 60 seconds.
[[nodiscard]] std::optional<float> usableDuration(float seconds);

// A running canvas over `host`, started at `startTime` (seconds, Clock::shared() uptime), or none
// when the host is not in a window or has no size, or the duration is not usable. `finished` runs once when the canvas ends.
VoiceSurfaceWaveCanvas *makeCanvas(QQuickItem *host, const VoiceSurfacePipeline::Resources &resources, Owner owner,
                                   double startTime, const VoiceSurfaceUniforms &uniforms,
                                   std::function<void()> finished);

// Ends the host's waves: those of `owner`, or every one when none is given.
void stop(QQuickItem *host, std::optional<Owner> owner);

// Colour `index` of a list of "#RRGGBB" strings (a short list repeats its last one); white for a
// string that does not parse. Red, green and blue go to the shader as they are.
[[nodiscard]] VoiceFloat4 color(int index, const QStringList &colors);
// "#RRGGBB" of a colour, each channel × 255 truncated; white for an invalid colour.
[[nodiscard]] QString hexString(const QColor &color);
// Whether the machine asks to save power (PowerState::shared()).
[[nodiscard]] bool isPowerConstrained();

} // namespace VoiceSurfaceWave

// The overlay that draws one wave over a snapshot of its host, laid above the host (a sibling at
// z 1000, so the snapshot never holds the wave itself; a child at z 1000 over a window's content
// item). It removes itself when the wave's time is
// over, when the host changes size, hides or leaves its window, when it leaves its own window, or
// when stopped; it ends exactly once. Takes no input.
class VoiceSurfaceWaveCanvas : public QQuickItem {
    Q_OBJECT

public:
    [[nodiscard]] VoiceSurfaceWave::Owner waveOwner() const { return m_owner; }
    [[nodiscard]] QQuickItem *source() const { return m_source; }
    [[nodiscard]] const VoiceSurfaceUniforms &uniforms() const { return m_uniforms; }
    [[nodiscard]] bool isStopped() const { return m_stopped; }
    [[nodiscard]] bool isPaused() const { return m_paused; }
    // Frames per second, fixed at creation: 60, or 30 when the machine saves power.
    [[nodiscard]] int frameRate() const { return m_frameRate; }

    // Starts the wave as of `startTime`; a start older than the duration finishes at once.
    void start(double startTime);
    // Ends the wave; the second and later calls do nothing.
    void finish();
    // One frame step: the checks that end the wave, then the frame at the current age.
    void drawFrame();

protected:
    QSGNode *updatePaintNode(QSGNode *node, UpdatePaintNodeData *) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    friend VoiceSurfaceWaveCanvas *VoiceSurfaceWave::makeCanvas(QQuickItem *, const VoiceSurfacePipeline::Resources &,
                                                                VoiceSurfaceWave::Owner, double,
                                                                const VoiceSurfaceUniforms &, std::function<void()>);
    VoiceSurfaceWaveCanvas(VoiceSurfacePipeline::Resources resources, const VoiceSurfaceUniforms &uniforms, QSizeF sourceSize);

    void followWindow(QQuickWindow *window);
    void scheduleFrame();

    VoiceSurfaceWave::Owner m_owner = VoiceSurfaceWave::Owner::recording;
    QPointer<QQuickItem> m_source;
    std::function<void()> m_finished;
    VoiceSurfacePipeline::Resources m_resources;
    QPointer<QQuickShaderEffectSource> m_snapshot; // none for light-only waves
    VoiceSurfaceUniforms m_uniforms;
    QSizeF m_sourceSize;
    double m_began = 0;
    bool m_stopped = false;
    bool m_paused = true;
    int m_frameRate = 60;
    double m_lastFrameAt = -1e9;
    ScheduledCall m_expiry;
    ScheduledCall m_nextFrame;
    QMetaObject::Connection m_frameClock;
};
