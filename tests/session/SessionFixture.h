#pragma once

#include "backend/BackendClient.h"
#include "context/CalendarWriting.h"
#include "context/SessionContextData.h"
#include "context/WindowCapturing.h"
#include "core/Async.h"
#include "core/Background.h"
#include "history/LocalHistoryStoring.h"
#include "network/NetworkPathStatus.h"
#include "network/SharedURLSession.h"
#include "remoteconfig/RemoteConfig.h"
#include "session/VoiceSessionController.h"
#include "shortcuts/ListenGate.h"
#include "settings/SettingsKeys.h"
#include "shortcuts/InteractionSoundOutput.h"
#include "speech/CaptionFeeding.h"
#include "speech/SessionSpeech.h"
#include "window/StatsStoring.h"

#include "fakes/FakeAudioOutput.h"
#include "fakes/FakeSessionEvents.h"
#include "fakes/FakeTextOutputController.h"
#include "fakes/FakeTime.h"
#include "fakes/RecordingHUDController.h"
#include "fakes/ScriptedSessionRecorder.h"
#include "support/FakeBackend.h"
#include "support/TestHelpers.h"

#include "platform/audio/AudioOutput.h"
#include "platform/preferences/Preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <memory>

// The history as the session writes it: every round, and stashes that answer "rec-<n>.opus".
class RecordingHistory final : public LocalHistoryStoring {
public:
    QList<Round> rounds;
    QStringList stashed;
    bool stashes = true;
    bool off = false; // retention off

    [[nodiscard]] bool retentionOff() const override { return off; }

    QCoro::Task<QList<qint64>> entryCreationTimesMs() override { co_return QList<qint64>(); }
    void setRetention(HistoryRetentionPeriod) override {}
    void appendLog(const Round &round) override { rounds << round; }
    QList<qint64> stashedSizes; // the size of each file when it was stashed
    QCoro::Task<std::optional<QString>> stashRecording(QString path) override
    {
        stashed << path;
        stashedSizes << QFileInfo(path).size();
        if (!stashes)
            co_return std::nullopt;
        co_return QStringLiteral("rec-%1.opus").arg(stashed.size());
    }

    QStringList begun; // the recordings of the rounds begun, in order
    QStringList ended;
    std::optional<QString> trouble; // what the next begun round reports history could not do
    QCoro::Task<RoundStart> beginRound(RoundKind, QString path) override
    {
        begun << path;
        RoundStart start;
        start.stored = !trouble;
        start.firstTrouble = std::exchange(trouble, std::nullopt);
        co_return start;
    }
    bool endRound(const QString &path) override
    {
        ended << path;
        return false;
    }
};

// Account limits the test sets.
class FixedStats final : public StatsStoring {
public:
    std::optional<Entitlements> limits;
    std::optional<RecordingLimit> fixedLimit; // none: resolved from the limits
    using StatsStoring::recordingLimit;
    [[nodiscard]] std::optional<Entitlements> entitlements() const override { return limits; }
    [[nodiscard]] RecordingLimit recordingLimit(bool askOrRefine, const std::optional<QString> &accountKey) const override
    {
        return fixedLimit ? *fixedLimit : StatsStoring::recordingLimit(askOrRefine, accountKey);
    }
    QCoro::Task<> refresh() override { co_return; }
};

// On-device speech the test scripts: available or not, a short policy, a transcript or a failure.
class ScriptedSpeech final : public SessionSpeech {
public:
    class Failure final : public VelorError {
    public:
        [[nodiscard]] QString sourceText() const override { return QStringLiteral("未识别到内容，请再说一次"); }
    };
    struct Feed final : CaptionFeeding {
        void append(const PCMBuffer &) override {}
        std::function<void(const QString &)> update;
        bool stopped = false;
    };

    bool available = false; // for every locale
    std::optional<LocalVoice::ShortPolicy> policy;
    bool captions = false;
    std::optional<QString> transcript; // none: transcription fails
    QStringList transcribed;           // "path locale"
    std::shared_ptr<Feed> lastFeed;

