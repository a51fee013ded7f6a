// Dictation learning's costs on the GUI thread: following a long field value (every 0.8 s while
// observing), the rewrite rule's worst case, and queuing a report into a full outbox.
#include "delivery/DictateObservationWindow.h"
#include "delivery/DictateLearning.h"
#include "delivery/DictateOutcomeSending.h"
#include "platform/preferences/Preferences.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// The server is down: every report stays.
class DownSender final : public DictateOutcomeSending {
public:
    QCoro::Task<Outcome> reportDictateOutcome(QByteArray) override { co_return Outcome{}; }
};

} // namespace

// A verified window fed a 10,000-character value (mixed CJK, Latin and emoji) that the user edits.
void BM_LearningWindowUpdate(benchmark::State &state)
{
    const QString before = QStringLiteral("前文👍🏽 ").repeated(1'000);
    const QString after = QStringLiteral(" tail 后文").repeated(748);
    const QString inserted = QStringLiteral("向量库 search 🙂");
    DictateObservationWindow window(inserted, before, after);
    const QString located = before + inserted + after;
    if (!window.update(located))
        state.SkipWithError("not located");
    const QString edited = before + QStringLiteral("向量数据库 search 🙂") + after;
    bool flip = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(window.update(flip ? located : edited));
        flip = !flip;
    }
}
BENCHMARK(BM_LearningWindowUpdate)->Unit(benchmark::kMicrosecond);

// 1,000 against 1,000 scalars with nothing in common: the full table is walked.
void BM_LearningRewriteWorstCase(benchmark::State &state)
{
    const QString inserted = QString(1'000, QLatin1Char('a'));
    const QString final = QString(1'000, QLatin1Char('b'));
    for (auto _ : state)
        benchmark::DoNotOptimize(DictateObservationWindow::isRewrite(inserted, final));
}
BENCHMARK(BM_LearningRewriteWorstCase)->Unit(benchmark::kMillisecond);

// A report queued into an outbox of 128 (the oldest drops), written to the preferences file.
void BM_LearningEnqueueFullOutbox(benchmark::State &state)
{
    QTemporaryDir dir;
    auto defaults = Preferences::openFile(dir.filePath(QStringLiteral("standard.json")));
    DictateLearning learning(std::make_shared<DownSender>(), *defaults, false, DictateLearning::Platform{});
    const QByteArray report = R"({"requestId":"00000000-0000-0000-0000-000000000000","captureReason":"sent","windowComplete":true,"finalText":"一段修改过的听写文字，大约一句话长。"})";
    qint64 serial = 0;
    for (int i = 0; i < DictateLearning::outboxLimit; ++i)
        learning.enqueue(report + QByteArray::number(serial++));
    for (auto _ : state) {
        learning.enqueue(report + QByteArray::number(serial++));
        defaults->flush();
    }
}
BENCHMARK(BM_LearningEnqueueFullOutbox)->Unit(benchmark::kMillisecond);
