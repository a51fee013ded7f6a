// The voice effects. Goals: the glow renderer's frame step with its uniform fill under 20 µs; on
// Mesa's llvmpipe (xcb platform), one 440 × 440 px orb frame under 16 ms and one surface-wave
// frame of a 440 × 640 pt panel at twice its size under 50 ms, each drawn and read back.
#include "effects/VoiceFlowCanvas.h"
#include "effects/VoiceFlowPipeline.h"
#include "effects/VoiceFlowRenderer.h"
#include "effects/VoiceSurfacePipeline.h"
#include "effects/VoiceSurfaceWave.h"
#include "platform/time/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickWindow>

#include <benchmark/benchmark.h>

#include <optional>

namespace {

// Runs on a made-up clock: every iteration moves `now` on by 1/30 s, so the renderer sees an even
// frame interval however fast the loop spins. No window is involved, only the step and the uniform
// fill for a 220 × 220 size.
void BM_GlowRendererFrame(benchmark::State &state)
{
    VoiceFlowRenderer renderer;
    renderer.setColors({QColor(0xA8, 0x8B, 0xFF), QColor(0x6F, 0xA0, 0xFF), QColor(0xD9, 0x8A, 0xE6)}, true);
    renderer.motion.aurora = true;
    renderer.round = true;
    double now = 100.0;
    float level = 0.2f;
    for (auto _ : state) {
        now += 1.0 / 30.0;
        // A sawtooth, so the step keeps getting a changing input: 0.2 goes to 0.25, 0.3 and on in
        // steps of 0.05 until it is past 0.9, then drops to 0.1 and climbs again.
        level = level > 0.9f ? 0.1f : level + 0.05f;
        renderer.level = level;
        renderer.step(now);
        const FlowUniforms uniforms = renderer.uniforms(QSizeF(220, 220));
        benchmark::DoNotOptimize(&uniforms);
    }
}
BENCHMARK(BM_GlowRendererFrame);

// The shared resources, waited for with the event loop running; none without a GPU scene graph.
template<typename Pipeline>
std::optional<typename Pipeline::Resources> resourcesOf(Pipeline &pipeline)
{
    pipeline.prepare();
    QElapsedTimer waited;
    waited.start();
    // Events are processed between the checks so that preparation can finish; the wait gives up
    // after 10 s, and callers skip their benchmark when the result is empty.
    while (!pipeline.isFinished() && waited.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return pipeline.resources();
}

void BM_OrbGlowFrame(benchmark::State &state)
{
    if (!resourcesOf(VoiceFlowPipeline::shared())) {
        state.SkipWithError("no GPU scene graph here (needs the xcb platform with OpenGL)");
        return;
    }
    QQuickWindow window;
    window.resize(440, 440);
    // Creates the native window without showing it; the frames are rendered on demand by
    // grabWindow().
    window.create();
    VoiceFlowCanvas glow(window.contentItem());
    glow.setSize(QSizeF(440, 440));
    QElapsedTimer waited;
    waited.start();
    // The canvas gets its own resources while events run, so this wait has to come before the
    // timed loop.
    while (!glow.hasResources() && waited.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    FlowUniforms uniforms;
    uniforms.style = 3;
    uniforms.state = 1;
    uniforms.audio = 0.6f;
    uniforms.size = {440, 440};
    uniforms.color = uniforms.color1 = uniforms.color2 = uniforms.color3 = {0.66f, 0.55f, 1, 1};
    for (auto _ : state) {
        // Phase and age advance together by one 30 fps frame, which makes each grab draw a new
        // state independent of real time.
        uniforms.phase += 1.0f / 30;
        uniforms.age += 1.0f / 30;
        glow.showUniforms(uniforms);
        // Returns only once the pixels are in the image, so the rendering cannot slip out of the
        // measured time.
        const QImage frame = window.grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_OrbGlowFrame)->Unit(benchmark::kMillisecond);

void BM_SurfaceWaveFrame(benchmark::State &state)
{
    const auto resources = resourcesOf(VoiceSurfacePipeline::shared());
    if (!resources) {
        state.SkipWithError("no GPU scene graph here (needs the xcb platform with OpenGL)");
        return;
    }
    // The panel at twice its point size: the pixel work of a 2× screen.
    const QSize pixels(880, 1280);
    QQuickWindow window;
    window.resize(pixels);
    window.create();
    QQuickItem *host = window.contentItem();
    VoiceSurfaceUniforms u;
    u.size = {float(pixels.width()), float(pixels.height())};
    u.origin = {u.size.x / 2, u.size.y / 3};
    u.region = {0, 0, u.size.x, u.size.y};
    u.duration = 60;
    u.band = 72;
    u.amplitude = 31;
    u.dispersion = 0.12f;
    u.tint = 0.48f;
    u.fadeDistance = u.size.x / 2;
    // Scales with the fade distance: 880 / 2 = 440 gives 1.8 × 440 / 0.6 = 1320.
    u.propagationSpeed = 1.8f * u.fadeDistance / 0.6f;
    u.overlay = 1;
    u.color0 = u.color1 = u.color2 = u.color3 = {0.66f, 0.55f, 1, 1};
    auto *canvas = VoiceSurfaceWave::makeCanvas(host, *resources, VoiceSurfaceWave::Owner::recording,
                                                Clock::shared().uptimeSeconds(), u, {});
    if (!canvas) {
        state.SkipWithError("no wave canvas");
        return;
    }
    for (auto _ : state) {
        // Unlike the orb loop, this one changes no uniforms; the canvas was given its start time
        // when it was made.
        canvas->drawFrame();
        const QImage frame = window.grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
    }
    // Ends the wave outside the timed loop, while the window that hosts it still exists.
    canvas->finish();
}
BENCHMARK(BM_SurfaceWaveFrame)->Unit(benchmark::kMillisecond);

} // namespace
