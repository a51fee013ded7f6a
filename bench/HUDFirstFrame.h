#pragma once

#include "hud/FloatingHUDPanel.h"
#include "hud/HUDController.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QQuickWindow>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

// Times `show` on a new HUD controller (prewarmed when asked) to the first frame the main panel
// has drawn, on the software scene graph. A frame that never comes ends the wait after 10 s.
template<typename Show>
void timeHUDToFirstFrame(benchmark::State &state, bool prewarmed, Show show)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    for (auto _ : state) {
        state.PauseTiming();
        auto hud = std::make_unique<HUDController>();
        if (prewarmed)
            hud->prewarm();
        state.ResumeTiming();

        QElapsedTimer elapsed;
        elapsed.start();
        show(*hud);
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
