// The voice session's own share of a round's latency, over doubles: from the shortcut's action to
// the recorder's start request, and from the release to the thinking capsule. Both must stay well
// under a millisecond; everything slow (the microphone, the chime, the request) runs afterwards.
// Also one look of the recording-limit countdown (four a second while recording): limit read and
// subtitle compare, well under 20 µs. And the GUI thread's share of a streamed answer: a burst of
// answer chunks fired from a worker thread through the ask stream's handlers into the card (a
// recording double), under 20 µs a chunk and growing linearly with the count.

#include "backend/BackendClient.h"
#include "core/Async.h"
#include "context/AskContextData.h"
#include "network/NetworkPathStatus.h"
#include "network/SharedURLSession.h"
#include "platform/time/Clock.h"
#include "session/VoiceSessionController.h"
#include "settings/SettingsKeys.h"
#include "speech/OnDeviceSessionSpeech.h"
#include "window/StatsStoring.h"

#include "fakes/FakeTextOutputController.h"
#include "fakes/RecordingHUDController.h"
#include "fakes/ScriptedSessionRecorder.h"

#include "platform/preferences/Preferences.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

class SilentPlayer final : public InteractionSoundPlaying {
public:
    bool isActive() override { return false; }
    bool play(bool, float) override { return true; }
    void stop() override {}
};

// Signed in without an account record: no limits, nothing to refresh.
class NoAccountRecord final : public StatsStoring {
public:
    [[nodiscard]] std::optional<Entitlements> entitlements() const override { return std::nullopt; }
    QCoro::Task<> refresh() override { co_return; }
};

class NoHistory final : public LocalHistoryStoring {
public:
    QCoro::Task<QList<qint64>> entryCreationTimesMs() override { co_return QList<qint64>(); }
    void setRetention(HistoryRetentionPeriod) override {}
    void appendLog(const Round &) override {}
    QCoro::Task<std::optional<QString>> stashRecording(QString) override { co_return std::nullopt; }
};

struct SessionRig {
    SessionRig()
    {
        Preferences::setStandard(preferences.get());
        preferences->setValue(QStringLiteral("velor.mac.dataConsentAccepted"), true);
        preferences->setValue(SettingsKeys::kMuteWhileDictatingKey, false);
        preferences->setValue(SettingsKeys::kInteractionSoundsKey, false);
        InteractionSoundOutput::Configuration configuration;
        configuration.makePlayer = [](InteractionSoundOutput::Player) { return std::make_shared<SilentPlayer>(); };
        configuration.observesDevices = false;
        configuration.currentOutputDevice = [] { return std::optional<std::uint32_t>(1); };
        VoiceSessionServices services;
        services.hud = &hud;
        services.recorder = recorder;
        services.textOutput = std::make_shared<FakeTextOutputController>();
        services.backend = std::make_shared<BackendClient>([] { return QUrl(QStringLiteral("http://127.0.0.1:9/")); },
                                                              [] { return QStringLiteral("bench"); }, SharedURLSession::shared());
        services.soundOutput = InteractionSoundOutput::create(configuration);
        services.history = &history;
        services.contextData = &context;
        services.stats = &stats;
        services.speech = &speech;
        services.preferences = preferences.get();
        services.networkPath = &path;
        sounds = services.soundOutput;
        session = std::make_unique<VoiceSessionController>(std::move(services));
    }
    ~SessionRig()
    {
        session.reset();
        sounds->queue().barrier();
        QCoreApplication::processEvents();
        Preferences::setStandard(nullptr);
    }

    void idle()
    {
        session->cancel();
        QCoreApplication::processEvents();
        log.clear();
    }

