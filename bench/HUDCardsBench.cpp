// The HUD's notices and cards. Goal: `showNotice` to the notice's first drawn frame within two
// frames (33 ms) once the capsule's views are warm.
#include "hud/FloatingHUDPanel.h"
#include "hud/MacHUDController.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// From the call to the first frame the notice's window has drawn, with the learned-term notice's
// message and action.
void BM_ShowNoticeToFirstFrame(benchmark::State &state)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    for (auto _ : state) {
        state.PauseTiming();
        auto hud = std::make_unique<MacHUDController>();
        hud->prewarm();
        state.ResumeTiming();

        QElapsedTimer elapsed;
        elapsed.start();
        hud->showNotice(QStringLiteral("「向量库」已加入词典"), QStringLiteral("撤销"), [] {}, std::nullopt);
        FloatingHUDPanel *panel = hud->mainPanel();
        QEventLoop loop;
        QObject::connect(panel, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
        QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
        loop.exec();
        state.SetIterationTime(double(elapsed.nsecsElapsed()) / 1e9);

        state.PauseTiming();
        hud.reset();
        QEventLoop settle;
        QTimer::singleShot(0, &settle, &QEventLoop::quit);
        settle.exec();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ShowNoticeToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
