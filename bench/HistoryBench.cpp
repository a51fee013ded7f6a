// The local history store on a database file in the build folder (WAL, synchronous FULL; a round's
// line before its request is committed without a sync; every commit runs on the history writer's
// thread). Budgets on the CI machine: appendLog with 1k, 10k and 50k entries, p99 below 5 ms on the
// calling thread (p99_ms) and until its commit is done (written_p99_ms), and so each of a round's
// two writes on the calling thread (its line before the request, its outcome in the line's place)
// at 50k, the line within 1.2 times of its cost at 500 entries;
// a page of 50 rows at 50k rows below 10 ms without a filter, with a common kind and with a rare
// one; the page cut from memory at 50k; the first full load of 50k rows is reported.
// The history page model over the same 50k entries: groupedByDay of 5,000 loaded entries ≤ 5 ms
// (one date formatter per call); importableServerLogs of 500 records ≤ 20 ms and
// remotelyDeletedRequestIds ≤ 10 ms; the local count's longest slice on the GUI thread ≤ 8 ms (a
// page of 50); exportText ≤ 500 ms; wordCount of 10,000 history texts of 200 characters ≤ 20 ms.
// The history page: its sections and rows model for 5,000 loaded entries ≤ 16 ms (a row's texts
// are worked out when the list first shows it); the statistics card's figures and the heatmap's
// grid of 53 weeks for 366 daily totals ≤ 1 ms. Opening the page over 50,000 entries (its view
// made, its first page read, the days counted): the GUI thread's longest stall ≤ 150 ms, aim
// below 100 ms.
#include "BenchAccount.h"
#include "BenchHistory.h"
#include "app/UnslicedIncubation.h"
#include "context/WordCount.h"
#include "history/HistoryMerge.h"
#include "history/HistoryStore.h"
#include "history/HistoryPageModel.h"
#include "history/HistoryStats.h"
#include "history/LocalHistoryStore.h"

#include "support/EventLoopBeats.h"
#include "support/SyncWatch.h"

#include "platform/audio/WavFileWriter.h"
#include "platform/preferences/Preferences.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTimer>
#include <QUuid>

#include <QDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <optional>
#include <utility>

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
    LocalHistoryStore store([folder] { return std::optional(folder); });
    plantHistory(store, benchRounds(entries));
    made().insert(entries);
    return folder;
}

