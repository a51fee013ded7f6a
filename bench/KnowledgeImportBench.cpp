// Knowledge import. Budgets on the CI machine: a 500-page text PDF imported in under 1 s, with the
// GUI thread never held for more than 16 ms meanwhile (counter max_gui_gap_ms); a 3-page scan
// rendered at 1024 px below 300 ms; the text of a 200-slide presentation below 200 ms.
#include "context/FileProcessor.h"
#include "OfflineContextServices.h"
#include "context/ContextStore.h"

#include "context/DocumentFixtures.h"

#include "platform/preferences/Preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

void BM_ImportTextPdf500Pages(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("book.pdf"));
    QStringList pages;
    for (int i = 0; i < 500; ++i)
        pages << QStringLiteral("Page %1 of the book, a line of text that the import reads.").arg(i);
    DocumentFixtures::writePdf(pdf, pages);
    auto preferences = Preferences::inMemory(); // no consent: nothing is sent
    ContextStore store(offlineContextServices(*preferences, dir.filePath(QStringLiteral("Velor"))));
    double maxGap = 0;
    for (auto _ : state) {
        // A 1-ms timer on the GUI thread: the longest gap between its ticks is the longest hold.
        QElapsedTimer sinceTick;
        sinceTick.start();
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            maxGap = std::max(maxGap, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        ticker.start();
        QCoro::Task<bool> import = store.importKnowledgeFile(pdf);
        while (!import.isReady())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        ticker.stop();
        state.PauseTiming();
        QDir(dir.filePath(QStringLiteral("Velor"))).removeRecursively();
        store.reloadKnowledge();
        state.ResumeTiming();
    }
    state.counters["max_gui_gap_ms"] = maxGap;
}
BENCHMARK(BM_ImportTextPdf500Pages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenderScan3Pages(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("scan.pdf"));
    DocumentFixtures::writePdf(pdf, QStringList(3, QString()));
    for (auto _ : state) {
        const FileProcessor::Extraction result =
            FileProcessor::extractPDF(pdf, dir.filePath(QStringLiteral("pages")), 32768, 200, 3, 1024, 0.7);
        benchmark::DoNotOptimize(result.renderedPagePaths);
    }
}
BENCHMARK(BM_RenderScan3Pages)->Unit(benchmark::kMillisecond);

void BM_PresentationText200Slides(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString deck = dir.filePath(QStringLiteral("deck.pptx"));
    QList<DocumentFixtures::Entry> slides;
    for (int i = 1; i <= 200; ++i)
        slides.append({QStringLiteral("ppt/slides/slide%1.xml").arg(i),
                       DocumentFixtures::slideXml({QStringLiteral("Slide %1 title").arg(i), QStringLiteral("A point on slide %1").arg(i)})});
    DocumentFixtures::writeZip(deck, DocumentFixtures::presentationParts(slides));
    for (auto _ : state) {
        const FileProcessor::Extraction result = FileProcessor::extractPresentation(deck, 32768);
        benchmark::DoNotOptimize(result.text);
    }
}
BENCHMARK(BM_PresentationText200Slides)->Unit(benchmark::kMillisecond);

} // namespace
