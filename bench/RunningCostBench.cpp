// What the running program costs the machine when the user is not using it and while a recording
// runs, counted by the kernel (bench/ProcessCost.h: CPU time and wake-ups of every thread).
//   - BM_Idle_NotSignedIn: the program as first started (the welcome window), no sound server,
//     beside the floor program (bench/floor) on the same display. Goal: at most 1 wake-up/s.
//   - BM_SignedIn: signed in on the dictation road (tests/support DictationRoad), with a sound
//     server of its own (PulseAudio: a null sink, the road's microphone pipe and suspend-on-idle,
//     as a desktop's server has it). Idle: watched from 60 s after the start ("started") and 60 s
//     after a dictation ("dictated"); the sound server's share is what it spends while the program
//     is there beyond what it spends once the program has ended (watched last, as long). Goal:
//     the program and its share together at most 1 wake-up/s and 0.1 % of a core. Recording: that
//     dictation is a long hold (the road's sentence four times, about ten seconds), and the
//     program's CPU from the microphone's start to the release ("recording") stands beside
//     encoding the same speech to Opus in this process ("opus"). Goal: at most 3 % of a core.
//     With a compositing manager (translucent panels) and without one (panels cut to shape).
// The Release build (-DVELOR_BUILD_BENCH=ON) watches for the times above; the sanitised build of
// scripts/test watches a few seconds only and the compositing desktop alone, to keep it working.
#include "LaunchedProgram.h"
#include "ProcessCost.h"

#include "audio/OpusStreamEncoder.h"
#include "support/DictationRoad.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <optional>
#include <span>

