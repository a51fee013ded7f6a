// Preference reads and writes with about 1 MB stored in the domain.
#include "platform/preferences/Preferences.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

// ~1 MB: 2000 keys holding 500-character strings, plus a few of every other kind.
void fill(Preferences &preferences)
{
    const QString payload(500, QLatin1Char('x'));
    for (int i = 0; i < 2000; ++i)
        preferences.setValue(QStringLiteral("velor.bench.string.%1").arg(i), payload);
    for (int i = 0; i < 100; ++i) {
        preferences.setValue(QStringLiteral("velor.bench.bool.%1").arg(i), i % 2 == 0);
        preferences.setValue(QStringLiteral("velor.bench.int.%1").arg(i), qint64(i));
        preferences.setValue(QStringLiteral("velor.bench.list.%1").arg(i), QStringList{QStringLiteral("a"), QStringLiteral("b")});
    }
}

void BM_PreferencesRead(benchmark::State &state)
{
    QTemporaryDir dir;
    auto preferences = Preferences::openFile(dir.filePath(QStringLiteral("prefs.json")));
    fill(*preferences);
    const QString key = QStringLiteral("velor.bench.string.1234");
    for (auto _ : state)
        benchmark::DoNotOptimize(preferences->stringValue(key));
}
BENCHMARK(BM_PreferencesRead);

void BM_PreferencesWrite(benchmark::State &state)
{
    QTemporaryDir dir;
    auto preferences = Preferences::openFile(dir.filePath(QStringLiteral("prefs.json")));
    fill(*preferences);
    qint64 counter = 0;
    for (auto _ : state)
        preferences->setValue(QStringLiteral("velor.bench.counter"), ++counter);
}
BENCHMARK(BM_PreferencesWrite);

// The coalesced disk write itself: the whole 1 MB domain, atomically, on the domain's writer
// thread (waited for here only to time it). `caller_ms`: what the change and flush() cost the
// thread that made them, the longest of the run.
void BM_PreferencesFlush(benchmark::State &state)
{
    QTemporaryDir dir;
    auto preferences = Preferences::openFile(dir.filePath(QStringLiteral("prefs.json")));
    fill(*preferences);
    (void)preferences->waitForWrites();
    qint64 counter = 0;
    double caller = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        preferences->setValue(QStringLiteral("velor.bench.counter"), ++counter);
        preferences->flush();
        caller = std::max(caller, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!preferences->waitForWrites()) {
            state.SkipWithError("the write failed");
            break;
        }
    }
    state.counters["caller_ms"] = caller;
}
BENCHMARK(BM_PreferencesFlush)->Unit(benchmark::kMillisecond);

void BM_PreferencesLoad(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.json"));
    {
        auto preferences = Preferences::openFile(path);
        fill(*preferences);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(Preferences::openFile(path));
}
BENCHMARK(BM_PreferencesLoad)->Unit(benchmark::kMillisecond);

} // namespace
