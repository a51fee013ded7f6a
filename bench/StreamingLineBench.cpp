// The HUD waveform and the streaming caption line. Goals: `advance` with 13 bars, 32 bands and a
// 0.4 s catch-up under 20 µs; `update` with 96-character texts near the matching budget and the
// real font metrics under 1 ms; one 168 × 28 frame with blurred runs under 2 ms of CPU.
#include "answer/StreamingLineRenderer.h"
#include "answer/VoiceWaveform.h"
#include "platform/time/Scheduler.h"

#include <QFontDatabase>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// The settle notice of every update would otherwise pile up timers that never fire here (no
// event loop runs between iterations).
class IdleScheduler final : public Scheduler {
public:
    ScheduledCall after(std::chrono::milliseconds, QObject *, std::function<void()>) override { return {}; }
    ScheduledCall every(std::chrono::milliseconds, QObject *, std::function<void()>) override { return {}; }
};

struct IdleSchedulerScope {
    IdleScheduler scheduler;
    IdleSchedulerScope() { Scheduler::setShared(&scheduler); }
    ~IdleSchedulerScope() { Scheduler::setShared(nullptr); }
};

QFont benchFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(13);
    return font;
}

void BM_WaveformAdvanceCatchUp(benchmark::State &state)
{
    VoiceSpectrumWaveform model(13);
    std::vector<double> bands(32);
    for (std::size_t i = 0; i < bands.size(); ++i)
        bands[i] = double(i % 7) / 7.0;
    double level = 0.2;
    for (auto _ : state) {
        level = level > 0.9 ? 0.1 : level + 0.05;
        benchmark::DoNotOptimize(model.advance(level, bands, 0.4).data());
    }
}
BENCHMARK(BM_WaveformAdvanceCatchUp)->Unit(benchmark::kMicrosecond);

QString sentence(int variant, int length)
{
    const QString words = QStringLiteral("so the plan for tomorrow is to meet at nine and then walk over to the station together ");
    QString text;
    while (text.size() < length)
        text += words;
    text = text.left(length - 6) + QString::number(100000 + variant);
    return text;
}

void BM_StreamingLineUpdate(benchmark::State &state)
{
    IdleSchedulerScope idle;
    const QFont font = benchFont();
    double now = 0;
    StreamingLineMotion motion(
        168, [font](const QString &text) { return StreamingLineMotion::measure(text, font); }, [&now] { return now; },
        [] { return false; });
    // Texts that part near their start leave 90-odd character tails (~9,000 pairs) to match.
    const QString a = QStringLiteral("A ") + sentence(1, 94);
    const QString b = QStringLiteral("B ") + sentence(2, 94);
    int i = 0;
    for (auto _ : state) {
        now += 0.05;
        motion.update(++i % 2 ? a : b);
    }
}
BENCHMARK(BM_StreamingLineUpdate)->Unit(benchmark::kMicrosecond);

void BM_StreamingLineFrame(benchmark::State &state)
{
    IdleSchedulerScope idle;
    const QFont font = benchFont();
    double now = 0;
    StreamingLineMotion motion(
        168, [font](const QString &text) { return StreamingLineMotion::measure(text, font); }, [&now] { return now; },
        [] { return false; });
    motion.update(QStringLiteral("so the plan for tomorrow is to meet"));
    now += 1;
    motion.update(QStringLiteral("so the plan for tomorrow is to meet at nine and walk"));
    const double t = now + 0.2; // the new words are still blurred and fading in
    const StreamingLineStyle style{font, Qt::white, 1, 24, 24};
    QImage target(168, 28, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        target.fill(Qt::transparent);
        QPainter painter(&target);
        StreamingLineRenderer::paintFrame(painter, QSizeF(168, 28), motion, style, t);
    }
}
BENCHMARK(BM_StreamingLineFrame)->Unit(benchmark::kMicrosecond);

} // namespace