    std::unique_ptr<Preferences> preferences = Preferences::inMemory();
    NetworkPathStatus path;
    QStringList log;
    RecordingHUDController hud{log};
    std::shared_ptr<ScriptedSessionRecorder> recorder = std::make_shared<ScriptedSessionRecorder>(log);
    NoHistory history;
    AskContextData context{AskContextSources{}, preferences.get()};
    NoAccountRecord stats;
    OnDeviceSessionSpeech speech{[this] { return stats.entitlements(); }};
    std::shared_ptr<InteractionSoundOutput> sounds;
    std::unique_ptr<VoiceSessionController> session;
};

void BM_VoiceSessionHandleToRecorderStart(benchmark::State &state)
{
    SessionRig rig;
    for (auto _ : state) {
        rig.session->handle(ShortcutAction::dictate);
        state.PauseTiming();
        if (rig.recorder->starts == 0)
            state.SkipWithError("the recorder was not started");
        rig.recorder->starts = 0;
        // Settle the start the round awaits, so no round is left waiting on its microphone.
        rig.recorder->completeStart();
        QCoreApplication::processEvents();
        rig.idle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_VoiceSessionHandleToRecorderStart)->Unit(benchmark::kMicrosecond);

void BM_VoiceSessionFinishToThinkingCapsule(benchmark::State &state)
{
    SessionRig rig;
    for (auto _ : state) {
        state.PauseTiming();
        rig.session->handle(ShortcutAction::dictate);
        rig.recorder->completeStart();
        QCoreApplication::processEvents();
        rig.log.clear();
        state.ResumeTiming();
        rig.session->finish(ShortcutAction::dictate);
        state.PauseTiming();
        if (rig.log.filter(QStringLiteral("hud.showProcessing")).isEmpty())
            state.SkipWithError("no thinking capsule");
        rig.idle();
        // End the stop the cancelled round still waits on to discard its file (as a failed stop:
        // the bench writes no file), so no round is left waiting on its microphone.
        rig.recorder->failStop();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_VoiceSessionFinishToThinkingCapsule)->Unit(benchmark::kMicrosecond);

void BM_VoiceSessionRecordingLimitTick(benchmark::State &state)
{
    SessionRig rig;
    rig.session->handle(ShortcutAction::dictate);
    rig.recorder->completeStart();
    QCoreApplication::processEvents();
    // Inside the countdown window of the default 600 s limit, so every tick builds its text.
    const double startedAt = Clock::shared().uptimeSeconds() - 595.0;
    VoiceSessionController::RecordingLimitFlags flags;
    for (auto _ : state) {
        if (!rig.session->recordingLimitTick(ShortcutAction::dictate, startedAt, std::nullopt, flags))
            state.SkipWithError("the round ended");
    }
    rig.idle();
}
BENCHMARK(BM_VoiceSessionRecordingLimitTick)->Unit(benchmark::kMicrosecond);

void BM_VoiceSessionAnswerChunkBurst(benchmark::State &state)
{
    SessionRig rig;
    const auto chunks = int(state.range(0));
    const QString chunk = QStringLiteral("晴");
    for (auto _ : state) {
        state.PauseTiming();
        rig.log.clear();
        rig.hud.cardText.clear();
        VoiceSessionController::AskStream stream;
        stream.flag->armed = true;
        const AskStreamCallbacks callbacks = rig.session->makeAskStreamCallbacks(stream);
        std::thread worker([&] {
            for (int i = 0; i < chunks; ++i)
                callbacks.onAnswerChunk(chunk);
        });
        worker.join();
        // The burst is queued; what is timed is the GUI thread taking it into the card.
        std::atomic_bool drained = false;
        Async::postToGuiThread([&drained] { drained = true; });
        state.ResumeTiming();
        while (!drained)
            QCoreApplication::processEvents();
        state.PauseTiming();
        if (rig.hud.cardText.size() != chunks)
            state.SkipWithError("the card did not get every chunk");
        state.ResumeTiming();
    }
    state.SetComplexityN(chunks);
    state.counters["perChunk"] = benchmark::Counter(double(chunks) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VoiceSessionAnswerChunkBurst)->Arg(1000)->Arg(5000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

} // namespace
