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
// BM_Footprint_DefaultChoice: the scene graph Velor chooses itself (no variable set; on this kind of
// machine, OpenGL drawn in software, it chooses the software scene graph after asking a child
// process, whose answer it keeps) beside the same program told QT_QUICK_BACKEND=software, in
// alternate runs on one display, medians: the first frame, and the memory with the window open
// and closed. Goals: within 10 % (frame) and 5 % (memory) of the software runs, closed under 80 MB,
// the first frame at most 2.5 × the floor's. Every run starts from a fresh home; the runs of the
// choice find the kept answer, as every start after the first does ("cold_first_frame_ms" is the
// first start, which asks the child).
#include "LaunchedProgram.h"
#include "ProcessCost.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

const QString kVelor = QStringLiteral(VELOR_BINARY_DIR "/bin/velor");
const QString kFloor = QStringLiteral(VELOR_BINARY_DIR "/bin/velor_floor");
constexpr int kTimeoutMs = 30'000;
// How long a program is left idle before its memory is read.
constexpr unsigned long kSettleMs = 2'000;

using Launched = LaunchedProgram;

std::unique_ptr<Launched> launch(const QString &program, const QProcessEnvironment &environment)
{
    return LaunchedProgram::start(program, environment, kTimeoutMs);
}

using ProcessCost::residentMB;

enum class Backend { software, opengl, choice };

QProcessEnvironment environmentFor(const PrivateXServer &x, const QTemporaryDir &home, Backend backend)
{
    QProcessEnvironment environment = freshHomeEnvironment(x, home);
    if (backend == Backend::software)
        environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    else if (backend == Backend::opengl)
        environment.insert(QStringLiteral("QSG_RHI_BACKEND"), QStringLiteral("opengl"));
    return environment;
}

QProcessEnvironment environmentFor(const PrivateXServer &x, const QTemporaryDir &home, bool software)
{
    return environmentFor(x, home, software ? Backend::software : Backend::opengl);
}