    [[nodiscard]] bool onDeviceSpeechAvailable(const QString &) const override { return available; }
    [[nodiscard]] std::optional<LocalVoice::ShortPolicy> shortOfflineDictation() override { return policy; }
    [[nodiscard]] bool liveCaptionsEnabled() override { return captions; }
    [[nodiscard]] std::shared_ptr<CaptionFeeding> makeCaptionFeed(const QString &,
                                                                 std::function<void(const QString &)> update) override
    {
        lastFeed = std::make_shared<Feed>();
        lastFeed->update = std::move(update);
        return lastFeed;
    }
    void stopCaptionFeed(const std::shared_ptr<CaptionFeeding> &feed) override
    {
        if (auto *scripted = dynamic_cast<Feed *>(feed.get()))
            scripted->stopped = true;
    }
    QCoro::Task<QString> transcribeRecording(QString path, QString locale, QStringList) override
    {
        transcribed << path + QLatin1Char(' ') + locale;
        if (!transcript)
            throw Failure();
        co_return *transcript;
    }
    // Speaker focus: the profile of the recordings, the signed-in account, and the filter's
    // failure (none: it writes "<path>.focused.wav"), thrown after `filterDelay` of fake time.
    std::optional<QString> profile;
    std::optional<QString> account;
    std::exception_ptr filterError = std::make_exception_ptr(Failure());
    std::chrono::milliseconds filterDelay{0};
    QStringList filtered;

    [[nodiscard]] std::optional<QString> profileForRecording() override { return profile; }
    QCoro::Task<QString> filterRecording(QString path, QString focusAccount,
                                         std::shared_ptr<StreamingSpeakerFocus>, CancelToken) override
    {
        filtered << focusAccount;
        if (filterDelay.count() > 0)
            co_await Async::sleepFor(filterDelay);
        if (filterError)
            std::rethrow_exception(filterError);
        const QString focused = path + QStringLiteral(".focused.wav");
        QFile::copy(path, focused);
        co_return focused;
    }
    [[nodiscard]] std::optional<QString> currentAccount() override { return account; }
};

// The user's context data as the test sets it: the round's snapshot and saved phrases.
class ScriptedContextData final : public SessionContextData {
public:
    SharedContextSnapshot shared;
    QMap<QString, QString> phrases; // name → body
    QList<bool> snapshots;          // the knowledge switch of every snapshot taken

    [[nodiscard]] SharedContextSnapshot snapshot(bool knowledgeRetrieval) override
    {
        snapshots << knowledgeRetrieval;
        SharedContextSnapshot taken = shared;
        taken.knowledgeRetrieval = knowledgeRetrieval;
        return taken;
    }
    [[nodiscard]] std::optional<QString> snippetBody(const QString &name) override
    {
        const QString query = name.trimmed();
        for (auto it = phrases.cbegin(); it != phrases.cend(); ++it) {
            if (!query.isEmpty() && it.key().trimmed() == query)
                return it.value();
        }
        return std::nullopt;
    }
    [[nodiscard]] std::optional<QString> localContainerPath() override { return std::nullopt; }
    [[nodiscard]] bool hasEnabledKnowledge(const std::optional<QString> &) override { return false; }
    void scheduleLearnedTermsRefresh() override {}
    void removeDictionaryTerm(const QString &) override {}
};

// A window screenshot that writes a small JPEG into `folder` when `gives` is set, logging
// "capture <pid>".
class ScriptedWindowCapture final : public WindowCapturing {
public:
    explicit ScriptedWindowCapture(QStringList &log) : m_log(log) {}
    QString folder;
    bool gives = true;
    QStringList written;

    QCoro::Task<std::optional<QString>> captureFrontmostWindowImage(std::optional<qint32> pid, int maxDimension,
                                                                   double quality) override
    {
        m_log << QStringLiteral("capture %1 %2 %3").arg(pid ? QString::number(*pid) : QStringLiteral("-")).arg(maxDimension).arg(quality);
        if (!gives)
            co_return std::nullopt;
        const QString path = folder + QStringLiteral("/velor-screen-%1.jpg").arg(written.size() + 1);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("SCREEN");
        written << path;
        co_return path;
    }

private:
    QStringList &m_log;
};

// A calendar that answers the counts the test sets (none: all added), logging "calendar <n>".
class ScriptedCalendar final : public CalendarWriting {
public:
    explicit ScriptedCalendar(QStringList &log) : m_log(log) {}
    std::optional<Outcome> outcome;
    QCoro::Task<Outcome> createEvents(QList<CalendarCreateEvent> events) override
    {
        m_log << QStringLiteral("calendar %1").arg(events.size());
        co_return outcome ? *outcome : Outcome{int(events.size()), 0};
    }

private:
    QStringList &m_log;
};

