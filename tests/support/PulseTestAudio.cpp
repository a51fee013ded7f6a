/*
 * Plays sound into a test PulseAudio server, records from it and checks its state, mostly by
 * running command-line tools through run(). Speech is made as a WAV, converted to raw samples and
 * handed to a PipeFeeder, whose thread writes it to a pipe in real time; a SourceRecording
 * collects what parec hears. Sound is 16 kHz mono 16-bit throughout, so one second is 16000
 * samples or 32000 bytes, and the sizes below follow from that. The feeder's speech and position
 * are shared between its thread and the caller under a lock.
 */
#include "support/PulseTestAudio.h"

#include "platform/audio/AudioSystem.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>

namespace PulseTestAudio {

QString unavailableReason(const QStringList &tools)
{
    // The environment is checked first, so without these variables the shared AudioSystem is not
    // asked for devices.
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER") || qEnvironmentVariableIsEmpty("VELOR_TEST_PULSE_PIPE"))
        return QStringLiteral("SKIPPED LOUDLY: no test PulseAudio server (scripts/test starts one)");
    const audio::DeviceSnapshot devices = audio::AudioSystem::shared().devices();
    if (!devices.listReadable || !devices.inputWithUID(QStringLiteral("velor_pipe")))
        return QStringLiteral("SKIPPED LOUDLY: the test PulseAudio server with its velor_* sources is not reachable");
    for (const QString &tool : tools) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return QStringLiteral("SKIPPED LOUDLY: %1 is missing").arg(tool);
    }
    return {};
}

namespace {

// What scripts/peers.sh starts the server with.
const QString kSink = QStringLiteral("velor_null");
const QString kSource = QStringLiteral("velor_sine");
const QStringList kSources{QStringLiteral("velor_sine"), QStringLiteral("velor_builtin"), QStringLiteral("velor_usb"),
                           QStringLiteral("velor_bluetooth"), QStringLiteral("velor_pipe")};
constexpr int kFullVolume = 65536; // PA_VOLUME_NORM

QJsonArray listed(const QString &what)
{
    // Output that is not a JSON array gives an empty array, so a failed pactl adds no faults here.
    return QJsonDocument::fromJson(run(QStringLiteral("pactl"), {QStringLiteral("--format=json"), QStringLiteral("list"), what})).array();
}

// "the sink velor_null is muted", "the sink velor_null is at 20%, not 100%": for the devices named.
void checkLevels(const QJsonArray &devices, const QString &kind, const QStringList &names, QStringList &faults)
{
    for (const QJsonValue &value : devices) {
        const QJsonObject device = value.toObject();
        const QString name = device.value(QStringLiteral("name")).toString();
        // Devices outside `names` are ignored, and a name absent from the list is not reported.
        if (!names.contains(name))
            continue;
        if (device.value(QStringLiteral("mute")).toBool())
            faults << QStringLiteral("the %1 is muted: %2").arg(kind, name);
        const QJsonObject channels = device.value(QStringLiteral("volume")).toObject();
        for (auto channel = channels.begin(); channel != channels.end(); ++channel) {
            const QJsonObject volume = channel.value().toObject();
            // The comparison is exact and made per channel: a value of 13107 is 20% and a fault.
            // The break keeps a stereo device from being named twice for its volume.
            if (volume.value(QStringLiteral("value")).toInt() != kFullVolume) {
                faults << QStringLiteral("the %1 is at %2, not 100%: %3 (a program lowered it while it recorded, or a test set it)")
                              .arg(kind, volume.value(QStringLiteral("value_percent")).toString(), name);
                break;
            }
        }
    }
}

} // namespace

QString serverStateFault()
{
    QStringList faults;
    int status = -1;
    // This first call doubles as the check that the server answers; if it fails, the later
    // comparisons would only report misleading differences.
    const QString sink = QString::fromUtf8(run(QStringLiteral("pactl"), {QStringLiteral("get-default-sink")}, &status)).trimmed();
    if (status != 0)
        return QStringLiteral("pactl cannot reach the test sound server");
    if (sink != kSink)
        faults << QStringLiteral("the default sink is %1, not %2").arg(sink, kSink);
    const QString source = QString::fromUtf8(run(QStringLiteral("pactl"), {QStringLiteral("get-default-source")})).trimmed();
    if (source != kSource)
        faults << QStringLiteral("the default source is %1, not %2").arg(source, kSource);
    checkLevels(listed(QStringLiteral("sinks")), QStringLiteral("sink"), {kSink}, faults);
    checkLevels(listed(QStringLiteral("sources")), QStringLiteral("source"), kSources, faults);
    // Takes the device name out of a module's argument string: "source_name=velor_usb rate=16000"
    // gives "velor_usb". Without a match the name is empty and fits none of the expected devices.
    static const QRegularExpression ownName(QStringLiteral("\\b(?:sink|source)_name=(\\S+)"));
    for (const QJsonValue &value : listed(QStringLiteral("modules"))) {
        const QJsonObject module = value.toObject();
        const QString name = module.value(QStringLiteral("name")).toString();
        const QString argument = module.value(QStringLiteral("argument")).toString();
        const QString device = ownName.match(argument).captured(1);
        // The sink and pipe modules must also carry an expected device name, so a second null sink
        // loaded by a test is reported although its module type is allowed.
        const bool started = name == QLatin1String("module-native-protocol-unix")
                             || (name == QLatin1String("module-null-sink") && device == kSink)
                             || (name == QLatin1String("module-pipe-source") && kSources.contains(device));
        if (!started)
            faults << QStringLiteral("a module the server does not start with is loaded: %1 %2").arg(name, argument);
    }
    return faults.join(QStringLiteral("; "));
}

