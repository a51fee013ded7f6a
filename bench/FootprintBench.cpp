// Velor's footprint beside the floor (bench/floor, one Qt Quick window built the same way): the
// main window's first frame from the program's start, and the resident memory once idle with the
// window open and, for Velor, after the window was closed. Both run on a display of their own
// (Xvfb with a window manager) on the same Qt Quick backend: the software scene graph (Velor's
// choice where OpenGL is drawn in software, as on Xvfb) and OpenGL. Ratios to the floor are the
// counters ending in "_ratio"; the goals: at most 1.2 for the first frame and the memory with the
// window open, under 80 MB with it closed. The memory not mapped from files (RssAnon) is given
// too: Velor's program is far larger than the floor's. The time reported is Velor's first frame;
// "reopen_ms" is the time from a second start (which hands over to the running Velor) to the
// closed window's first frame.
#include "support/PrivateXServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

const QString kVelor = QStringLiteral(VELOR_BINARY_DIR "/bin/velor");
const QString kFloor = QStringLiteral(VELOR_BINARY_DIR "/bin/velor_floor");
constexpr int kTimeoutMs = 30'000;
// How long a program is left idle before its memory is read.
constexpr unsigned long kSettleMs = 2'000;

struct Launched {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QByteArray output;
    QElapsedTimer sinceStart;

    // Reads the output until `line` is in it; the milliseconds since the start, or -1 after the
    // time-out or the program's end.
    double waitFor(const QByteArray &line)
    {
        while (!output.contains(line)) {
            if (process->state() == QProcess::NotRunning || sinceStart.elapsed() > kTimeoutMs)
                return -1;
            process->waitForReadyRead(100);
            output += process->readAll();
        }
        return double(sinceStart.nsecsElapsed()) / 1e6;
    }

    ~Launched()
    {
        process->terminate();
        if (!process->waitForFinished(10'000)) {
            process->kill();
            process->waitForFinished();
        }
    }
};

std::unique_ptr<Launched> launch(const QString &program, const QProcessEnvironment &environment)
{
    auto launched = std::make_unique<Launched>();
    launched->process->setProcessEnvironment(environment);
    launched->process->setProcessChannelMode(QProcess::MergedChannels);
    launched->sinceStart.start();
    launched->process->start(program, {});
    return launched;
}

// A process's resident memory in MB ("VmRSS:", or "RssAnon:" for the part that is not mapped
// from files such as the program and its libraries), or -1.
double residentMB(qint64 pid, const QByteArray &field = "VmRSS:")
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.sliced(field.size()).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return -1;
}

QProcessEnvironment environmentFor(const PrivateXServer &x, const QTemporaryDir &home, bool software)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(x.display()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    environment.remove(QStringLiteral("QT_QUICK_BACKEND"));
    environment.remove(QStringLiteral("QSG_RHI_BACKEND"));
    if (software)
        environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    else
        environment.insert(QStringLiteral("QSG_RHI_BACKEND"), QStringLiteral("opengl"));
    return environment;
}

void BM_Footprint_BesideTheFloor(benchmark::State &state)
{
    const bool software = state.range(0) == 0;
    state.SetLabel(software ? "software scene graph" : "OpenGL");
    PrivateXServer x(true);
    if (!x.isRunning()) {
        state.SkipWithError("no Xvfb for a display of the benchmark's own");
        return;
    }
    for (auto _ : state) {
        QTemporaryDir home;
        const QProcessEnvironment environment = environmentFor(x, home, software);

        double floorFrameMs = 0;
        double floorMB = 0;
        double floorAnonMB = 0;
        {
            const auto floor = launch(kFloor, environment);
            floorFrameMs = floor->waitFor("FLOOR frame=first");
            if (floorFrameMs < 0) {
                state.SkipWithError("the floor program drew no frame");
                return;
            }
            QThread::msleep(kSettleMs);
            floorMB = residentMB(floor->process->processId());
            floorAnonMB = residentMB(floor->process->processId(), "RssAnon:");
        }

        const auto velor = launch(kVelor, environment);
        const double frameMs = velor->waitFor("MAC-START frame=first");
        if (frameMs < 0 || velor->waitFor("MAC-START deferred=done") < 0) {
            state.SkipWithError("velor's main window drew no frame");
            return;
        }
        QThread::msleep(kSettleMs);
        const double openMB = residentMB(velor->process->processId());
        const double openAnonMB = residentMB(velor->process->processId(), "RssAnon:");
        // Closed as a user closes it: the window manager's close key.
        x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^Velor$"),
                   QStringLiteral("windowactivate"), QStringLiteral("--sync"), QStringLiteral("key"), QStringLiteral("--clearmodifiers"),
                   QStringLiteral("alt+F4")});
        if (velor->waitFor("MAC-WINDOW scene=released") < 0) {
            state.SkipWithError("velor's main window did not close");
            return;
        }
        QThread::msleep(kSettleMs);
        const double closedMB = residentMB(velor->process->processId());
        const double closedAnonMB = residentMB(velor->process->processId(), "RssAnon:");
        // Opened again as a second start opens it: handed over to the running Velor, which shows
        // its window and loads the page again.
        QElapsedTimer reopening;
        reopening.start();
        const auto second = launch(kVelor, environment);
        if (velor->waitFor("MAC-WINDOW frame=reopened") < 0) {
            state.SkipWithError("velor's main window did not open again");
            return;
        }
        const double reopenMs = double(reopening.nsecsElapsed()) / 1e6;

        state.SetIterationTime(frameMs / 1000);
        state.counters["first_frame_ms"] = frameMs;
        state.counters["floor_first_frame_ms"] = floorFrameMs;
        state.counters["first_frame_ratio"] = frameMs / floorFrameMs;
        state.counters["open_MB"] = openMB;
        state.counters["floor_MB"] = floorMB;
        state.counters["open_ratio"] = openMB / floorMB;
        state.counters["closed_MB"] = closedMB;
        state.counters["closed_ratio"] = closedMB / floorMB;
        state.counters["floor_anon_MB"] = floorAnonMB;
        state.counters["open_anon_MB"] = openAnonMB;
        state.counters["closed_anon_MB"] = closedAnonMB;
        state.counters["reopen_ms"] = reopenMs;
    }
}
BENCHMARK(BM_Footprint_BesideTheFloor)->ArgName("opengl")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