// A capture file as the recorder names it in `folder`: `seconds` of a tone at 16 kHz; empty when
// it could not be written.
QString benchCapture(const QString &folder, int seconds)
{
    QDir().mkpath(folder);
    std::vector<std::int16_t> samples(std::size_t(seconds) * 16000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(8000 * std::sin(double(i) * 0.1));
    const auto header = audio::WavFileWriter::header(16000, std::uint32_t(samples.size()));
    const QByteArray wav = QByteArray(header.data(), int(header.size()))
                           + QByteArray(reinterpret_cast<const char *>(samples.data()), int(samples.size() * 2));
    const QString path = folder + QStringLiteral("/velor-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                         + QStringLiteral(".wav");
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(wav) == wav.size() ? path : QString();
}

void BM_HistoryAppendLog(benchmark::State &state)
{
    const QString folder = prepared(int(state.range(0)));
    LocalHistoryStore store([folder] { return std::optional(folder); });
    readWhole(store);
    std::vector<double> samples;
    std::vector<double> written;
    double createdAt = 1'800'000'000'000.0;
    for (auto _ : state) {
        LocalHistoryStore::Round round;
        round.outputText = QStringLiteral("bench");
        round.createdAt = createdAt++;
        const auto start = std::chrono::steady_clock::now();
        store.appendLog(round);
        const auto returned = std::chrono::steady_clock::now();
        store.waitForWrites();
        samples.push_back(std::chrono::duration<double, std::milli>(returned - start).count());
        written.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    const auto p99 = [](std::vector<double> &values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[std::min(values.size() - 1, size_t(double(values.size()) * 0.99))];
    };
    state.counters["p99_ms"] = p99(samples);
    state.counters["written_p99_ms"] = p99(written);
    // The next run starts from the prepared size again.
    made().remove(int(state.range(0)));
}
BENCHMARK(BM_HistoryAppendLog)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// A round's two writes on the GUI thread with 500 and with 50 000 entries, rounds alternating
// between the two histories (a drift of the machine falls alike on both): its line before the
// request (beginRound up to its return: the line in the list, its commit handed to the history
// writer and the copy of its recording to a worker, both beside the request) and its outcome in
// the line's place (appendLog of the settled round, its commit handed on); median and p99 of each at
// 50 000 entries, the line's at 500 (`line_median_500_ms`, `line_p99_500_ms`) and their ratios
// (`line_median_vs_500`, `line_p99_vs_500`: budget 1.2), and the copy of a 5 s recording as it
// runs beside. Argument 1: the history was read before (the page was shown); 0: it never was in
// this run, the line goes straight into the database.
void BM_HistoryRoundLine(benchmark::State &state)
{
    const bool read = state.range(0) != 0;
    struct History {
        int entries = 0;
        std::unique_ptr<LocalHistoryStore> store;
        std::vector<double> lines, settles, copies;
        bool warmingUp = true;
    };
    History histories[2];
    histories[0].entries = 500;
    histories[1].entries = 50000;
    for (History &history : histories) {
        const QString folder = prepared(history.entries);
        history.store = std::make_unique<LocalHistoryStore>([folder] { return std::optional(folder); });
        if (read)
            readWhole(*history.store);
    }
    const QString captures = QStringLiteral(VELOR_BINARY_DIR "/bench-history/round-captures");
    int turn = 0;
    for (auto _ : state) {
        History &history = histories[turn++ % 2];
        LocalHistoryStore &store = *history.store;
        state.PauseTiming();
        const QString path = benchCapture(captures, 5);
        if (path.isEmpty()) {
            state.SkipWithError("cannot write the recording");
            break;
        }
        state.ResumeTiming();
        const auto begun = std::chrono::steady_clock::now();
        QCoro::Task<LocalHistoryStoring::RoundStart> start = store.beginRound(InteractionKind::dictate, path);
        const auto written = std::chrono::steady_clock::now();
        while (!start.isReady())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        const auto copied = std::chrono::steady_clock::now();
        LocalHistoryStore::Round round;
        round.outputText = QStringLiteral("bench");
        round.status = QStringLiteral("ok");
        round.createdAt = double(QDateTime::currentMSecsSinceEpoch());
        round.recording = path;
        const auto settling = std::chrono::steady_clock::now();
        store.appendLog(round);
        const auto settled = std::chrono::steady_clock::now();
        (void)store.endRound(path);
        QFile::remove(path);
        if (std::exchange(history.warmingUp, false))
            continue; // the first round starts the copy's worker thread and warms the database's pages
        history.lines.push_back(std::chrono::duration<double, std::milli>(written - begun).count());
        history.copies.push_back(std::chrono::duration<double, std::milli>(copied - written).count());
        history.settles.push_back(std::chrono::duration<double, std::milli>(settled - settling).count());
    }
    const auto percentile = [](std::vector<double> samples, double at) {
        std::sort(samples.begin(), samples.end());
        return samples.empty() ? 0.0 : samples[std::min(samples.size() - 1, size_t(double(samples.size()) * at))];
    };
    const History &small = histories[0];
    const History &large = histories[1];
    state.counters["line_median_ms"] = percentile(large.lines, 0.5);
    state.counters["line_p99_ms"] = percentile(large.lines, 0.99);
    state.counters["line_median_500_ms"] = percentile(small.lines, 0.5);
    state.counters["line_p99_500_ms"] = percentile(small.lines, 0.99);
    if (percentile(small.lines, 0.5) > 0 && percentile(small.lines, 0.99) > 0) {
        state.counters["line_median_vs_500"] = percentile(large.lines, 0.5) / percentile(small.lines, 0.5);
        state.counters["line_p99_vs_500"] = percentile(large.lines, 0.99) / percentile(small.lines, 0.99);
    }
    state.counters["settle_median_ms"] = percentile(large.settles, 0.5);
    state.counters["settle_p99_ms"] = percentile(large.settles, 0.99);
    state.counters["copy_median_ms"] = percentile(large.copies, 0.5);
    QDir(captures).removeRecursively();
    made().remove(500);
    made().remove(50000);
}
// The sanitised build's smoke run keeps it working with a few rounds.
#ifdef NDEBUG
constexpr int kRoundLineRounds = 162;
#else
constexpr int kRoundLineRounds = 10;
#endif
BENCHMARK(BM_HistoryRoundLine)->Arg(1)->Arg(0)->Iterations(kRoundLineRounds)->Unit(benchmark::kMillisecond);

// The GUI thread on a disk whose every sync is 100 ms slow (tests/support SyncWatch), against
// the same steps with the disk's own syncs, alternately (fast, slow, slow, fast): the longest time
// its event loop did not turn (a timer beating every 2 ms) in a first start, whose first read makes
// the database while the page shows and a dictation is begun, pasted and ended meanwhile, and in
// a later round. firstStartStallFastMs / …SlowMs, roundStallFastMs / …SlowMs: medians; budget:
// slow within 20 ms of fast. satOutSyncs: the slow syncs the GUI thread sat out from start to end,
// waiting for the disk, its own or the writer's (all steps, all rounds). Budget: 0.
void BM_HistoryGuiStallOnASlowDisk(benchmark::State &state)
{
    const QString root = QStringLiteral(VELOR_BINARY_DIR "/bench-history/slow-disk");
    const auto preferences = Preferences::inMemory();
    Preferences::setStandard(preferences.get());
    std::vector<double> first[2], round[2];
    int satOut = 0;
    int made = 0;
    // One dictation through the store as the session makes it; false when it did not end well.
    const auto dictate = [](LocalHistoryStore &store, const QString &captures) {
        const QString path = benchCapture(captures, 2);
        if (path.isEmpty())
            return false;
        QCoro::Task<LocalHistoryStoring::RoundStart> begun = store.beginRound(InteractionKind::dictate, path);
        while (!begun.isReady())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        LocalHistoryStore::Round pasted;
        pasted.outputText = QStringLiteral("bench");
        pasted.status = QStringLiteral("ok");
        pasted.createdAt = double(QDateTime::currentMSecsSinceEpoch());
        pasted.recording = path;
        store.appendLog(pasted);
        (void)store.endRound(path);
        QElapsedTimer waited;
        waited.start();
        while (QFile::exists(path) && waited.elapsed() < 30'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        return !QFile::exists(path);
    };
    for (auto _ : state) {
        for (const bool slow : {false, true, true, false}) {
            const QString folder = root + QLatin1Char('/') + QString::number(made++);
            QDir(folder).removeRecursively();
            const QString container = folder + QStringLiteral("/container");
            std::optional<SyncWatch::Slowdown> slowed;
            if (slow)
                slowed.emplace(std::chrono::milliseconds(100));
            SyncWatch::Scope watch;
            EventLoopBeats beats;
            auto store = std::make_unique<LocalHistoryStore>([container] { return std::optional(container); });
            HistoryStoreServices services;
            services.local = store.get();
            HistoryStore page(services);
            beats.start();
            page.reloadFirstPage(true);
            QCoro::Task<> read = store->read();
            while (!QFile::exists(container + QLatin1Char('/') + LocalHistoryStore::kDatabaseFilename))
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
            const bool firstDone = dictate(*store, folder + QStringLiteral("/run"));
            while (!read.isReady())
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            beats.stop();
            first[slow].push_back(beats.longestStallMs());
            satOut += int(beats.satOut(watch.take(), 60'000'000).size());
            beats.start();
            const bool laterDone = dictate(*store, folder + QStringLiteral("/run"));
            beats.stop();
            round[slow].push_back(beats.longestStallMs());
            satOut += int(beats.satOut(watch.take(), 60'000'000).size());
            store->waitForWrites();
            if (!firstDone || !laterDone) {
                state.SkipWithError("a round did not end");
                break;
            }
        }
    }
    Preferences::setStandard(nullptr);
    QDir(root).removeRecursively();
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    state.counters["firstStartStallFastMs"] = median(first[0]);
    state.counters["firstStartStallSlowMs"] = median(first[1]);
    state.counters["roundStallFastMs"] = median(round[0]);
    state.counters["roundStallSlowMs"] = median(round[1]);
    state.counters["satOutSyncs"] = satOut;
    state.SetLabel("budgets: slow within 20 ms of fast, satOutSyncs 0");
}
#ifdef NDEBUG
BENCHMARK(BM_HistoryGuiStallOnASlowDisk)->Iterations(3)->Unit(benchmark::kMillisecond);
#else
BENCHMARK(BM_HistoryGuiStallOnASlowDisk)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

// 0: no filter, 1: the common kind (dictate), 2: the rare kind (variants: none at all).
void BM_HistoryLoadPage(benchmark::State &state)
{
    const QString folder = prepared(50000);
    LocalHistoryStore store([folder] { return std::optional(folder); });
    readWhole(store); // the writer opened the file the pages read
    std::optional<QList<InteractionKind>> kinds;
    if (state.range(0) == 1)
        kinds = QList<InteractionKind>{InteractionKind::dictate};
    else if (state.range(0) == 2)
        kinds = QList<InteractionKind>{InteractionKind::variants};
    for (auto _ : state)
        benchmark::DoNotOptimize(store.loadPage(std::nullopt, 50, kinds));
}
BENCHMARK(BM_HistoryLoadPage)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_HistoryMemoryPage(benchmark::State &state)
{
    const QString folder = prepared(50000);
    LocalHistoryStore loaded([folder] { return std::optional(folder); });
    readWhole(loaded);
    LocalHistoryStore store([] { return std::nullopt; });
    store.persist(loaded.allLogs()); // no database: every page comes from memory
    for (auto _ : state)
        benchmark::DoNotOptimize(store.loadPage(std::nullopt, 50, std::nullopt));
}
BENCHMARK(BM_HistoryMemoryPage)->Unit(benchmark::kMillisecond);

void BM_HistoryFirstLoad(benchmark::State &state)
{
    const QString folder = prepared(50000);
    for (auto _ : state) {
        LocalHistoryStore store([folder] { return std::optional(folder); });
        readWhole(store);
        benchmark::DoNotOptimize(store.allLogs());
    }
}
BENCHMARK(BM_HistoryFirstLoad)->Unit(benchmark::kMillisecond);

// The GUI thread while a store reads 50 000 entries (on the writer's thread): its event loop's
// longest time without a turn (a timer beating every 2 ms), from the read's start to the list in
// place, and the whole read's time. Budget: the stall within one frame (16 ms).
void BM_HistoryFirstReadGuiStall(benchmark::State &state)
{
    const QString folder = prepared(50000);
    double longest = 0;
    for (auto _ : state) {
        LocalHistoryStore store([folder] { return std::optional(folder); });
        EventLoopBeats beats;
        beats.start();
        readWhole(store);
        beats.stop();
        longest = std::max(longest, beats.longestStallMs());
        benchmark::DoNotOptimize(store.allLogs().size());
    }
    state.counters["longestStallMs"] = longest;
}
#ifdef NDEBUG
BENCHMARK(BM_HistoryFirstReadGuiStall)->Iterations(5)->Unit(benchmark::kMillisecond);
#else
BENCHMARK(BM_HistoryFirstReadGuiStall)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

// The end of a store that read 50 000 entries, as at a quit: the list it held freed, its database
// closed. Budget: a small share of a quit's 100 ms.
void BM_HistoryStoreEnd(benchmark::State &state)
{
    const QString folder = prepared(50000);
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<LocalHistoryStore>([folder] { return std::optional(folder); });
        readWhole(*store);
        benchmark::DoNotOptimize(store->allLogs().size());
        state.ResumeTiming();
        store.reset();
    }
}
BENCHMARK(BM_HistoryStoreEnd)->Unit(benchmark::kMillisecond);

// 5,000 entries spread over a year, as a page model may hold them after scrolling.
QList<InteractionLog> yearOfEntries(int count)
{
    QList<InteractionLog> logs;
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    for (int i = 0; i < count; ++i) {
        InteractionLog log;
        log.id = i + 1;
        log.createdAt = now - double(i) * (365.0 * 86'400'000.0 / count);
        log.outputText = QStringLiteral("entry");
        logs.append(std::move(log));
    }
    return logs;
}

void BM_HistoryGroupedByDay(benchmark::State &state)
{
    const QList<InteractionLog> logs = yearOfEntries(5000);
    for (auto _ : state)
        benchmark::DoNotOptimize(HistoryStore::groupedByDay(logs));
}
BENCHMARK(BM_HistoryGroupedByDay)->Unit(benchmark::kMillisecond);

// The listing of a pass (500 records, half of them held here) against the 50k local entries.
QList<ServerInteractionLog> listingOf(const QList<HistorySyncLocalEntry> &entries)
{
    QList<ServerInteractionLog> records;
    for (int i = 0; i < 500; ++i) {
        ServerInteractionLog record;
        record.kind = i % 3 == 0 ? QStringLiteral("ask") : QStringLiteral("dictate");
        record.historyEntry = true;
        record.clientRequestId = i % 2 == 0 ? *entries.at(i).requestId : QStringLiteral("other-%1").arg(i);
        record.outputText = QStringLiteral("服务器上的一条记录 %1").arg(i); // l10n-ignore
        record.createdAt = entries.at(i).createdAtSeconds() * 1000.0;
        records.append(std::move(record));
    }
    return records;
}

void BM_HistoryImportableServerLogs(benchmark::State &state)
{
    const QString folder = prepared(50000);
    LocalHistoryStore store([folder] { return std::optional(folder); });
    readWhole(store);
    const QList<HistorySyncLocalEntry> entries = store.syncEntries();
    const QList<ServerInteractionLog> records = listingOf(entries);
    HistorySyncLedger ledger;
    for (int i = 0; i < 500; ++i)
        ledger.addPendingDelete(QStringLiteral("gone-%1").arg(i));
    const std::optional<QDateTime> cutoff = QDateTime::currentDateTimeUtc().addDays(-3650);
    for (auto _ : state)
        benchmark::DoNotOptimize(HistoryMerge::importableServerLogs(records, entries, ledger, cutoff, false));
}
BENCHMARK(BM_HistoryImportableServerLogs)->Unit(benchmark::kMillisecond);

void BM_HistoryRemotelyDeletedRequestIds(benchmark::State &state)
{
    const QString folder = prepared(50000);
    LocalHistoryStore store([folder] { return std::optional(folder); });
    readWhole(store);
    const QList<HistorySyncLocalEntry> entries = store.syncEntries();
    const QList<ServerInteractionLog> records = listingOf(entries);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            HistoryMerge::remotelyDeletedRequestIds(records, entries, std::nullopt, HistoryMerge::remoteDeletionKinds(), now));
}
BENCHMARK(BM_HistoryRemotelyDeletedRequestIds)->Unit(benchmark::kMillisecond);

// The local count over 50k entries: the longest turn of the event loop while it runs (a turn may
// hold more than one page, so this is an upper bound of one page's slice).
void BM_HistoryLocalCountSlice(benchmark::State &state)
{
    const QString folder = prepared(50000);
    LocalHistoryStore local([folder] { return std::optional(folder); });
    readWhole(local);
    HistoryStoreServices services;
    services.local = &local;
    HistoryStore store(services);
    double longest = 0;
    for (auto _ : state) {
        bool finished = false;
        const auto connection = QObject::connect(&store, &HistoryStore::localCountFinished, [&] { finished = true; });
        store.reloadFirstPage(true);
        while (!finished) {
            QElapsedTimer slice;
            slice.start();
            QCoreApplication::processEvents();
            longest = std::max(longest, double(slice.nsecsElapsed()) / 1e6);
        }
        QObject::disconnect(connection);
    }
    state.counters["longest_slice_ms"] = longest;
}
BENCHMARK(BM_HistoryLocalCountSlice)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_HistoryExportText(benchmark::State &state)
{
    const QString folder = prepared(50000);
    LocalHistoryStore local([folder] { return std::optional(folder); });
    HistoryStoreServices services;
    services.local = &local;
    HistoryStore store(services);
    readWhole(local); // the first load is measured by BM_HistoryFirstLoad
    const QDateTime at = QDateTime::currentDateTime();
    for (auto _ : state)
        benchmark::DoNotOptimize(store.exportText(at));
}
BENCHMARK(BM_HistoryExportText)->Unit(benchmark::kMillisecond);

void BM_HistoryWordCount(benchmark::State &state)
{
    QStringList texts;
    const QString mixed = QStringLiteral("今天下午三点和 Velor 团队开会，讨论 2026 年的计划与 roadmap；"); // l10n-ignore
    for (int i = 0; i < 10000; ++i) {
        QString text;
        while (text.size() < 200)
            text += i % 2 == 0 ? mixed : QStringLiteral("The quick brown fox jumps over 13 lazy dogs. ");
        texts.append(text.left(200));
    }
    for (auto _ : state) {
        qsizetype total = 0;
        for (const QString &text : texts)
            total += wordCount(text);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_HistoryWordCount)->Unit(benchmark::kMillisecond);

void BM_HistoryPageRows(benchmark::State &state)
{
    const auto preferences = Preferences::inMemory();
    Preferences::setStandard(preferences.get());
    const QList<InteractionLog> logs = yearOfEntries(5000);
    HistoryPageModel page(HistoryPageServices{});
    for (auto _ : state) {
        page.rowsModel().rebuild(logs);
        benchmark::DoNotOptimize(page.rowsModel().rowCount());
    }
    Preferences::setStandard(nullptr);
}
BENCHMARK(BM_HistoryPageRows)->Unit(benchmark::kMillisecond);

void BM_HistoryStatsCard(benchmark::State &state)
{
    const QDate today = QDate::currentDate();
    QList<HistoryDailyBucket> buckets;
    for (int i = 0; i < 366; ++i)
        buckets.append({today.addDays(-i), i % 4 == 0 ? 0 : 100 + i});
    for (auto _ : state) {
        const HistoryStats stats = HistoryStats::compute(buckets, today);
        benchmark::DoNotOptimize(stats.wordTotalText());
        const int weeks = UsageHeatmapLayout::weeks(845, 53, 13, 3);
        benchmark::DoNotOptimize(UsageHeatmapLayout::grid(weeks, today, stats.usageByDay));
    }
}
BENCHMARK(BM_HistoryStatsCard)->Unit(benchmark::kMicrosecond);


double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Opening the history page over 50 000 entries, as a click on the sidebar's entry does in a
// started program: the view made (through the program's incubation controller, on the software
// renderer) over the page model, its first page read and the days counted from the local history
// (no server figures), until the count is done and no frame has come for half a second.
// `stall_ms`: the GUI thread's longest stall, the longest lateness of a timer due every 4 ms;
// `gui_cpu_ms`: the GUI thread's CPU time over the opening. Argument 1: the start read the whole
// history already (as its sync pass does); 0: it never did.
void BM_HistoryOpen(benchmark::State &state)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    const auto preferences = Preferences::inMemory();
    Preferences::setStandard(preferences.get());
    const QString folder = prepared(50000);
    static const QByteArray window = R"(
import QtQuick
import Velor
Window {
    required property HistoryPageModel testPage
    width: 900; height: 820; visible: true
    HistoryView { anchors.fill: parent; page: testPage }
}
)";
    std::vector<double> stalls, cpu;
    for (auto _ : state) {
        state.PauseTiming();
        LocalHistoryStore local([folder] { return std::optional(folder); });
        if (state.range(0) != 0)
            (void)local.allLogs();
        HistoryStoreServices storeServices;
        storeServices.local = &local;
        HistoryStore store(storeServices);
        SignedInAuth auth;
        NoStats stats;
        HistoryPageServices services;
        services.auth = &auth;
        services.store = &store;
        services.local = &local;
        services.stats = &stats;
        HistoryPageModel page(services);
        QQmlEngine engine;
        UnslicedIncubationController::install(engine);
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(window, QUrl(QStringLiteral("qrc:/bench/HistoryWindow.qml")));
        QSignalSpy counted(&store, &HistoryStore::localCountFinished);
        QCoreApplication::processEvents();
        state.ResumeTiming();

        // The probe runs from the click on: each firing later than due is the GUI thread held.
        QElapsedTimer sinceLast;
        double longest = 0;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(4);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            longest = std::max(longest, double(sinceLast.nsecsElapsed()) / 1e6 - 4);
            sinceLast.restart();
        });
        const double cpuBefore = threadCpuMs();
        sinceLast.start();
        probe.start();
        std::unique_ptr<QObject> shown(component.createWithInitialProperties({{QStringLiteral("testPage"), QVariant::fromValue(&page)}}));
        auto *quick = qobject_cast<QQuickWindow *>(shown.get());
        if (!quick) {
            state.SkipWithError(qPrintable(component.errorString()));
            break;
        }
        QSignalSpy frames(quick, &QQuickWindow::frameSwapped);
        QDeadlineTimer bound(60'000);
        while ((counted.isEmpty() || frames.wait(500)) && !bound.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        probe.stop();
        const double spent = threadCpuMs() - cpuBefore;
        if (counted.isEmpty()) {
            state.SkipWithError("the days were not counted within 60 s");
            break;
        }
        stalls.push_back(longest);
        cpu.push_back(spent);
        state.PauseTiming();
        shown.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    state.counters["stall_ms"] = median(stalls);
    state.counters["stall_max_ms"] = stalls.empty() ? 0 : *std::max_element(stalls.begin(), stalls.end());
    state.counters["gui_cpu_ms"] = median(cpu);
    Preferences::setStandard(nullptr);
}
#ifdef NDEBUG
constexpr int kHistoryOpenRounds = 7;
#else
constexpr int kHistoryOpenRounds = 1;
#endif
BENCHMARK(BM_HistoryOpen)->Arg(1)->Arg(0)->Iterations(kHistoryOpenRounds)->Unit(benchmark::kMillisecond);
} // namespace