QByteArray run(const QString &program, const QStringList &arguments, int *exitCode)
{
    QProcess process;
    process.start(program, arguments);
    // Blocks the caller. A program that cannot be started also ends here with false, hence with
    // exit code -1; one still running after a minute is killed when `process` is destroyed.
    const bool finished = process.waitForFinished(60000);
    if (exitCode)
        *exitCode = finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Whatever was printed is returned even after a failure, so a caller that depends on success
    // has to look at the exit code.
    return process.readAllStandardOutput();
}

std::vector<std::int16_t> samplesOf(const QByteArray &bytes)
{
    // Half a sample at the end is dropped: 5 bytes give 2 samples. The bytes are copied in the
    // machine's own byte order.
    std::vector<std::int16_t> samples(std::size_t(bytes.size()) / 2);
    if (!samples.empty())
        std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    return samples;
}

std::vector<std::int16_t> spoken(const QString &folder, const QString &text)
{
    const QString wav = QDir(folder).filePath(QStringLiteral("spoken.wav"));
    const QString raw = QDir(folder).filePath(QStringLiteral("spoken.raw"));
    int status = -1;
    run(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), wav, text}, &status);
    // Stopping here keeps sox from converting a spoken.wav that an earlier call left in the same
    // folder.
    if (status != 0)
        return {};
    run(QStringLiteral("sox"), {wav, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"),
                                QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"), QStringLiteral("signed-integer"),
                                QStringLiteral("-t"), QStringLiteral("raw"), raw},
        &status);
    QFile file(raw);
    if (status != 0 || !file.open(QIODevice::ReadOnly))
        return {};
    return samplesOf(file.readAll());
}

std::vector<std::int16_t> spokenAmerican(const QString &folder, const QString &text)
{
    const QString wav = QDir(folder).filePath(QStringLiteral("american.wav"));
    const QString raw = QDir(folder).filePath(QStringLiteral("american.raw"));
    int status = -1;
    run(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-s"), QStringLiteral("170"),
                                      QStringLiteral("-w"), wav, text},
        &status);
    if (status != 0)
        return {};
    // The pad effect adds 0.3 seconds before the words and 1.5 after, 4800 and 24000 samples. The
    // file names differ from those of spoken(), so both can use one folder.
    run(QStringLiteral("sox"), {wav, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"),
                                QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"), QStringLiteral("signed-integer"),
                                QStringLiteral("-t"), QStringLiteral("raw"), raw, QStringLiteral("pad"), QStringLiteral("0.3"),
                                QStringLiteral("1.5")},
        &status);
    QFile file(raw);
    if (status != 0 || !file.open(QIODevice::ReadOnly))
        return {};
    return samplesOf(file.readAll());
}

double loudestRMS(const std::vector<std::int16_t> &samples)
{
    double best = 0;
    // Windows of 1600 samples (100 ms) start every 800, so a burst across one window's edge falls
    // inside the next. 2400 samples give windows at 0 and 800; fewer than 1600 give none and the
    // result is 0.
    for (std::size_t at = 0; at + 1600 <= samples.size(); at += 800) {
        double sum = 0;
        // Summed as double, since 1600 squares of loud samples would overflow an int.
        for (std::size_t i = at; i < at + 1600; ++i)
            sum += double(samples[i]) * samples[i];
        best = std::max(best, std::sqrt(sum / 1600));
    }
    return best;
}

// The thread starts in the initialiser list and uses the other members at once, so m_thread must
// stay the last member declared. The path is captured by value because the thread outlives the
// argument.
PipeFeeder::PipeFeeder(const QString &path) : m_thread([this, path] { feed(path); }) {}

PipeFeeder::~PipeFeeder()
{
    // The flag has to be set before the join, or the loop would not end. The thread sees it after
    // its current 20 ms sleep at the latest, and the join keeps the members alive until then.
    m_stop = true;
    m_thread.join();
}

void PipeFeeder::speak(std::vector<std::int16_t> speech)
{
    // The four fields change together under the lock, so the feeder cannot pair new speech with an
    // old position. A speech still playing is replaced. An empty one leaves done() false, since
    // that is set on copying the last sample.
    std::lock_guard locker(m_lock);
    m_speech = std::move(speech);
    m_at = 0;
    m_done = false;
    m_emptyFirst = true;
}