void BM_Footprint_BesideTheFloor(benchmark::State &state)
{
    const bool software = state.range(0) == 0;
    state.SetLabel(software ? "software scene graph" : "OpenGL");
    PrivateXServer x(true);
    if (!displayRuns(x, state))
        return;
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
        // Closed as a user closes it: the window manager asks it to.
        closeWindowsNamed(x, QStringLiteral("^Velor$"));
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
struct Run {
    double frameMs = -1;
    double openMB = -1;
    double closedMB = -1;
    QByteArray output;
};

// One start to the first frame, the memory once idle, the window closed as the window manager
// closes it and the memory once idle again.
Run runOnce(PrivateXServer &x, const QString &program, const QProcessEnvironment &environment, bool closes)
{
    Run run;
    const auto launched = launch(program, environment);
    run.frameMs = launched->waitFor(closes ? "MAC-START frame=first" : "FLOOR frame=first");
    if (run.frameMs < 0 || (closes && launched->waitFor("MAC-START deferred=done") < 0)) {
        run.frameMs = -1;
        return run;
    }
    QThread::msleep(kSettleMs);
    run.openMB = residentMB(launched->process->processId());
    if (closes) {
        closeWindowsNamed(x, QStringLiteral("^Velor$"));
        if (launched->waitFor("MAC-WINDOW scene=released") >= 0) {
            QThread::msleep(kSettleMs);
            run.closedMB = residentMB(launched->process->processId());
        }
    }
    run.output = launched->output;
    return run;
}

// The milliseconds the program's scene-graph choice took by its own log, or -1.
double choiceMs(const QByteArray &output)
{
    const auto match = QRegularExpression(QStringLiteral("MAC-START quick=\\S+ .* probe=\\S+ ms=(\\d+)")).match(QString::fromUtf8(output));
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

void BM_Footprint_DefaultChoice(benchmark::State &state)
{
#ifdef NDEBUG
    constexpr int kRounds = 5;
#else
    constexpr int kRounds = 1;
#endif
    PrivateXServer x(true);
    if (!displayRuns(x, state))
        return;
    for (auto _ : state) {
        // The first start asks the child and keeps its answer; the later runs start with it.
        QTemporaryDir first;
        const Run cold = runOnce(x, kVelor, environmentFor(x, first, Backend::choice), true);
        const QString kept = first.filePath(QStringLiteral("cache/velor/opengl-renderers.json"));
        if (cold.frameMs < 0 || !cold.output.contains("probe=child") || !QFile::exists(kept)) {
            state.SkipWithError("the first start did not ask a child for the renderer");
            return;
        }
        std::vector<double> floorFrame, softwareFrame, softwareOpen, softwareClosed, choiceFrame, choiceOpen, choiceClosed, choiceTook;
        for (int round = 0; round < kRounds; ++round) {
            QTemporaryDir floorHome, softwareHome, choiceHome;
            const Run floor = runOnce(x, kFloor, environmentFor(x, floorHome, Backend::software), false);
            const Run software = runOnce(x, kVelor, environmentFor(x, softwareHome, Backend::software), true);
            QDir().mkpath(choiceHome.filePath(QStringLiteral("cache/velor")));
            QFile::copy(kept, choiceHome.filePath(QStringLiteral("cache/velor/opengl-renderers.json")));
            const Run choice = runOnce(x, kVelor, environmentFor(x, choiceHome, Backend::choice), true);
            const char *failed = floor.frameMs < 0                        ? "the floor drew no frame"
                                 : software.closedMB < 0                   ? "the software run did not draw or close"
                                 : choice.closedMB < 0                     ? "the default run did not draw or close"
                                 : !choice.output.contains("probe=cache")  ? "the default run did not find the kept renderer"
                                 : !choice.output.contains("quick=software") ? "the default run did not choose the software scene graph"
                                                                             : nullptr;
            if (failed) {
                state.SkipWithError(failed);
                return;
            }
            floorFrame.push_back(floor.frameMs);
            softwareFrame.push_back(software.frameMs);
            softwareOpen.push_back(software.openMB);
            softwareClosed.push_back(software.closedMB);
            choiceFrame.push_back(choice.frameMs);
            choiceOpen.push_back(choice.openMB);
            choiceClosed.push_back(choice.closedMB);
            choiceTook.push_back(choiceMs(choice.output));
        }
        const double frame = medianOf(choiceFrame);
        state.SetIterationTime(frame / 1000);
        state.counters["first_frame_ms"] = frame;
        state.counters["cold_first_frame_ms"] = cold.frameMs;
        state.counters["software_first_frame_ms"] = medianOf(softwareFrame);
        state.counters["floor_first_frame_ms"] = medianOf(floorFrame);
        state.counters["first_frame_ratio_to_software"] = frame / medianOf(softwareFrame);
        state.counters["first_frame_ratio_to_floor"] = frame / medianOf(floorFrame);
        state.counters["open_MB"] = medianOf(choiceOpen);
        state.counters["software_open_MB"] = medianOf(softwareOpen);
        state.counters["open_ratio_to_software"] = medianOf(choiceOpen) / medianOf(softwareOpen);
        state.counters["closed_MB"] = medianOf(choiceClosed);
        state.counters["software_closed_MB"] = medianOf(softwareClosed);
        state.counters["closed_ratio_to_software"] = medianOf(choiceClosed) / medianOf(softwareClosed);
        state.counters["cold_closed_MB"] = cold.closedMB;
        // The choice itself, by the program's log: the kept answer's look-up, and the child's run.
        state.counters["choice_ms"] = medianOf(choiceTook);
        state.counters["cold_choice_ms"] = choiceMs(cold.output);
    }
}
BENCHMARK(BM_Footprint_DefaultChoice)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Footprint_BesideTheFloor)->ArgName("opengl")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
