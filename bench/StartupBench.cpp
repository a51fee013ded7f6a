// Launch time of the real program: from starting `velor` to the end of its deferred start (the
// main window loaded, the first event-loop turn done), with an empty home, so every first-run
// step is in it. Run on the offscreen platform, without a display or tray.
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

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

} // namespace