void PipeFeeder::feed(const QString &path)
{
    // Non-blocking: the pipe source drains the pipe only while something records from it, and a
    // live microphone's sound that nobody takes is gone, so a full pipe drops the chunk rather than
    // blocking the feeder (and its owner's destructor) for good. The read end empties what piled
    // up meanwhile (the server reads beside it; a pipe's reads never split a chunk between two).
    const QByteArray name = QFile::encodeName(path);
    // Opening for writing without blocking fails when nobody has the pipe open for reading; the
    // thread then ends and done() stays false. Opening `drain` first would provide such a reader
    // and hide that the server is absent.
    const int pipe = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (pipe < 0)
        return;
    const int drain = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // More than the program takes from the key press to its first frame on a busy machine, less
    // than the pipe holds (64 KiB, two seconds).
    constexpr int kPiledUpBytes = 48000; // a second and a half
    const auto empty = [drain] {
        char buffer[4096];
        // The descriptor does not block, so the loop ends once the pipe is empty; without a drain
        // it does nothing.
        while (drain >= 0 && ::read(drain, buffer, sizeof buffer) > 0) {
        }
    };
    empty();
    // 320 samples are 20 ms, or 640 bytes. That is small enough for a pipe write to be atomic: a
    // chunk goes in whole or not at all.
    std::vector<std::int16_t> chunk(320);
    // Deadlines are counted from the start rather than from each wake-up, so delays do not add up;
    // a late thread catches up by not sleeping.
    auto next = std::chrono::steady_clock::now();
    while (!m_stop) {
        // Starting from silence pads the end of the speech: 700 samples go out as 320, 320 and 60
        // followed by 260 zeros.
        std::fill(chunk.begin(), chunk.end(), 0);
        bool speechBegins = false;
        {
            std::lock_guard locker(m_lock);
            // Taking and clearing the flag in one step makes each speak() empty the pipe once.
            speechBegins = std::exchange(m_emptyFirst, false);
            if (m_at < m_speech.size()) {
                const std::size_t count = std::min<std::size_t>(320, m_speech.size() - m_at);
                std::copy_n(m_speech.begin() + long(m_at), count, chunk.begin());
                m_at += count;
                if (m_at == m_speech.size())
                    m_done = true;
            }
        }
        // The chunk is copied but not yet written, so emptying now cannot discard the start of the
        // speech. 75 waiting chunks are exactly 48000 bytes and stay; 76 are emptied.
        if (int piled = 0; speechBegins || (drain >= 0 && ::ioctl(drain, FIONREAD, &piled) == 0 && piled > kPiledUpBytes))
            empty();
        [[maybe_unused]] const ssize_t written = ::write(pipe, chunk.data(), chunk.size() * 2);
        next += std::chrono::milliseconds(20);
        std::this_thread::sleep_until(next);
    }
    if (drain >= 0)
        ::close(drain);
    ::close(pipe);
}

SourceRecording::SourceRecording(const QString &source)
{
    m_process.start(QStringLiteral("parec"), {QStringLiteral("-d"), source, QStringLiteral("--format=s16le"),
                                              QStringLiteral("--rate=16000"), QStringLiteral("--channels=1"),
                                              QStringLiteral("--latency-msec=20")});
}

SourceRecording::~SourceRecording() { stop(); }

bool SourceRecording::waitFor(double seconds)
{
    // Counted from the bytes already collected: with 32000 held, waitFor(0.5) waits for 48000.
    // Output that arrived but was not yet read counts towards the new half second.
    const qint64 wanted = m_data.size() + qint64(seconds * 32000);
    return QTest::qWaitFor(
        [&] {
            m_data += m_process.readAllStandardOutput();
            return m_data.size() >= wanted;
        },
        30000);
}

std::vector<std::int16_t> SourceRecording::take()
{
    // m_data is not cleared, so each call returns the recording from its beginning, not just the
    // new part.
    m_data += m_process.readAllStandardOutput();
    return samplesOf(m_data);
}

std::vector<std::int16_t> SourceRecording::stop()
{
    // Output is read again after the process ends, to keep what parec wrote while stopping. A
    // later call, such as the destructor's, skips this and returns the same samples.
    if (m_process.state() != QProcess::NotRunning) {
        m_data += m_process.readAllStandardOutput();
        m_process.terminate();
        m_process.waitForFinished(10000);
        m_data += m_process.readAllStandardOutput();
    }
    return samplesOf(m_data);
}

PulseModule::PulseModule(const QStringList &arguments)
{
    int status = -1;
    // pactl prints the index of the module it loaded, which unload() needs; after a failure it is
    // cleared so that loaded() is false.
    m_index = QString::fromLatin1(run(QStringLiteral("pactl"), QStringList{QStringLiteral("load-module")} + arguments, &status).trimmed());
    if (status != 0)
        m_index.clear();
}

PulseModule::~PulseModule() { unload(); }

bool PulseModule::unload()
{
    if (m_index.isEmpty())
        return false;
    int status = -1;
    // The index is cleared before the outcome is known, so unloading is tried once. After an
    // explicit unload() the destructor does nothing, and a second call returns false.
    run(QStringLiteral("pactl"), {QStringLiteral("unload-module"), std::exchange(m_index, QString())}, &status);
    return status == 0;
}

} // namespace PulseTestAudio
