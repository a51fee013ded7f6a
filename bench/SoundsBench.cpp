// The chimes' hot paths: the playback thread's mix of one 10 ms period at 48 kHz stereo with three
// cues sounding (it runs inside the sound server's write callback, so it must neither take long nor
// allocate; goal: under 20 µs, no allocation), and a chime request on a warm output up to the cue
// being scheduled (goal: under 1 ms). Goals are for a Release build.
#include "shortcuts/MacInteractionSoundOutput.h"

#include "AllocationCount.h"

#include "platform/audio/AudioOutput.h"
#include "platform/audio/CueMixer.h"

#include <QLoggingCategory>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace {

std::shared_ptr<const audio::PcmCue> tone(double seconds, double frequency)
{
    auto cue = std::make_shared<audio::PcmCue>();
    const auto frames = std::size_t(seconds * audio::PcmCue::kSampleRate);
    cue->samples.resize(frames * audio::PcmCue::kChannels);
    for (std::size_t i = 0; i < frames; ++i) {
        const float value = float(0.5 * std::sin(2 * M_PI * frequency * double(i) / audio::PcmCue::kSampleRate));
        cue->samples[i * 2] = value;
        cue->samples[i * 2 + 1] = value;
    }
    return cue;
}

void BM_ChimeMixPeriod(benchmark::State &state)
{
    audio::CueMixer mixer;
    // Looping, so all three stay active however long the benchmark runs.
    mixer.play(1, tone(0.05, 2000), 0.28f, true, 1);
    mixer.play(2, tone(0.05, 1500), 0.22f, true, 2);
    mixer.play(3, tone(0.09, 600), 0.22f, true, 3);
    constexpr std::uint32_t frames = audio::PcmCue::kSampleRate / 100; // 10 ms
    std::vector<float> out(frames * audio::PcmCue::kChannels);
    const audio::CueMixer::PlayedBack noticed = [](int, std::uint64_t) {};
    const long long before = AllocationCount::onThisThread();
    for (auto _ : state) {
        mixer.render(out.data(), frames);
        mixer.notePlayed(mixer.writtenFrames(), noticed);
        benchmark::DoNotOptimize(out.data());
    }
    const long long allocated = AllocationCount::onThisThread() - before;
    state.counters["allocations"] = double(allocated);
    if (allocated != 0)
        state.SkipWithError("the mix allocated on the heap");
}
BENCHMARK(BM_ChimeMixPeriod);

class SilentPlayer final : public MacInteractionSoundPlaying {
public:
    bool isActive() override { return m_active; }
    bool play(bool, float) override { return m_active = true; }
    void stop() override { m_active = false; }

private:
    bool m_active = false;
};

void BM_ChimeRequestOnWarmOutput(benchmark::State &state)
{
    QLoggingCategory::setFilterRules(QStringLiteral("ai.velor.mac.*=false"));
    // The sound server's engine when one answers, otherwise players that only take note.
    const bool server = audio::AudioOutput::shared().defaultOutputDevice().has_value();
    MacInteractionSoundOutput::Configuration configuration = MacInteractionSoundOutput::defaultConfiguration();
    configuration.observesDevices = false;
    configuration.presence.reset();
    if (!server)
        configuration.makePlayer = [](MacInteractionSoundOutput::Player) { return std::make_shared<SilentPlayer>(); };
    auto output = MacInteractionSoundOutput::create(configuration);
    output->setEnabled(true);
    output->prewarm();
    output->queue().barrier();
    std::atomic<bool> done{false};
    for (auto _ : state) {
        done = false;
        output->play(MacInteractionSoundOutput::Kind::start, {}, [&done] { done.store(true, std::memory_order_release); });
        while (!done.load(std::memory_order_acquire))
            std::this_thread::yield();
    }
    state.SetLabel(server ? "sound server" : "no sound server");
    output->queue().sync([&output] { output->terminate(); });
}
BENCHMARK(BM_ChimeRequestOnWarmOutput)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
