// The chimes' hot paths: the playback thread's mix of one 10 ms period at 48 kHz stereo with three
// cues sounding (it runs inside the sound server's write callback, so it must neither take long nor
// allocate; goal: under 20 µs, no allocation), and a chime request on a warm output up to the cue
// being scheduled (goal: under 1 ms). Goals are for a Release build.
// How long a chime takes to be heard (the sound server's own clock of the stream says when its
// first frame played) on the warm output, which rests between chimes, beside the same output kept
// playing silence as it was before it rested, in alternate trials of one run: resting_ms and
// open_ms (medians), and their ratio. Goal: the resting output within a few milliseconds of the
// open one.
#include "shortcuts/InteractionSoundOutput.h"

#include "AllocationCount.h"

#include "platform/audio/AudioOutput.h"
#include "platform/audio/CueMixer.h"
#include "platform/audio/CuePlayback.h"

#include <QLoggingCategory>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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

class SilentPlayer final : public InteractionSoundPlaying {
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
    InteractionSoundOutput::Configuration configuration = InteractionSoundOutput::defaultConfiguration();
    configuration.observesDevices = false;
    configuration.presence.reset();
    if (!server)
        configuration.makePlayer = [](InteractionSoundOutput::Player) { return std::make_shared<SilentPlayer>(); };
    auto output = InteractionSoundOutput::create(configuration);
    output->setEnabled(true);
    output->prewarm();
    output->queue().barrier();
    std::atomic<bool> done{false};
    for (auto _ : state) {
        done = false;
        output->play(InteractionSoundOutput::Kind::start, {}, [&done] { done.store(true, std::memory_order_release); });
        while (!done.load(std::memory_order_acquire))
            std::this_thread::yield();
    }
    state.SetLabel(server ? "sound server" : "no sound server");
    output->queue().sync([&output] { output->terminate(); });
}
BENCHMARK(BM_ChimeRequestOnWarmOutput)->Unit(benchmark::kMicrosecond)->UseRealTime();

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_ChimeLatency(benchmark::State &state)
{
    if (!audio::AudioOutput::shared().defaultOutputDevice()) {
        state.SkipWithError("no sound server");
        return;
    }
#ifdef NDEBUG
    constexpr int kTrials = 24;
#else
    constexpr int kTrials = 4;
#endif
    const auto click = tone(0.03, 1500);
    const auto silence = std::make_shared<audio::PcmCue>();
    silence->samples.assign(480 * audio::PcmCue::kChannels, 0.0f);
    std::vector<double> resting;
    std::vector<double> open;
    for (auto _ : state) {
        auto playback = audio::AudioOutput::shared().createCuePlayback();
        QString error;
        if (!playback->start(&error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        std::uint64_t generation = 0;
        for (int trial = 0; trial < 2 * kTrials; ++trial) {
            const bool keptOpen = trial % 2 == 1;
            if (keptOpen)
                playback->play(0, silence, 0.0f, true, ++generation);
            // Long enough for the last click to be over and, when nothing else plays, the stream to rest.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const auto asked = std::chrono::steady_clock::now();
            playback->play(1, click, 0.2f, false, ++generation);
            while (playback->heardFrames(1) == 0 && std::chrono::steady_clock::now() - asked < std::chrono::seconds(5))
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
            (keptOpen ? open : resting).push_back(ms);
            playback->stopSlot(0);
        }
        playback->stop();
    }
    const double restingMs = median(resting);
    const double openMs = median(open);
    state.counters["resting_ms"] = restingMs;
    state.counters["open_ms"] = openMs;
    state.counters["resting_ratio"] = openMs > 0 ? restingMs / openMs : -1;
}
BENCHMARK(BM_ChimeLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