// A voice session over doubles on the fake clock: the scripted recorder and the recording HUD
// write into one call log, the text output answers a scripted context, the chimes go to recording
// players, and the backend client talks to the loopback fake backend when one is started (else to
// a closed port).
struct SessionFixture {
    explicit SessionFixture(bool withBackend = false)
    {
        Preferences::setStandard(preferences.get());
        SessionEvents::setShared(&events);
        audio::AudioOutput::setShared(&outputs);
        RemoteConfig::resetCacheForTesting();
        FakeAudioOutput::Sink speakers{1, QStringLiteral("speakers")};
        speakers.latencyFrames = 960; // 20 ms at 48 kHz
        outputs.addSink(speakers);
        outputs.setDefault(1);
        preferences->setValue(QStringLiteral("velor.mac.dataConsentAccepted"), true);
        preferences->setValue(SettingsKeys::kMuteWhileDictatingKey, false);
        preferences->setValue(SettingsKeys::kInteractionSoundsKey, false);
        recordings = home.path() + QStringLiteral("/recordings");
        QDir().mkpath(recordings);
        recorder->folder = recordings;
        if (withBackend)
            backend = std::make_unique<FakeBackend>();
        const QUrl base = backend ? backend->baseUrl() : QUrl(QStringLiteral("http://127.0.0.1:9/"));
        client = std::make_shared<BackendClient>([base] { return base; }, [] { return QStringLiteral("test-token"); },
                                                    SharedURLSession::shared());
        InteractionSoundOutput::Configuration configuration;
        configuration.makePlayer = [this](InteractionSoundOutput::Player key) {
            auto player = std::make_shared<RecordingSoundPlayer>(key);
            std::lock_guard locker(playersLock);
            players.push_back(player);
            return player;
        };
        configuration.observesDevices = false;
        configuration.currentOutputDevice = [] { return std::optional<std::uint32_t>(1); };
        sounds = InteractionSoundOutput::create(configuration);
    }

    ~SessionFixture()
    {
        drain();
        controller.reset();
        sounds->queue().barrier();
        Background::waitForIdle(5000);
        TestHelpers::processEvents();
        RemoteConfig::resetCacheForTesting();
        audio::AudioOutput::setShared(nullptr);
        SessionEvents::setShared(nullptr);
        Preferences::setStandard(nullptr);
    }

    // Ends whatever is still waiting (the recorder's answers, processing, timed notices), so no
    // task is left suspended when the fixture goes.
    void drain()
    {
        if (!recorder->pendingStart.isDone())
            recorder->failStart(AudioRecorderError::Code::startCancelled);
        if (!recorder->pendingStop.isDone())
            recorder->completeStop();
        if (controller)
            controller->cancel();
        settle();
        for (int step = 0; step < 100; ++step) {
            time.scheduler.advance(std::chrono::milliseconds(100));
            settle();
        }
        if (!recorder->pendingStop.isDone())
            recorder->completeStop();
        settle();
    }

    VoiceSessionController &make()
    {
        VoiceSessionServices services;
        services.hud = &hud;
        services.recorder = realRecorder ? realRecorder : std::static_pointer_cast<SessionRecording>(recorder);
        services.textOutput = realText ? realText : std::static_pointer_cast<TextOutputControlling>(text);
        services.backend = client;
        services.soundOutput = sounds;
        services.history = historyStore ? historyStore : &history;
        services.contextData = contextDataStore ? contextDataStore : &contextData;
        services.stats = &stats;
        services.speech = &speech;
        services.preferences = preferences.get();
        services.frontmostApplication = [this] { return frontmost; };
        services.networkPath = &path;
        services.copyText = [this](const QString &copied) { log << QStringLiteral("copy ") + copied; };
        services.pasteboardText = [this](qint64 maxCharacters) {
            log << QStringLiteral("pasteboardText %1").arg(maxCharacters);
            return clipboardText;
        };
        services.saveClipboardImage = [this](double maxPixelSize) -> std::optional<QString> {
            log << QStringLiteral("saveClipboardImage %1").arg(maxPixelSize);
            if (!clipboardImage)
                return std::nullopt;
            const QString path = home.path() + QStringLiteral("/clip-%1.jpg").arg(++clipboardImages);
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write("CLIP");
            return path;
        };
        services.recentCopyText = [this](ResultDestinations::Caret, std::optional<qint32>) { return recentCopy; };
        services.calendar = &calendar;
        services.windowCapture = &capture;
        capture.folder = home.path();
        controller = std::make_unique<VoiceSessionController>(std::move(services));
        controller->onSegmentStarted = [this] { log << QStringLiteral("segmentStarted"); };
        controller->onMicrophonePermissionRequired = [this] { ++permissionRequests; };
        controller->onAuthenticationRequired = [this] { log << QStringLiteral("authenticationRequired"); };
        return *controller;
    }