namespace {

#ifdef NDEBUG
constexpr int kSettleSeconds = 60;
constexpr int kWatchSeconds = 30;
constexpr int kSpeechRepeats = 4;
#else
constexpr int kSettleSeconds = 3;
constexpr int kWatchSeconds = 2;
constexpr int kSpeechRepeats = 1;
#endif

const QString kVelor = QStringLiteral(VELOR_BINARY_DIR "/bin/velor");
const QString kFloor = QStringLiteral(VELOR_BINARY_DIR "/bin/velor_floor");
constexpr int kTimeoutMs = 90'000;

void sleepSeconds(double seconds)
{
    QThread::msleep(static_cast<unsigned long>(std::max(0.0, seconds) * 1000));
}

// The cost of `pid` over `seconds` from now.
ProcessCost::Cost watch(qint64 pid, double seconds)
{
    const ProcessCost::Sample before = ProcessCost::take(pid);
    sleepSeconds(seconds);
    return ProcessCost::between(before, ProcessCost::take(pid));
}

void report(benchmark::State &state, const std::string &prefix, const ProcessCost::Cost &cost)
{
    state.counters[prefix + "_wakeups_per_s"] = cost.wakeupsPerSecond;
    state.counters[prefix + "_cpu_percent"] = cost.cpuPercent;
    state.counters[prefix + "_main_wakeups_per_s"] = cost.mainThreadWakeupsPerSecond;
}

QString busiest(const QString &name, const ProcessCost::Cost &cost)
{
    return name + QStringLiteral(": ") + cost.busiest.join(QStringLiteral(", "));
}

void BM_Idle_NotSignedIn(benchmark::State &state)
{
    PrivateXServer x(true);
    if (!displayRuns(x, state))
        return;
    for (auto _ : state) {
        QTemporaryDir home;
        QProcessEnvironment environment = freshHomeEnvironment(x, home);
        environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + home.filePath(QStringLiteral("no-sound-server")));

        ProcessCost::Cost floorCost;
        {
            const auto floor = LaunchedProgram::start(kFloor, environment, kTimeoutMs);
            if (floor->waitFor("FLOOR frame=first") < 0) {
                state.SkipWithError("the floor program drew no frame");
                return;
            }
            sleepSeconds(kSettleSeconds / 2.0);
            floorCost = watch(floor->process->processId(), kWatchSeconds);
        }
        const auto velor = LaunchedProgram::start(kVelor, environment, kTimeoutMs);
        if (velor->waitFor("MAC-START deferred=done") < 0) {
            state.SkipWithError("velor did not finish its start");
            return;
        }
        sleepSeconds(kSettleSeconds - double(velor->sinceStart.elapsed()) / 1000);
        const ProcessCost::Cost cost = watch(velor->process->processId(), kWatchSeconds);
        state.SetIterationTime(cost.seconds);
        report(state, "velor", cost);
        report(state, "floor", floorCost);
        state.SetLabel(qPrintable(busiest(QStringLiteral("velor"), cost)));
    }
}
BENCHMARK(BM_Idle_NotSignedIn)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// A sound server of the benchmark's own, so that what it spends is the program's doing alone: a
// null sink, the road's microphone pipe, and suspend-on-idle as a desktop's server has it.
class PrivatePulse {
public:
    PrivatePulse()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty() || !m_dir.isValid())
            return;
        QDir().mkpath(m_dir.filePath(QStringLiteral("runtime")));
        QDir().mkpath(m_dir.filePath(QStringLiteral("home")));
        QDir().mkpath(m_dir.filePath(QStringLiteral("state")));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_socket = m_dir.filePath(QStringLiteral("runtime/native"));
        m_pipe = m_dir.filePath(QStringLiteral("velor_pipe"));
        QFile script(m_dir.filePath(QStringLiteral("velor.pa")));
        if (!script.open(QIODevice::WriteOnly))
            return;
        script.write(QStringLiteral("load-module module-native-protocol-unix socket=%1 auth-anonymous=1\n"
                                    "load-module module-null-sink sink_name=velor_null\n"
                                    "load-module module-pipe-source source_name=velor_pipe file=%2 format=s16le rate=16000 channels=1\n"
                                    "load-module module-suspend-on-idle\n"
                                    "set-default-sink velor_null\n"
                                    "set-default-source velor_pipe\n")
                         .arg(m_socket, m_pipe)
                         .toUtf8());
        script.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("PULSE_STATE_PATH"), m_dir.filePath(QStringLiteral("state")));
        m_server.setProcessEnvironment(environment);
        m_server.setStandardOutputFile(QProcess::nullDevice());
        m_server.setStandardErrorFile(m_dir.filePath(QStringLiteral("pulseaudio.log")));
        m_server.start(QStringLiteral("pulseaudio"), {QStringLiteral("-n"), QStringLiteral("-F"), script.fileName(),
                                                      QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                                                      QStringLiteral("--disallow-exit"), QStringLiteral("--use-pid-file=no"),
                                                      QStringLiteral("--log-target=stderr")});
        const bool answers = QTest::qWaitFor(
            [this] {
                QProcess info;
                info.start(QStringLiteral("pactl"), {QStringLiteral("-s"), QStringLiteral("unix:") + m_socket, QStringLiteral("info")});
                return info.waitForFinished(10'000) && info.exitCode() == 0;
            },
            kTimeoutMs);
        if (!answers)
            return;
        m_savedServer = qgetenv("PULSE_SERVER");
        m_savedPipe = qgetenv("VELOR_TEST_PULSE_PIPE");
        qputenv("PULSE_SERVER", (QStringLiteral("unix:") + m_socket).toUtf8());
        qputenv("VELOR_TEST_PULSE_PIPE", m_pipe.toUtf8());
        m_running = true;
    }
    ~PrivatePulse()
    {
        if (m_running) {
            qputenv("PULSE_SERVER", m_savedServer);
            qputenv("VELOR_TEST_PULSE_PIPE", m_savedPipe);
        }
        m_server.terminate();
        if (!m_server.waitForFinished(10'000))
            m_server.kill();
        m_server.waitForFinished();
    }
    [[nodiscard]] bool isRunning() const { return m_running; }
    [[nodiscard]] qint64 pid() const { return m_server.processId(); }
    // The program's streams on the server as they are now: "playback <name> corked|playing",
    // "record <name> corked|running".
    [[nodiscard]] QStringList streams() const
    {
        QStringList found;
        for (const auto &[kind, list] : {std::pair{QStringLiteral("playback"), QStringLiteral("sink-inputs")},
                                         std::pair{QStringLiteral("record"), QStringLiteral("source-outputs")}}) {
            QProcess pactl;
            pactl.start(QStringLiteral("pactl"), {QStringLiteral("-s"), QStringLiteral("unix:") + m_socket, QStringLiteral("list"), list});
            pactl.waitForFinished(10'000);
            for (const QString &entry : QString::fromUtf8(pactl.readAllStandardOutput()).split(QStringLiteral("#"), Qt::SkipEmptyParts)) {
                const auto name = QRegularExpression(QStringLiteral("media.name = \"([^\"]*)\"")).match(entry);
                const auto corked = QRegularExpression(QStringLiteral("Corked: (yes|no)")).match(entry);
                if (name.hasMatch() && corked.hasMatch())
                    found.append(kind + QLatin1Char(' ') + name.captured(1) + (corked.captured(1) == QLatin1String("yes") ? QStringLiteral(" corked") : QStringLiteral(" running")));
            }
        }
        return found;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_server;
    QString m_socket;
    QString m_pipe;
    QByteArray m_savedServer;
    QByteArray m_savedPipe;
    bool m_running = false;
};

const QString kDictated = QStringLiteral("Velor 把话变成了 text.");

// The CPU time of encoding `samples` (16 kHz mono) to Opus at the upload rate here, in seconds.
double opusEncodingSeconds(const std::vector<std::int16_t> &samples)
{
    auto encoder = OpusStreamEncoder::create(OpusFormat::uploadBitRate);
    timespec before{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
    for (std::size_t at = 0; encoder && at + 320 <= samples.size(); at += 320)
        benchmark::DoNotOptimize(encoder->append(std::span<const std::int16_t>(samples.data() + at, 320)));
    timespec after{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
    return double(after.tv_sec - before.tv_sec) + double(after.tv_nsec - before.tv_nsec) / 1e9;
}

// One long spoken dictation that reaches the host's entry; the program's cost from the
// microphone's start to the release.
std::optional<ProcessCost::Cost> dictate(DictationRoad &road, const std::vector<std::int16_t> &speech)
{
    GtkTextHost &host = road.host();
    if (!host.prepare(QStringLiteral("entry"), QString(), 0, 0))
        return std::nullopt;
    (void)host.changes();
    const qint64 velor = road.velor().process().processId();
    ProcessCost::Sample speaking;
    road.setOnSpeaking([&] { speaking = ProcessCost::take(velor); });
    const std::optional<DictationRoad::Hold> hold = road.speakHeldBriefly({DictationRoad::kRightControl}, speech, 300);
    const ProcessCost::Sample released = ProcessCost::take(velor);
    road.setOnSpeaking({});
    if (!hold || speaking.threads.isEmpty())
        return std::nullopt;
    const bool typed = QTest::qWaitFor(
        [&] {
            for (const GtkTextHost::Change &change : host.changes()) {
                if (change.text == kDictated)
                    return true;
            }
            return false;
        },
        kTimeoutMs);
    if (!typed || !road.velor().waitForOutputAfter(hold->logFrom, "FN-TRACE session state=idle"))
        return std::nullopt;
    return ProcessCost::between(speaking, released);
}

void BM_SignedIn(benchmark::State &state)
{
    const bool compositing = state.range(0) == 1;
    for (auto _ : state) {
        PrivatePulse pulse;
        if (!pulse.isRunning()) {
            state.SkipWithError("no PulseAudio server of the benchmark's own");
            return;
        }
        DictationRoad road;
        road.setCompositing(compositing);
        QElapsedTimer sinceStart;
        sinceStart.start();
        if (!road.start()) {
            state.SkipWithError(qPrintable(road.skipReason().isEmpty() ? road.failure() : road.skipReason()));
            return;
        }
        road.answerDictations(kDictated);
        std::vector<std::int16_t> speech;
        for (int i = 0; i < kSpeechRepeats; ++i)
            speech.insert(speech.end(), road.speech().begin(), road.speech().end());
        const qint64 velor = road.velor().process().processId();

        sleepSeconds(kSettleSeconds - double(sinceStart.elapsed()) / 1000);
        ProcessCost::Sample velorBefore = ProcessCost::take(velor);
        ProcessCost::Sample pulseBefore = ProcessCost::take(pulse.pid());
        sleepSeconds(kWatchSeconds);
        const ProcessCost::Cost started = ProcessCost::between(velorBefore, ProcessCost::take(velor));
        const ProcessCost::Cost startedPulse = ProcessCost::between(pulseBefore, ProcessCost::take(pulse.pid()));

        const std::optional<ProcessCost::Cost> recording = dictate(road, speech);
        if (!recording) {
            state.SkipWithError("the dictation did not reach the entry");
            return;
        }
        sleepSeconds(kSettleSeconds);
        velorBefore = ProcessCost::take(velor);
        pulseBefore = ProcessCost::take(pulse.pid());
        sleepSeconds(kWatchSeconds);
        const ProcessCost::Cost dictated = ProcessCost::between(velorBefore, ProcessCost::take(velor));
        const ProcessCost::Cost dictatedPulse = ProcessCost::between(pulseBefore, ProcessCost::take(pulse.pid()));
        const QStringList streams = pulse.streams();

        // The server on its own once the program has ended: the windows above less this are the
        // program's share.
        road.velor().stop();
        sleepSeconds(kSettleSeconds / 3.0);
        const ProcessCost::Cost alone = watch(pulse.pid(), kWatchSeconds);

        report(state, "started", started);
        report(state, "dictated", dictated);
        state.counters["pulse_alone_wakeups_per_s"] = alone.wakeupsPerSecond;
        state.counters["pulse_alone_cpu_percent"] = alone.cpuPercent;
        state.counters["started_with_pulse_wakeups_per_s"] = started.wakeupsPerSecond + startedPulse.wakeupsPerSecond - alone.wakeupsPerSecond;
        state.counters["started_with_pulse_cpu_percent"] = started.cpuPercent + startedPulse.cpuPercent - alone.cpuPercent;
        state.counters["dictated_with_pulse_wakeups_per_s"] = dictated.wakeupsPerSecond + dictatedPulse.wakeupsPerSecond - alone.wakeupsPerSecond;
        state.counters["dictated_with_pulse_cpu_percent"] = dictated.cpuPercent + dictatedPulse.cpuPercent - alone.cpuPercent;
        report(state, "recording", *recording);
        state.counters["recording_s"] = recording->seconds;
        state.counters["opus_cpu_percent"] = opusEncodingSeconds(speech) / (double(speech.size()) / 16000) * 100;
        state.SetIterationTime(started.seconds + dictated.seconds);
        state.SetLabel(qPrintable(QString::fromLatin1(compositing ? "compositing; " : "shaped panels; ")
                                  + busiest(QStringLiteral("idle after the dictation"), dictated) + QStringLiteral("; pulse ")
                                  + dictatedPulse.busiest.join(QStringLiteral(", ")) + QStringLiteral("; streams: ")
                                  + streams.join(QStringLiteral(", ")) + QStringLiteral("; ")
                                  + busiest(QStringLiteral("recording"), *recording)));
    }
}
// The sanitised pass runs the desktop most have (a compositing manager) only.
#ifdef NDEBUG
BENCHMARK(BM_SignedIn)->ArgName("compositing")->Arg(1)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
#else
BENCHMARK(BM_SignedIn)->ArgName("compositing")->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
#endif

} // namespace
