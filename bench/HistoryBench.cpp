// The local history store on a database file in the build folder (WAL, synchronous FULL). Budgets
// on the CI machine: appendLog with 1k, 10k and 50k entries, p99 below 5 ms including its commit;
// a page of 50 rows at 50k rows below 10 ms without a filter, with a common kind and with a rare
// one; the page cut from memory at 50k; the first full load of 50k rows is reported.
#include "history/MacLocalHistoryStore.h"

#include <QDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

QString folderFor(int entries)
{
    return QStringLiteral(VELOR_BINARY_DIR "/bench-history/") + QString::number(entries);
}

QSet<int> &made()
{
    static QSet<int> sizes;
    return sizes;
}

// A container holding `entries` rounds, nine dictations to one answer, made once per process.
QString prepared(int entries)
{
    const QString folder = folderFor(entries);
    if (made().contains(entries))
        return folder;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    MacLocalHistoryStore store([folder] { return std::optional(folder); });
    QList<MacInteractionLog> logs;
    logs.reserve(entries);
    for (int i = 1; i <= entries; ++i) {
        MacInteractionLog log;
        log.id = i;
        log.kind = i % 10 == 0 ? MacInteractionKind::ask : MacInteractionKind::dictate;
        log.createdAt = 1'700'000'000'000.0 + i * 1000.0;
        log.requestId = QStringLiteral("req-%1").arg(i);
        log.outputText = QStringLiteral("这是一条用于基准测试的听写结果，第 %1 条。").arg(i); // l10n-ignore
        logs.append(std::move(log));
    }
    store.persist(logs);
    made().insert(entries);
    return folder;
}

void BM_HistoryAppendLog(benchmark::State &state)
{
    const QString folder = prepared(int(state.range(0)));
    MacLocalHistoryStore store([folder] { return std::optional(folder); });
    (void)store.allLogs();
    std::vector<double> samples;
    double createdAt = 1'800'000'000'000.0;
    for (auto _ : state) {
        MacLocalHistoryStore::Round round;
        round.outputText = QStringLiteral("bench");
        round.createdAt = createdAt++;
        const auto start = std::chrono::steady_clock::now();
        store.appendLog(round);
        samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(samples.begin(), samples.end());
    if (!samples.empty())
        state.counters["p99_ms"] = samples[std::min(samples.size() - 1, size_t(double(samples.size()) * 0.99))];
    // The next run starts from the prepared size again.
    made().remove(int(state.range(0)));
}
BENCHMARK(BM_HistoryAppendLog)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// 0: no filter, 1: the common kind (dictate), 2: the rare kind (variants: none at all).
void BM_HistoryLoadPage(benchmark::State &state)
{
    const QString folder = prepared(50000);
    MacLocalHistoryStore store([folder] { return std::optional(folder); });
    std::optional<QList<MacInteractionKind>> kinds;
    if (state.range(0) == 1)
        kinds = QList<MacInteractionKind>{MacInteractionKind::dictate};
    else if (state.range(0) == 2)
        kinds = QList<MacInteractionKind>{MacInteractionKind::variants};
    for (auto _ : state)
        benchmark::DoNotOptimize(store.loadPage(std::nullopt, 50, kinds));
}
BENCHMARK(BM_HistoryLoadPage)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_HistoryMemoryPage(benchmark::State &state)
{
    const QString folder = prepared(50000);
    MacLocalHistoryStore loaded([folder] { return std::optional(folder); });
    MacLocalHistoryStore store([] { return std::nullopt; });
    store.persist(loaded.allLogs()); // no database: every page comes from memory
    for (auto _ : state)
        benchmark::DoNotOptimize(store.loadPage(std::nullopt, 50, std::nullopt));
}
BENCHMARK(BM_HistoryMemoryPage)->Unit(benchmark::kMillisecond);

void BM_HistoryFirstLoad(benchmark::State &state)
{
    const QString folder = prepared(50000);
    for (auto _ : state) {
        MacLocalHistoryStore store([folder] { return std::optional(folder); });
        benchmark::DoNotOptimize(store.allLogs());
    }
}
BENCHMARK(BM_HistoryFirstLoad)->Unit(benchmark::kMillisecond);

} // namespace