    void setSounds(bool on) { preferences->setValue(SettingsKeys::kInteractionSoundsKey, on); }

    // Lets queued events, background work and the sound queue finish, without moving fake time.
    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            sounds->queue().barrier();
            Background::waitForIdle(2000);
            TestHelpers::processEvents();
        }
    }

    // Waits (real time, events running) for `condition`; true when it held.
    // With `advancing`, fake time moves 10 ms each pass (the real recorder's bounded waits run on
    // the scheduler).
    bool waitFor(const std::function<bool()> &condition, int timeoutMs = 15000, bool advancing = false)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!condition()) {
            if (elapsed.elapsed() > timeoutMs)
                return false;
            if (advancing)
                time.scheduler.advance(std::chrono::milliseconds(10));
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            Background::waitForIdle(5);
            QThread::msleep(1);
        }
        return true;
    }

    // Starts a dictation and lets its microphone start.
    void startDictation(ShortcutAction action = ShortcutAction::dictate)
    {
        recorder->autoStart = true;
        controller->handle(action);
        settle();
    }

    // Moves fake time in the countdown's quarter-second steps, letting each step settle. A health
    // probe of the network watch talks to the real loopback server, so each step first waits (real
    // time) for the probe in flight to return: fake time never outruns a real answer.
    void runFor(std::chrono::milliseconds duration)
    {
        for (auto done = std::chrono::milliseconds(0); done < duration; done += std::chrono::milliseconds(250)) {
            waitFor([this] { return !controller || !controller->networkProbeInFlight(); }, 10000);
            time.scheduler.advance(std::chrono::milliseconds(250));
            settle();
        }
    }

    // Finishes the recording round and runs the 30 ms pause.
    void finishRound()
    {
        controller->handle(*controller->state().action);
        settle();
        time.scheduler.advance(std::chrono::milliseconds(30));
        settle();
    }

    // The fake backend's requests to one path (the network watch's health checks run beside).
    [[nodiscard]] QList<FakeBackend::Request> requestsTo(const QString &path) const
    {
        QList<FakeBackend::Request> matching;
        for (const FakeBackend::Request &request : backend->requests()) {
            if (request.path == path)
                matching << request;
        }
        return matching;
    }

    [[nodiscard]] QStringList leftoverRecordings() const
    {
        return QDir(recordings).entryList({QStringLiteral("*.wav")}, QDir::Files);
    }

    FakeTimeScope time;
    TestHelpers::TemporaryHome home;
    TestHelpers::LogCapture logs;
    std::unique_ptr<Preferences> preferences = Preferences::inMemory();
    FakeSessionEvents events;
    FakeAudioOutput outputs;
    QStringList log;
    RecordingHUDController hud{log};
    std::shared_ptr<ScriptedSessionRecorder> recorder = std::make_shared<ScriptedSessionRecorder>(log);
    std::shared_ptr<SessionRecording> realRecorder; // when set, used instead of the scripted one
    std::shared_ptr<FakeTextOutputController> text = std::make_shared<FakeTextOutputController>();
    std::shared_ptr<TextOutputControlling> realText; // when set, used instead of `text`
    std::shared_ptr<InteractionSoundOutput> sounds;
    std::mutex playersLock;
    std::vector<std::shared_ptr<RecordingSoundPlayer>> players;
    RecordingHistory history;
    LocalHistoryStoring *historyStore = nullptr; // when set, used instead of `history`
    ScriptedContextData contextData;
    SessionContextData *contextDataStore = nullptr; // when set, used instead of `contextData`
    ScriptedWindowCapture capture{log};
    ScriptedCalendar calendar{log};
    std::optional<QString> clipboardText;
    std::optional<QString> recentCopy; // a text copied moments ago
    bool clipboardImage = false;
    int clipboardImages = 0;
    FixedStats stats;
    ScriptedSpeech speech;
    std::unique_ptr<FakeBackend> backend;
    std::shared_ptr<BackendClient> client;
    std::optional<RunningApplication> frontmost;
    NetworkPathStatus path; // nothing reported: satisfied
    int permissionRequests = 0;
    QString recordings;
    std::unique_ptr<VoiceSessionController> controller;
};
