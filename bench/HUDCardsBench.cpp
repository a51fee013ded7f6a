// The HUD's cards and panels. Goals: the backdrop of the surface wave, 960 × 570 pixels of the
// root window with the capsule's rectangle cut out, well under the wave's 0.1 s fallback.
#include "support/PrivateXServer.h"

#include "platform/windows/linux/X11ScreenCapture.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// One display for every run of these benchmarks, gone with the application.
PrivateXServer *g_display = nullptr;

PrivateXServer &display()
{
    if (!g_display) {
        g_display = new PrivateXServer(false);
        qAddPostRoutine([] {
            delete g_display;
            g_display = nullptr;
        });
    }
    return *g_display;
}

void BM_SurfaceWaveBackdropCapture(benchmark::State &state)
{
    PrivateXServer &x = display();
    if (!x.isRunning()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    ScreenCapture::Request request;
    request.rect = QRect(160, 80, 960, 570);
    request.cutOuts = {QRect(540, 560, 200, 56)};
    for (auto _ : state) {
        const ScreenCapture::Picture picture = X11ScreenCapture::grab(x.display(), request);
        if (!picture) {
            state.SkipWithError("no picture");
            return;
        }
        benchmark::DoNotOptimize(picture->constBits());
    }
}
BENCHMARK(BM_SurfaceWaveBackdropCapture)->Unit(benchmark::kMillisecond);

// The same picture scaled by 1.5 from a 640 × 380 panel, as the wave asks for it.
void BM_SurfaceWaveBackdropScaled(benchmark::State &state)
{
    PrivateXServer &x = display();
    if (!x.isRunning()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    ScreenCapture::Request request;
    request.rect = QRect(320, 300, 640, 380);
    request.cutOuts = {QRect(540, 560, 200, 56)};
    request.size = QSize(960, 570);
    for (auto _ : state) {
        const ScreenCapture::Picture picture = X11ScreenCapture::grab(x.display(), request);
        if (!picture) {
            state.SkipWithError("no picture");
            return;
        }
        benchmark::DoNotOptimize(picture->constBits());
    }
}
BENCHMARK(BM_SurfaceWaveBackdropScaled)->Unit(benchmark::kMillisecond);

} // namespace
