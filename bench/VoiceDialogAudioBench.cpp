// The live voice dialog's audio threads. Budgets: processUplink of one 1024-frame 48 kHz stereo
// buffer with echo cancellation, conversion, the barge-in detector and encoding ≤ 0.5 ms, and no
// heap allocation on that path except for the packets the encoder hands out; playDownlink of one
// packet ≤ 0.2 ms; taking and releasing the pending-playback lock ≤ 1 µs.
#include "dialog/VoiceDialogEngine.h"

#include "AllocationCount.h"

#include "audio/OpusStreamEncoder.h"
#include "core/Log.h"
#include "platform/audio/EchoCanceller.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// A duplex engine that runs nowhere: the benchmark drives the handlers itself.
class IdleDuplexEngine final : public audio::DuplexEngine {
public:
    audio::StreamFormat inputFormat() override { return {48000, 2}; }
    bool setInputDevice(const QString &) override { return true; }
    std::optional<QString> enableVoiceProcessing() override { return std::nullopt; }
    void installInputTap(std::uint32_t, const audio::StreamFormat &, InputTap) override {}
    void removeInputTap() override {}
    void installPlayerTap(std::uint32_t, PlayerTap) override {}
    void removePlayerTap() override {}
    void prepare() override {}
    void start() override { m_running = true; }
    void stop() override { m_running = false; }
    bool isRunning() override { return m_running; }
    bool schedule(const float *, std::uint32_t, std::uint64_t) override { return true; }
    void play() override { m_playing = true; }
    void stopPlayer() override { m_playing = false; }
    bool isPlaying() override { return m_playing; }
    void setPlayedBackHandler(PlayedBack) override {}
    void setConfigurationChangeHandler(std::function<void()>) override {}

private:
    bool m_running = false;
    bool m_playing = false;
};

std::unique_ptr<VoiceDialogEngine> startedEngine()
{
    // The engine's diagnostics are sampled; the benchmark leaves them out of the measurement.
    const_cast<QLoggingCategory &>(lcVoice()).setEnabled(QtInfoMsg, false);
    const_cast<QLoggingCategory &>(lcVoice()).setEnabled(QtWarningMsg, false);
    auto engine = VoiceDialogEngine::create(std::make_unique<IdleDuplexEngine>());
    auto task = engine->start();
    while (!task.isReady())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return engine->isActive() ? std::move(engine) : nullptr;
}

std::vector<float> stereoVoice(std::size_t frames, double amplitude)
{
    std::vector<float> samples(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / 48000.0;
        samples[2 * i] = float(amplitude * std::sin(2 * M_PI * 220 * t));
        samples[2 * i + 1] = float(amplitude * 0.7 * std::sin(2 * M_PI * 330 * t + 0.5));
    }
    return samples;
}

void BM_VoiceDialog_ProcessUplink(benchmark::State &state)
{
    auto engine = startedEngine();
    QString error;
    auto canceller = audio::EchoCanceller::create(48000, 2, 16000, &error);
    if (!engine || !canceller) {
        state.SkipWithError("the engine or the echo canceller did not start");
        return;
    }
    long long packets = 0;
    engine->onUplinkPacket = [&packets](const QByteArray &) { ++packets; };
    engine->onBargeIn = [] {};
    engine->onLevel = [](float) {};
    engine->setSpeaking(true); // full duplex while the assistant talks: the detector runs too
    const std::vector<float> far(160, 0.1f);
    std::vector<float> buffer = stereoVoice(1024, 0.3);
    const std::uint32_t slice = canceller->captureFrames();
    auto handle = [&] {
        // The capture path cancels the echo in 10 ms slices before the tap sees the buffer.
        for (std::uint32_t at = 0; at + slice <= 1024; at += slice) {
            canceller->analyzeRender(far.data());
            canceller->processCapture(buffer.data() + std::size_t(at) * 2);
        }
        engine->processUplink(PCMBufferView{buffer.data(), 2, 1024, 48000});
    };
    for (int i = 0; i < 50; ++i)
        handle(); // warm: work buffers grown, grace over, first log lines out
    long long allocationsWithoutPackets = 0;
    for (auto _ : state) {
        const long long packetsBefore = packets;
        const long long before = AllocationCount::onThisThread();
        handle();
        const long long made = AllocationCount::onThisThread() - before;
        if (packets == packetsBefore)
            allocationsWithoutPackets += made;
    }
    state.counters["allocs_without_packets"] = double(allocationsWithoutPackets);
    if (allocationsWithoutPackets > 0)
        state.SkipWithError("processUplink allocated on a buffer that made no packet");
    engine->stop();
}
BENCHMARK(BM_VoiceDialog_ProcessUplink)->Unit(benchmark::kMicrosecond);

void BM_VoiceDialog_PlayDownlink(benchmark::State &state)
{
    auto engine = startedEngine();
    auto encoder = OpusStreamEncoder::create();
    if (!engine || !encoder) {
        state.SkipWithError("the engine did not start");
        return;
    }
    std::vector<std::int16_t> tone(960);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = std::int16_t(8000 * std::sin(2 * M_PI * 440 * double(i) / 16000));
    const QByteArray packet = encoder->encodePacket(tone.data()).value();
    for (auto _ : state)
        engine->playDownlink(packet);
    engine->stop();
}
BENCHMARK(BM_VoiceDialog_PlayDownlink)->Unit(benchmark::kMicrosecond);

// What the audio threads pay for the pending count: one lock, one read, one unlock.
void BM_VoiceDialog_PendingCountLock(benchmark::State &state)
{
    auto engine = VoiceDialogEngine::create(std::make_unique<IdleDuplexEngine>());
    for (auto _ : state)
        benchmark::DoNotOptimize(engine->pendingPlaybackBuffers());
}
BENCHMARK(BM_VoiceDialog_PendingCountLock)->Unit(benchmark::kNanosecond);

} // namespace
