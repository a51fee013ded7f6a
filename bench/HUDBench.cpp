// The HUD capsule. Goals: one waveform tick that publishes new bars under 0.1 ms of GUI time;
// `ThinkingProgressTiming::progress(at:)` under 1 µs; `showListening` to the capsule's first drawn
// frame, cold (the first capsule of a run) and after `prewarm` (within two frames, 33 ms).
#include "HUDFirstFrame.h"

#include "hud/FloatingHUDPanel.h"
#include "hud/MacHUDController.h"
#include "hud/MacHUDState.h"
#include "hud/ThinkingProgressTiming.h"

#include "platform/time/Clock.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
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
    MacHUDState hud;
    int published = 0;
    QObject::connect(&hud, &MacHUDState::waveBarsChanged, [&published] { ++published; });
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
    MacHUDControlling::Listening request;
    request.onCancel = [] {};
    request.onConfirm = [] {};
    timeHUDToFirstFrame(state, prewarmed, [&](MacHUDController &hud) { hud.showListening(request); });
}

void BM_ShowListeningColdToFirstFrame(benchmark::State &state) { showListeningToFirstFrame(state, false); }
void BM_ShowListeningPrewarmedToFirstFrame(benchmark::State &state) { showListeningToFirstFrame(state, true); }
BENCHMARK(BM_ShowListeningColdToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ShowListeningPrewarmedToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
