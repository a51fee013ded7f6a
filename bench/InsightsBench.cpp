// The insights card: every copy or save draws the card at 1080 × 1440 and encodes it as PNG, which
// must stay well below 150 ms so the button answers at once; the headline fitting runs on every
// draw and, for a long sentence, measures ten sizes: below 5 ms.
#include "window/InsightsCard.h"

#include <benchmark/benchmark.h>

namespace {

const QString kLongSentence = QStringLiteral(
    "从第一句开始，你已经说出了非常非常多的字，多到这张卡片几乎放不下它们，所以这句话会一直缩小，直到最小的字号为止，"
    "然后再继续往下排，看看它到底能有多长。"); // l10n-ignore

InsightsCard::Input sample()
{
    InsightsCard::Input input;
    input.stats = {1234567, 11400, 5400, 212, {120, 14, 30}};
    input.sentence = QStringLiteral("省下的 3 小时 10 分，够追 4 集剧。"); // l10n-ignore
    input.today = QDate(2026, 10, 28);
    input.locale = QStringLiteral("zh-Hans");
    for (int back = 0; back < 182; ++back)
        input.dayCounts[input.today.addDays(-back)] = back % 9;
    return input;
}

void BM_InsightsCardRenderAndEncode(benchmark::State &state)
{
    const InsightsCard::Input input = sample();
    for (auto _ : state)
        benchmark::DoNotOptimize(InsightsCard::encodePNG(InsightsCard::render(input)));
}
BENCHMARK(BM_InsightsCardRenderAndEncode)->Unit(benchmark::kMillisecond);

void BM_InsightsSentenceFittingLong(benchmark::State &state)
{
    const QString broken = InsightsCard::sentenceWithBreak(kLongSentence);
    for (auto _ : state)
        benchmark::DoNotOptimize(InsightsCard::fittedSentenceSize(broken, InsightsCard::sentenceFont));
}
BENCHMARK(BM_InsightsSentenceFittingLong)->Unit(benchmark::kMillisecond);

} // namespace
