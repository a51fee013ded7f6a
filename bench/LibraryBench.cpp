// The library page works its lists out again on every keystroke of the search field: the
// dictionary's three lists and tab counts over 20,000 words (goal: under 5 ms per evaluation),
// the knowledge list over 100 items of 200 KB of text each (goal: under 16 ms per keystroke, the
// texts folded once when they change); and the add editor counts a pasted batch on every
// keystroke (goal: a 5,000-word paste split under 5 ms).
#include "OfflineContextServices.h"

#include "context/DictionaryEntryEdit.h"
#include "context/KnowledgeFile.h"
#include "library/ContextPageModel.h"
#include "library/DictionarySectionModel.h"
#include "library/KnowledgeSectionModel.h"

#include "fakes/FakeAuthManager.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// A page over its own store, in-memory preferences and a temporary data container.
struct LibraryBenchPage {
    std::unique_ptr<Preferences> preferences = Preferences::inMemory();
    QTemporaryDir container;
    FakeAuthManager auth;
    std::unique_ptr<ContextStore> store;
    std::unique_ptr<ContextPageModel> page;

    LibraryBenchPage()
    {
        store = std::make_unique<ContextStore>(offlineContextServices(*preferences, container.path()));
    }
    void show()
    {
        ContextPageServices services;
        services.auth = &auth;
        services.store = store.get();
        page = std::make_unique<ContextPageModel>(std::move(services));
        page->appeared();
    }
};

void BM_LibraryDictionaryEvaluation(benchmark::State &state)
{
    LibraryBenchPage bench;
    QStringList words;
    for (int i = 0; i < 20000; ++i)
        words << (i % 3 == 0 ? QStringLiteral("名称%1").arg(i) : QStringLiteral("Wörd Número %1").arg(i));
    ContextStore::saveDictionary(words, *bench.preferences);
    bench.show();
    bench.page->dictionary().setFilter(DictionaryFilter::manual);
    const QString queries[] = {QStringLiteral("numero 1"), QStringLiteral("numero 12")};
    int turn = 0;
    for (auto _ : state) {
        bench.page->setLibrarySearch(queries[turn++ % 2]);
        benchmark::DoNotOptimize(bench.page->dictionary().allCount());
    }
}
BENCHMARK(BM_LibraryDictionaryEvaluation)->Unit(benchmark::kMillisecond);

void BM_LibraryKnowledgeKeystroke(benchmark::State &state)
{
    LibraryBenchPage bench;
    QList<KnowledgeItem> items;
    const QString paragraph = QStringLiteral("Quarterly review of the roadmap, budget and headcount. 季度回顾：路线图、预算与人手。\n");
    QString text;
    while (text.size() < 100'000) // 200 KB of UTF-16
        text += paragraph;
    for (int i = 0; i < 100; ++i) {
        KnowledgeItem item;
        item.id = QUuid::createUuid();
        item.kind = KnowledgeItem::Kind::file;
        item.title = QStringLiteral("Document %1").arg(i);
        item.fileName = QStringLiteral("document-%1.pdf").arg(i);
        item.extractedText = text + QString::number(i);
        items.append(item);
    }
    KnowledgeFile::write(bench.container.path(), items);
    bench.store->reloadKnowledge();
    bench.show();
    bench.page->setMode(ContextMode::knowledge);
    bench.page->setLibrarySearch(QStringLiteral("h")); // the texts are folded on the first search
    const QString queries[] = {QStringLiteral("headcount 9"), QStringLiteral("headcount 99")};
    int turn = 0;
    for (auto _ : state) {
        bench.page->setLibrarySearch(queries[turn++ % 2]);
        benchmark::DoNotOptimize(bench.page->knowledge().visibleItems().size());
    }
}
BENCHMARK(BM_LibraryKnowledgeKeystroke)->Unit(benchmark::kMillisecond);

void BM_LibrarySplitFiveThousandWords(benchmark::State &state)
{
    QStringList pieces;
    for (int i = 0; i < 5000; ++i)
        pieces.append(QStringLiteral("term%1").arg(i));
    const QString text = pieces.join(QLatin1Char('\n'));
    for (auto _ : state)
        benchmark::DoNotOptimize(splitTerms(text));
}
BENCHMARK(BM_LibrarySplitFiveThousandWords)->Unit(benchmark::kMillisecond);

} // namespace
