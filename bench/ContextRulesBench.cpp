// The dictionary page filters its list on every keystroke of the search field (goal: under 2 ms
// for 10,000 words, the words folded once per list change), and a batch paste splits its text at
// once (goal: 1500 pieces under 5 ms).
#include "context/DictionaryEntryEdit.h"
#include "context/DictionaryTerm.h"

#include <benchmark/benchmark.h>

namespace {

QList<DictionaryTerm> tenThousandWords()
{
    QList<DictionaryTerm> terms;
    for (int i = 0; i < 10000; ++i) {
        const QString word = i % 3 == 0 ? QStringLiteral("名称%1").arg(i) : QStringLiteral("Wörd Número %1").arg(i);
        terms.append({word, i % 2 ? DictionaryTermSource::autoLearned : DictionaryTermSource::manual});
    }
    return terms;
}

void BM_DictionaryFilterKeystroke(benchmark::State &state)
{
    const DictionarySearchList list(tenThousandWords());
    for (auto _ : state)
        benchmark::DoNotOptimize(list.filtered(DictionaryFilter::all, QStringLiteral("numero 12")));
}
BENCHMARK(BM_DictionaryFilterKeystroke)->Unit(benchmark::kMillisecond);

void BM_DictionaryFilterListChange(benchmark::State &state)
{
    const QList<DictionaryTerm> terms = tenThousandWords();
    for (auto _ : state)
        benchmark::DoNotOptimize(DictionarySearchList(terms));
}
BENCHMARK(BM_DictionaryFilterListChange)->Unit(benchmark::kMillisecond);

void BM_SplitPastedTerms(benchmark::State &state)
{
    QStringList pieces;
    for (int i = 0; i < 1500; ++i)
        pieces.append(QStringLiteral("词条 %1").arg(i));
    const QString text = pieces.join(QStringLiteral("，"));
    for (auto _ : state)
        benchmark::DoNotOptimize(splitTerms(text));
}
BENCHMARK(BM_SplitPastedTerms)->Unit(benchmark::kMillisecond);

} // namespace
