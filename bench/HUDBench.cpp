// The HUD capsule. Goals: one waveform tick that publishes new bars under 0.1 ms of GUI time;
// `ThinkingProgressTiming::progress(at:)` under 1 µs; `showListening` to the capsule's first drawn
// frame, cold (the first capsule of a run) and after `prewarm` (within two frames, 33 ms).
// While it records, the heap blocks the GUI thread takes per drawn frame (the software scene
// graph, the panel cut to shape as without a compositing manager, the waveform moving every
// frame): a constant, whatever the bar count (the waveform alone with 13, 26 and 52 bars; the
// bindings' share is counted apart).
#include "AllocationCount.h"
#include "HUDFirstFrame.h"

#include "hud/FloatingHUDPanel.h"
#include "hud/HUDController.h"
#include "hud/HUDState.h"
#include "hud/ThinkingProgressTiming.h"

#include "platform/time/Clock.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(VelorPlugin)

namespace {

// Moves 1/60 s on every reading, as the waveform's timer would between ticks.
class TickingClock final : public Clock {
public:
    [[nodiscard]] qint64 nowMs() const override { return 0; }
    [[nodiscard]] std::chrono::nanoseconds uptime() const override
    {
        m_uptime += std::chrono::nanoseconds(16'666'667);
        return m_uptime;
    }

private:
    mutable std::chrono::nanoseconds m_uptime{0};
};

void BM_WaveTickPublishing(benchmark::State &state)
{
    TickingClock clock;
    Clock::setShared(&clock);
    HUDState hud;
    int published = 0;
    QObject::connect(&hud, &HUDState::waveBarsChanged, [&published] { ++published; });
    std::vector<double> bands(32);
    double level = 0.2;
    for (auto _ : state) {
        level = level > 0.9 ? 0.1 : level + 0.07;
        for (std::size_t i = 0; i < bands.size(); ++i)
            bands[i] = double((i + std::size_t(level * 100)) % 9) / 9.0;
        hud.updateLevel(level, bands);
        hud.waveTick();
    }
    state.counters["published"] = benchmark::Counter(double(published), benchmark::Counter::kAvgIterations);
    hud.resetWave();
    Clock::setShared(nullptr);
}
BENCHMARK(BM_WaveTickPublishing);

void BM_ThinkingProgressAt(benchmark::State &state)
{
    const ThinkingProgressTiming timing(ThinkingProgressTiming::TaskKind::ask, 20000, ThinkingProgressTiming::AskEffort::medium);
    double elapsed = 0;
    for (auto _ : state) {
        elapsed = elapsed > 40 ? 0.013 : elapsed + 0.37;
        benchmark::DoNotOptimize(timing.progress(elapsed));
    }
}
BENCHMARK(BM_ThinkingProgressAt);

// From the call to the first frame the capsule's window has drawn.
void showListeningToFirstFrame(benchmark::State &state, bool prewarmed)
{
    HUDControlling::Listening request;
    request.onCancel = [] {};
    request.onConfirm = [] {};
    timeHUDToFirstFrame(state, prewarmed, [&](HUDController &hud) { hud.showListening(request); });
}

void BM_ShowListeningColdToFirstFrame(benchmark::State &state) { showListeningToFirstFrame(state, false); }
void BM_ShowListeningPrewarmedToFirstFrame(benchmark::State &state) { showListeningToFirstFrame(state, true); }
BENCHMARK(BM_ShowListeningColdToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ShowListeningPrewarmedToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Waits for the window's next drawn frame; false after 10 s without one.
bool nextFrame(QQuickWindow &window)
{
    bool drawn = false;
    QEventLoop loop;
    const auto swapped = QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, [&] {
        drawn = true;
        loop.quit();
    });
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(swapped);
    return drawn;
}

void reportHeapPerFrame(benchmark::State &state, long long blocks, long long frames)
{
    state.counters["heap_blocks_per_frame"] = frames > 0 ? double(blocks) / double(frames) : -1;
    state.counters["frames"] = double(frames);
    state.SetLabel(AllocationCount::watchesTheHeap() ? "malloc and new" : "operator new only (sanitised heap)");
}

void BM_CapsuleRecordingFrame(benchmark::State &state)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    HUDController hud;
    HUDControlling::Listening request;
    request.onCancel = [] {};
    request.onConfirm = [] {};
    request.micReady = true;
    hud.showListening(request);
    hud.microphoneDidStart();
    FloatingHUDPanel *panel = hud.mainPanel();
    std::vector<double> bands(32);
    double level = 0.2;
    const auto speak = [&] {
        level = level > 0.9 ? 0.1 : level + 0.07;
        for (std::size_t i = 0; i < bands.size(); ++i)
            bands[i] = double((i + std::size_t(level * 100)) % 9) / 9.0;
        hud.updateLevel(level, bands);
    };
    // The capsule's opening and first frames first.
    for (int i = 0; i < 30; ++i) {
        speak();
        if (!panel || !nextFrame(*panel)) {
            state.SkipWithError("the capsule drew no frame");
            return;
        }
    }
    long long frames = 0;
    const long long before = AllocationCount::heapOnThisThread();
    for (auto _ : state) {
        speak();
        if (!nextFrame(*panel)) {
            state.SkipWithError("the capsule stopped drawing");
            return;
        }
        ++frames;
    }
    reportHeapPerFrame(state, AllocationCount::heapOnThisThread() - before, frames);
    hud.dismiss();
}
BENCHMARK(BM_CapsuleRecordingFrame)->Iterations(120);

void BM_WaveformFrame(benchmark::State &state)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    const int count = int(state.range(0));
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(QStringLiteral("import QtQuick\nimport Velor\nWaveDots { count: %1 }").arg(count).toUtf8(), QUrl());
    std::unique_ptr<QQuickItem> dots(qobject_cast<QQuickItem *>(component.create()));
    if (!dots) {
        state.SkipWithError(qPrintable(component.errorString()));
        return;
    }
    QQuickWindow window;
    window.setColor(Qt::black);
    dots->setParentItem(window.contentItem());
    window.resize(count * 5 + 10, 40);
    window.show();
    QList<qreal> bars(count);
    int step = 0;
    const auto move = [&] {
        ++step;
        for (int i = 0; i < count; ++i)
            bars[i] = double((i + step) % 9) / 9.0;
        dots->setProperty("bars", QVariant::fromValue(bars));
    };
    for (int i = 0; i < 10; ++i) {
        move();
        if (!nextFrame(window)) {
            state.SkipWithError("the waveform drew no frame");
            return;
        }
    }
    long long frames = 0;
    long long bindings = 0;
    const long long before = AllocationCount::heapOnThisThread();
    for (auto _ : state) {
        const long long moving = AllocationCount::heapOnThisThread();
        move();
        bindings += AllocationCount::heapOnThisThread() - moving;
        if (!nextFrame(window)) {
            state.SkipWithError("the waveform stopped drawing");
            return;
        }
        ++frames;
    }
    reportHeapPerFrame(state, AllocationCount::heapOnThisThread() - before, frames);
    state.counters["binding_blocks_per_frame"] = frames > 0 ? double(bindings) / double(frames) : -1;
}
BENCHMARK(BM_WaveformFrame)->ArgName("bars")->Arg(13)->Arg(26)->Arg(52)->Iterations(120);

} // namespace
