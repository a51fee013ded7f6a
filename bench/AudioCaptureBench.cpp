// Audio capture: what every captured buffer costs on the capture thread (which must not
// allocate), and how long a start takes from the call to the first buffer.
#include "audio/LevelMailbox.h"
#include "audio/AudioQueueFileSink.h"
#include "audio/AudioRecorder.h"

#include "AllocationCount.h"

#include "core/Background.h"

#include "platform/audio/AudioSystem.h"
#include "platform/files/PrivateTemp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

std::vector<float> stereoSpeechLike(std::size_t frames)
{
    std::vector<float> samples(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / 48000.0;
        samples[2 * i] = float(0.3 * std::sin(2 * M_PI * 220 * t) + 0.1 * std::sin(2 * M_PI * 1800 * t));
        samples[2 * i + 1] = float(0.2 * std::sin(2 * M_PI * 330 * t));
    }
    return samples;
}

void reportAllocations(benchmark::State &state, long long before)
{
    const double perBuffer = double(AllocationCount::total() - before) / double(state.iterations());
    state.counters["allocs_per_buffer"] = perBuffer;
    if (perBuffer > 0)
        state.SkipWithError("the capture thread allocated while handling buffers");
}

// The engine tap's pipeline for a 1024-frame 48 kHz stereo buffer: mono copy, WAV write,
// level, 13-band spectrum, and the hand-over of level and bands to the GUI thread.
void BM_TapBufferPipeline(benchmark::State &state)
{
    QTemporaryDir folder;
    int error = 0;
    auto file = audio::WavFileWriter::create(folder.filePath(QStringLiteral("tap.wav")), 48000, &error);
    auto mailbox = std::make_shared<LevelMailbox>();
    const QUuid id = QUuid::createUuid();
    TapSession session(std::move(file), 48000, [mailbox, id](double level, const FrequencyBands::Values &bands) {
        mailbox->post(level, bands, id);
    }, nullptr, nullptr, 0, QStringLiteral("fresh"), 1024);
    session.frames = 1; // past the first-buffer line
    const std::vector<float> samples = stereoSpeechLike(1024);
    const PCMBufferView buffer{samples.data(), 2, 1024, 48000};
    const audio::TimeStamp time{1, true};
    AudioRecorder::handleTapBuffer(buffer, session, time); // warm
    const long long before = AllocationCount::total();
    for (auto _ : state)
        AudioRecorder::handleTapBuffer(buffer, session, time);
    reportAllocations(state, before);
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_TapBufferPipeline);

// The queue's pipeline for one 20 ms 48 kHz stereo buffer: the sink's gate, cut-off check,
// down-mix and WAV write, then level, spectrum and the hand-over.
void BM_QueueBufferPipeline(benchmark::State &state)
{
    QTemporaryDir folder;
    auto mailbox = std::make_shared<LevelMailbox>();
    const QUuid id = QUuid::createUuid();
    AudioRecorder::QueueBufferConsumers consumers;
    consumers.analyzer = std::make_shared<FFTAnalyzer>(48000);
    consumers.levelHandler = [mailbox, id](double level, const FrequencyBands::Values &bands) { mailbox->post(level, bands, id); };
    auto gate = std::make_shared<ListenGate>(0);
    AudioQueueFileSink sink(folder.filePath(QStringLiteral("queue.wav")), 2, gate,
                               [consumers](const PCMBuffer &mono, const audio::TimeStamp &time, bool) {
                                   AudioRecorder::handleQueueBuffer(consumers, mono, time, false);
                               },
                               48000);
    const std::vector<float> samples = stereoSpeechLike(960);
    const audio::TimeStamp time{1'000'000'000, true};
    {
        std::lock_guard locker(sink.lock);
        sink.consume(samples.data(), std::uint32_t(samples.size() * 4), time); // the first buffer
    }
    const long long before = AllocationCount::total();
    for (auto _ : state) {
        std::lock_guard locker(sink.lock);
        benchmark::DoNotOptimize(sink.consume(samples.data(), std::uint32_t(samples.size() * 4), time));
    }
    reportAllocations(state, before);
    state.SetItemsProcessed(state.iterations() * 960);
}
BENCHMARK(BM_QueueBufferPipeline);

// start() to the first buffer, against the sound server the environment points at (the test
// command starts one); skipped without one.
void BM_StartLatency(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER") || !audio::AudioSystem::shared().devices().listReadable) {
        state.SkipWithError("no sound server (PULSE_SERVER is not set or not reachable)");
        return;
    }
    QTemporaryDir folder;
    PrivateTemp::setFolderForTesting(folder.path());
    QLoggingCategory::setFilterRules(QStringLiteral("ai.velor.mac.recorder.info=false"));
    AudioRecorder recorder;
    for (auto _ : state) {
        QElapsedTimer elapsed;
        elapsed.start();
        SharedTask<AudioStartReport> started = recorder.start(std::nullopt);
        while (!started.isDone() && elapsed.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        state.SetIterationTime(double(elapsed.nsecsElapsed()) / 1e9);
        if (!started.result()) {
            state.SkipWithError("the start failed");
            break;
        }
        recorder.cancel();
        Background::waitForIdle();
        QCoreApplication::processEvents();
    }
    Background::waitForIdle();
    PrivateTemp::setFolderForTesting({});
    QLoggingCategory::setFilterRules(QString());
}
BENCHMARK(BM_StartLatency)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
