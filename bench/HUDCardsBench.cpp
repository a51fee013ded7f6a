// The HUD's notices and cards. Goals: `showNotice` to the notice's first drawn frame within two
// frames (33 ms) once the capsule's views are warm; while an answer streams into the answer card,
// each chunk costs under 8 ms of GUI time with the card's text rendered again and the height rule
// measured: 200 chunks that build an 8,000-character markdown answer; the backdrop of the surface
// wave, 960 × 570 pixels of the root window with the capsule's rectangle cut out, well under the
// wave's 0.1 s fallback.
#include "HUDFirstFrame.h"
#include "support/PrivateXServer.h"

#include "platform/windows/linux/X11ScreenCapture.h"

#include "hud/FloatingHUDPanel.h"
#include "hud/HUDController.h"
#include "hud/HUDState.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQuickWindow>
#include <QStringList>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

// From the call to the first frame the notice's window has drawn, with the learned-term notice's
// message and action.
void BM_ShowNoticeToFirstFrame(benchmark::State &state)
{
    timeHUDToFirstFrame(state, true, [](HUDController &hud) {
        hud.showNotice(QStringLiteral("「向量库」已加入词典"), QStringLiteral("撤销"), [] {}, std::nullopt);
    });
}
BENCHMARK(BM_ShowNoticeToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// 200 chunks of 40 characters: headings, lists, bold, code and plain lines, as answers come.
QStringList answerChunks()
{
    const QStringList lines = {
        QStringLiteral("## Step %1 of the plan in detail\n"),
        QStringLiteral("- **Item %1** with a `code` part here\n"),
        QStringLiteral("1. Ordered entry number %1 goes on\n"),
        QStringLiteral("Plain sentence %1 of the answer text.\n"),
        QStringLiteral("> A quoted remark, number %1 of many\n"),
    };
    QString text;
    for (int i = 0; text.size() < 8000; ++i)
        text += lines.at(i % lines.size()).arg(i);
    text.truncate(8000);
    QStringList chunks;
    for (qsizetype at = 0; at < text.size(); at += 40)
        chunks << text.mid(at, 40);
    return chunks;
}

void BM_StreamedAnswerChunk(benchmark::State &state)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    const QStringList chunks = answerChunks();
    double worst = 0;
    qsizetype worstChunk = -1;
    for (auto _ : state) {
        state.PauseTiming();
        auto hud = std::make_unique<HUDController>();
        HUDControlling::StreamingAnswer request;
        request.mode = ShortcutHUDView::Mode::ask;
        hud->showStreamingAnswer(request);
        QCoreApplication::processEvents();
        state.ResumeTiming();

        QElapsedTimer total;
        total.start();
        for (qsizetype index = 0; index < chunks.size(); ++index) {
            const QString &chunk = chunks.at(index);
            QElapsedTimer one;
            one.start();
            // Writes the card's text again and, until the card is at its largest, measures its
            // height, as every streamed chunk does.
            hud->appendAnswerChunk(chunk);
            const double ms = double(one.nsecsElapsed()) / 1e6;
            if (ms > worst) {
                worst = ms;
                worstChunk = index;
            }
        }
        state.SetIterationTime(double(total.nsecsElapsed()) / 1e9 / double(chunks.size()));

        state.PauseTiming();
        hud.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["chunks"] = double(chunks.size());
    state.counters["worst_ms"] = worst;
    state.counters["worst_chunk"] = double(worstChunk);
}
BENCHMARK(BM_StreamedAnswerChunk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);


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

// Grabs the backdrop the request asks for, again and again, on the benchmarks' own display.
void grabBackdrops(benchmark::State &state, const ScreenCapture::Request &request)
{
    PrivateXServer &x = display();
    if (!x.isRunning()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    for (auto _ : state) {
        const ScreenCapture::Picture picture = X11ScreenCapture::grab(x.display(), request);
        if (!picture) {
            state.SkipWithError("no picture");
            return;
        }
        benchmark::DoNotOptimize(picture->constBits());
    }
}

void BM_SurfaceWaveBackdropCapture(benchmark::State &state)
{
    ScreenCapture::Request request;
    request.rect = QRect(160, 80, 960, 570);
    request.cutOuts = {QRect(540, 560, 200, 56)};
    grabBackdrops(state, request);
}
BENCHMARK(BM_SurfaceWaveBackdropCapture)->Unit(benchmark::kMillisecond);

// The same picture scaled by 1.5 from a 640 × 380 panel, as the wave asks for it.
void BM_SurfaceWaveBackdropScaled(benchmark::State &state)
{
    ScreenCapture::Request request;
    request.rect = QRect(320, 300, 640, 380);
    request.cutOuts = {QRect(540, 560, 200, 56)};
    request.size = QSize(960, 570);
    grabBackdrops(state, request);
}
BENCHMARK(BM_SurfaceWaveBackdropScaled)->Unit(benchmark::kMillisecond);

} // namespace
