// Launch time of the real program: from starting `velor` to the end of its deferred start (the
// main window loaded, the first event-loop turn done), with an empty home, so every first-run
// step is in it. Run on the offscreen platform, without a display or tray. And the main window of
// a signed-in user: from loading it to its first frame with the sidebar, on the software renderer
// (goal: below 300 ms).
#include "BenchAccount.h"
#include "BenchHistory.h"
#include "ProcessCost.h"
#include "announcements/AnnouncementsCenter.h"
#include "app/RootState.h"
#include "backend/BackendClient.h"
#include "history/LocalHistoryStore.h"
#include "network/SharedURLSession.h"
#include "personas/SoulsStore.h"
#include "updates/Updater.h"
#include "window/NavigationRouter.h"

#include "platform/preferences/Preferences.h"
#include "support/LaunchedVelor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QEventLoop>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

const QString kVelor = QStringLiteral(VELOR_BINARY_DIR "/bin/velor");
const QByteArray kStarted = "MAC-START deferred=done";

QProcessEnvironment launchEnvironment(const QTemporaryDir &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("DISPLAY"));
    return environment;
}

void BM_Startup_ToDeferredStartDone(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir home;
        QProcess velor;
        velor.setProcessEnvironment(launchEnvironment(home));
        velor.setProcessChannelMode(QProcess::MergedChannels);

        QElapsedTimer elapsed;
        elapsed.start();
        velor.start(kVelor, {});
        QByteArray output;
        while (!output.contains(kStarted) && velor.state() != QProcess::NotRunning && elapsed.elapsed() < 30000) {
            velor.waitForReadyRead(50);
            output += velor.readAll();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::nanoseconds(elapsed.nsecsElapsed())).count();
        velor.terminate();
        if (!velor.waitForFinished(10000)) {
            velor.kill();
            velor.waitForFinished();
        }
        if (!output.contains(kStarted)) {
            state.SkipWithError("velor did not finish starting");
            break;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_Startup_ToDeferredStartDone)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// A history database of `entries` dictations, made once per process; its file.
QString historyOf(int entries)
{
    static QHash<int, QString> made;
    if (made.contains(entries))
        return made.value(entries);
    const QString folder = QStringLiteral(VELOR_BINARY_DIR "/bench-quit-history/") + QString::number(entries);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    {
        LocalHistoryStore store([folder] { return std::optional(folder); });
        plantHistory(store, benchRounds(entries));
    }
    made.insert(entries, folder + QLatin1Char('/') + LocalHistoryStore::kDatabaseFilename);
    return made.value(entries);
}

// A quit (SIGTERM) of a run that had no round, signed out: from the signal to the end of the
// process, without a history and with one of 50 000 entries. Budget: the same for both (a quit
// touches history only when a round is in flight, and makes none when there was none).
void BM_Quit_WithoutARound(benchmark::State &state)
{
    const int entries = int(state.range(0));
    const QString history = entries > 0 ? historyOf(entries) : QString();
    for (auto _ : state) {
        QTemporaryDir home;
        const QString container = home.filePath(QStringLiteral("data/Velor"));
        const QString database = container + QLatin1Char('/') + LocalHistoryStore::kDatabaseFilename;
        if (!history.isEmpty() && !(QDir().mkpath(container) && QFile::copy(history, database))) {
            state.SkipWithError("cannot place the history");
            break;
        }
        QProcess velor;
        velor.setProcessEnvironment(launchEnvironment(home));
        velor.setProcessChannelMode(QProcess::MergedChannels);
        velor.start(kVelor, {});
        QElapsedTimer started;
        started.start();
        QByteArray output;
        while (!output.contains(kStarted) && velor.state() != QProcess::NotRunning && started.elapsed() < 30000) {
            velor.waitForReadyRead(50);
            output += velor.readAll();
        }
        if (!output.contains(kStarted)) {
            velor.kill();
            velor.waitForFinished();
            state.SkipWithError("velor did not finish starting");
            break;
        }
        QElapsedTimer quitting;
        quitting.start();
        velor.terminate();
        if (!velor.waitForFinished(10000)) {
            velor.kill();
            velor.waitForFinished();
            state.SkipWithError("velor did not quit");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::nanoseconds(quitting.nsecsElapsed())).count());
        if (history.isEmpty() && QFileInfo::exists(database)) {
            state.SkipWithError("the quit made a history file");
            break;
        }
    }
}
BENCHMARK(BM_Quit_WithoutARound)->Arg(0)->Arg(50000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Signed in, with history sync on (so that the start's sync pass reads the whole history), the
// program with a history of 50 000 entries against none, alternately (none, 50 000, 50 000, none
// per iteration), each a fresh start of the same signed-in user on the desktop harness: the
// program's resident memory once the pass is done and the start has settled (rssNoneMB,
// rss50000MB, and the history's share, historyMB), and a quit (SIGTERM) from then to the end of
// the process (quitNoneMs, quit50000Ms: medians, the quits' own syncs on a shared disk make the
// slowest ones). Budget: the history's share about one copy of the entries' worth (one list in
// memory, not two), and the quit within 100 ms and as quick with the history as without.
void BM_Quit_SignedInWithHistory(benchmark::State &state)
{
    LaunchedVelor velor;
    if (!velor.skipReason().isEmpty()) {
        state.SkipWithError(qPrintable(velor.skipReason()));
        return;
    }
    velor.presetReturningUser();
    velor.backend().respond(QStringLiteral("GET"), QStringLiteral("/me/quota"), FakeBackend::accountRecord({{"historySync", true}}));
    if (!velor.start() || !velor.signInWithEmailCode()) {
        state.SkipWithError(qPrintable(QStringLiteral("the program did not sign in: ") + velor.failure()));
        return;
    }
    const QString history = historyOf(50000);
    const QString database = velor.folder(QStringLiteral("data")) + QStringLiteral("/Velor/") + LocalHistoryStore::kDatabaseFilename;
    std::vector<double> rss[2];
    std::vector<double> quit[2];
    if (!velor.stop()) {
        state.SkipWithError("the program did not quit");
        return;
    }
    for (auto _ : state) {
        for (const int entries : {0, 50000, 50000, 0}) {
            for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
                QFile::remove(database + suffix);
            if (entries > 0 && !QFile::copy(history, database)) {
                state.SkipWithError("cannot place the history");
                return;
            }
            const qsizetype before = velor.output().size();
            if (!velor.start() || !velor.waitForOutputAfter(before, "MAC-HISTORY sync listed=")) {
                state.SkipWithError("the start's history sync did not run");
                return;
            }
            // What the start still does once the pass is over (the pages, the counts) settles.
            QTest::qWait(3000);
            const int at = entries > 0 ? 1 : 0;
            rss[at].push_back(ProcessCost::residentMB(velor.process().processId()));
            QElapsedTimer quitting;
            quitting.start();
            if (!velor.stop()) {
                state.SkipWithError("the program did not quit");
                return;
            }
            quit[at].push_back(double(quitting.nsecsElapsed()) / 1e6);
        }
        state.SetIterationTime(1);
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    state.counters["rssNoneMB"] = median(rss[0]);
    state.counters["rss50000MB"] = median(rss[1]);
    state.counters["historyMB"] = median(rss[1]) - median(rss[0]);
    state.counters["quitNoneMs"] = median(quit[0]);
    state.counters["quit50000Ms"] = median(quit[1]);
    state.counters["quitNoneMaxMs"] = quit[0].empty() ? 0 : *std::max_element(quit[0].begin(), quit[0].end());
    state.counters["quit50000MaxMs"] = quit[1].empty() ? 0 : *std::max_element(quit[1].begin(), quit[1].end());
    state.SetLabel("budgets: quit <= 100 ms and quit50000Ms as quitNoneMs; historyMB one list's worth (Release)");
}
#ifdef NDEBUG
constexpr int kSignedInQuitRounds = 3;
#else
constexpr int kSignedInQuitRounds = 1;
#endif
BENCHMARK(BM_Quit_SignedInWithHistory)->UseManualTime()->Iterations(kSignedInQuitRounds)->Unit(benchmark::kMillisecond);

void BM_Startup_MainWindowFirstFrame(benchmark::State &state)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    auto preferences = Preferences::inMemory();
    preferences->setValue(RootState::kDataConsentKey, true);
    preferences->setValue(RootState::kOnboardingCompletedKey, true);
    SignedInAuth auth;
    NoStats stats;
    // No session: the sidebar's refresh fails before it sends anything.
    SoulsStore souls(std::make_shared<BackendClient>([] { return QUrl(QStringLiteral("http://127.0.0.1:9/")); },
                                                           []() -> QString { throw std::runtime_error("no session"); },
                                                           SharedURLSession::shared()),
                        *preferences);
    AnnouncementsCenter announcements; // unconfigured: no service, fetches nothing
    Updater updater{Updater::Services{}};
    NavigationRouter router;
    RootState root(*preferences);
    RootState::Services services;
    services.preferences = preferences.get();
    services.auth = &auth;
    services.updater = &updater;
    services.router = &router;
    services.stats = &stats;
    services.souls = &souls;
    services.announcements = &announcements;
    services.applicationActive = [] { return false; };
    root.attach(std::move(services));

    for (auto _ : state) {
        QElapsedTimer elapsed;
        elapsed.start();
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.setInitialProperties({{QStringLiteral("rootState"), QVariant::fromValue(&root)}});
        engine.load(QUrl(QStringLiteral("qrc:/Velor/app/qml/Main.qml")));
        auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        if (!window || !window->findChild<QQuickItem *>(QStringLiteral("sidebar"))) {
            state.SkipWithError("the main window has no sidebar");
            break;
        }
        // The first frame includes the home page, the dashboard.
        if (!window->findChild<QQuickItem *>(QStringLiteral("dashboardPage"))) {
            state.SkipWithError("the main window shows no dashboard");
            break;
        }
        bool drawn = false;
        QEventLoop loop;
        QObject::connect(window, &QQuickWindow::frameSwapped, &loop, [&] {
            drawn = true;
            loop.quit();
        });
        QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
        loop.exec();
        if (!drawn) {
            state.SkipWithError("the main window drew no frame within 10 s");
            break;
        }
        state.SetIterationTime(double(elapsed.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_Startup_MainWindowFirstFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
