// The voice session controller: state, wiring, dispatch, cancel and the start of a round (its
// chime, listen gate and microphone). Finish, processing and delivery are in
// VoiceSessionProcessing.cpp.

#include "session/VoiceSessionController.h"

#include "app/AppLanguage.h"
#include "app/AppLifecycleNotifier.h"
#include "app/L10n.h"
#include "app/LegacyDefaultsMigration.h"
#include "audio/AudioRecorderError.h"
#include "audio/MicrophoneLevelMeter.h"
#include "backend/BackendClient.h"
#include "context/SessionContextData.h"
#include "core/Async.h"
#include "core/Background.h"
#include "core/Log.h"
#include "delivery/DictationLearning.h"
#include "delivery/TextOutputControlling.h"
#include "delivery/TranslateRequestContext.h"
#include "dialog/VoiceAudioArbiter.h"
#include "hud/HUDControlling.h"
#include "hud/HUDState.h"
#include "network/NetworkPathStatus.h"
#include "remoteconfig/RemoteConfig.h"
#include "remoteconfig/RemoteConfigRefresh.h"
#include "session/SessionRecording.h"
#include "session/VoiceSessionSupport.h"
#include "session/SessionLog.h"
#include "settings/SettingsKeys.h"
#include "shortcuts/GlobalShortcutManager.h"
#include "shortcuts/ListenGate.h"
#include "shortcuts/SystemAudioMuter.h"
#include "speech/SessionSpeech.h"
#include "window/StatsStoring.h"

#include "platform/notifications/NotificationCenter.h"
#include "platform/preferences/Preferences.h"
#include "platform/session/SessionEvents.h"
#include "platform/system/QuitDeadline.h"
#include "platform/time/Clock.h"
#include "platform/time/Scheduler.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

using namespace std::chrono_literals;
using namespace VoiceSessionSupport;

// The default threshold is warning, so the MAC-START timing lines below, logged at info level,
// stay silent until a logging rule enables this category.
Q_LOGGING_CATEGORY(lcStartup, "ai.velor.mac.startup", QtWarningMsg)

namespace {

const QString kConsentKey = QStringLiteral("velor.mac.dataConsentAccepted");
// An explicit true selects the "chimeFirst" order in start(); a missing value or false gives
// "micFirst".
const QString kChimeFirstKey = QStringLiteral("VelorDictateChimeFirst");
const QString kPreferredMicrophoneKey = QStringLiteral("velor.mac.preferredMicrophoneID");
// Source text, put through L10n::format() before it is shown. The later check that the hint is
// still on screen compares the formatted string, not this constant.
const QString kBusyHint = QStringLiteral("正在处理上一段，再按一次取消");
// Serves twice: the time in which a second press cancels processing, and the time the hint stays
// in the capsule. Keeping them equal means the offer is visible for as long as it holds.
constexpr auto kBusyWindow = std::chrono::seconds(3);
// Seconds added to the moment the start chime is heard to get the listen gate's time; see
// moveListenGate().
constexpr double kChimeLead = 0.23;

// The subtitle a round's capsule shows while it records.
std::optional<QString> recordingSubtitle(ShortcutAction action)
{
    // An empty result is meaningful: dictation and translation show no subtitle. The same function
    // supplies the text put back after a warning, countdown or microphone notice, so those rounds
    // return to a bare capsule.
    switch (action) {
    case ShortcutAction::ask:
    case ShortcutAction::voiceDialog:
        return L10n::format(QStringLiteral("说说"));
    case ShortcutAction::refine:
        return L10n::format(QStringLiteral("说出修改指令"));
    case ShortcutAction::dictate:
    case ShortcutAction::translate:
        break;
    }
    return std::nullopt;
}

// Names for the trace line only; what the user sees comes from the error's own message.
// startTimedOut leaves the switch and shares the final return, which keeps the function from
// ending without a value.
QString recorderCaseName(AudioRecorderError::Code code)
{
    switch (code) {
    case AudioRecorderError::Code::microphoneDenied:
        return QStringLiteral("microphoneDenied");
    case AudioRecorderError::Code::alreadyRecording:
        return QStringLiteral("alreadyRecording");
    case AudioRecorderError::Code::notRecording:
        return QStringLiteral("notRecording");
    case AudioRecorderError::Code::startCancelled:
        return QStringLiteral("startCancelled");
    case AudioRecorderError::Code::captureFailed:
        return QStringLiteral("captureFailed");
    case AudioRecorderError::Code::startTimedOut:
        break;
    }
    return QStringLiteral("startTimedOut");
}

// The output is taken by value so that the coroutine frame owns a reference and the output
// outlives the wait.
QCoro::Task<> awaitSoundQueue(std::shared_ptr<InteractionSoundOutput> output)
{
    co_await output->settled();
}

// The voice dialog's wait for the microphone. The hook lives for the whole run, so it holds the
// controller and its recorder weakly: once they are gone it returns at once.
QCoro::Task<> awaitEngineTeardown(QPointer<VoiceSessionController> self, std::weak_ptr<SessionRecording> weakRecorder)
{
    // Locking gives a strong reference for the length of the wait, so the recorder cannot be
    // destroyed while its own teardown is being awaited.
    const std::shared_ptr<SessionRecording> recorder = weakRecorder.lock();
    if (self && recorder)
        co_await recorder->engineTeardownSettled();
}

// The fetched result is dropped here; what matters to the caller is the moment the fetch ends.
// done captures the controller as a bare pointer, so it may run only after the check on self.
QCoro::Task<> fetchConfigOnce(QPointer<VoiceSessionController> self, std::shared_ptr<RemoteConfigClient> client,
                              std::function<void()> done)
{
    (void)co_await ::fetchRemoteConfig(std::move(client));
    if (self)
        done();
}

QCoro::Task<> checkHealthOnce(std::shared_ptr<BackendClient> backend)
{
    co_await backend->checkHealth();
}

} // namespace

// ---- Construction --------------------------------------------------------------------------------

VoiceSessionController::VoiceSessionController(VoiceSessionServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
    // Services left unset get a working default here, so later code can use these three without
    // null checks. The two callbacks answer "nothing known".
    if (!m_services.networkPath)
        m_services.networkPath = &NetworkPathStatus::shared(); // starts watching the path
    if (!m_services.frontmostApplication)
        m_services.frontmostApplication = [] { return std::optional<RunningApplication>(); };
    if (!m_services.browserPageTitle)
        m_services.browserPageTitle = [](std::optional<RunningApplication>) -> QCoro::Task<std::optional<QString>> {
            co_return std::nullopt;
        };

    // This first call also makes the signal connections, since m_connections is still empty; later
    // calls just apply the setting.
    syncInteractionSoundSettings();
    // A quit (the tray's, a logout, SIGTERM) keeps the round in flight in history, and the
    // recording being made as far as it got.
    NotificationCenter::defaultCenter().addObserver(AppLifecycleNotifier::kWillTerminate, this,
                                                    [this](const Notification &) { keepRoundAtQuit(); });

    // The input path is warmed a second after launch, off the GUI thread.
    Scheduler::shared().after(1000ms, this, [this] {
        // The preference is read here on the GUI thread and its value handed to the background
        // job. The job also holds its own reference to the recorder, so it can finish after the
        // controller is gone.
        const QString microphone = m_services.preferences->stringValue(kPreferredMicrophoneKey).value_or(QStringLiteral("automatic"));
        SharedTask<void> warm = Background::run([recorder = m_services.recorder, microphone] { recorder->prewarm(microphone); });
        warm.onDone([self = QPointer(this)] {
            if (!self)
                return;
            // The sound output is warmed after the input path has finished, and only if sounds are
            // still on at that moment.
            self->syncInteractionSoundSettings();
            if (self->interactionSoundsOn())
                self->m_services.soundOutput->prewarm();
        });
    });

    if (m_services.configClient)
        installRemoteConfigRefreshHook(m_services.configClient);

    // The hooks are stored in the learning service, which is held by shared pointer and may
    // outlive this controller. They therefore capture a QPointer and test it first.
    if (DictationLearning *learning = m_services.learning.get()) {
        learning->onOutcomeDelivered = [self = QPointer(this)] {
            if (self)
                self->m_services.contextData->scheduleLearnedTermsRefresh();
        };
        learning->onAccountReset = [self = QPointer(this)] {
            if (!self)
                return;
            HUDControlling &hud = *self->m_services.hud;
            // Closes the panel only when the one on screen is the learned-term card. Without the
            // comparison, an account reset would also take down the capsule of a round in
            // progress.
            if (hud.learnedTermPanel() && hud.learnedTermPanel() == hud.panel())
                hud.dismiss();
        };
        learning->onLearned = [self = QPointer(this)](const QString &term) {
            if (!self || !self->m_services.learning)
                return;
            // The account token is taken when the card appears and compared again when undo is
            // pressed, so the term is not removed from another account's dictionary.
            const QUuid token = self->m_services.learning->accountToken();
            self->m_services.hud->showLearnedTerms(term, [self, term, token] {
                // An undo after an account change does nothing.
                if (!self || !self->m_services.learning || self->m_services.learning->accountToken() != token)
                    return;
                self->m_services.contextData->removeDictionaryTerm(term);
            });
        };
    }

    NotificationCenter::defaultCenter().addObserver(AppLifecycleNotifier::kDidBecomeActive, this, [this](const Notification &) {
        // Coming to the front is used as a moment to catch up: the learning outbox is flushed and
        // the configuration fetched, unless a fetch is already running.
        if (m_services.learning)
            m_services.learning->flushOutbox();
        fetchRemoteConfigIfIdle();
    });

    connect(m_services.recorder.get(), &SessionRecording::audioLevelChanged, this, [this](double level) {
        // Levels can arrive while no panel is up; leaving early also saves reading the bands. The
        // level is clamped to 0 to 1 before it is drawn, so 1.3 is shown as 1.
        if (!m_services.hud->panel())
            return;
        const QList<double> bands = m_services.recorder->audioBands();
        m_services.hud->updateLevel(std::clamp(level, 0.0, 1.0), std::vector<double>(bands.begin(), bands.end()));
    });

    // The arbiter is a shared object that keeps these hooks beyond the controller's life, hence
    // the weak captures. They let the voice dialog ask for the kept engine to be dropped and then
    // wait until its teardown has settled.
    VoiceAudioArbiter &arbiter = VoiceAudioArbiter::shared();
    arbiter.releaseIdleDictationEngine = [self = QPointer(this)] {
        if (self)
            self->m_services.recorder->dropKeptEngine(QStringLiteral("voice-dialog"));
    };
    arbiter.dictationEngineSettled = [self = QPointer(this), recorder = std::weak_ptr(m_services.recorder)] {
        return awaitEngineTeardown(self, recorder);
    };
}

VoiceSessionController::~VoiceSessionController()
{
    // QObject would drop these connections itself, but not until its base destructor runs, after
    // this class's members are gone. Disconnecting first means no slot can reach a destroyed
    // member.
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    // The tasks behind these sources are detached coroutines that can outlive the controller.
    // Cancelling ends their waits early, and the QPointer each was given covers whatever still
    // resumes.
    if (m_processingCancel)
        m_processingCancel->cancel();
    if (m_busyHintRestore)
        m_busyHintRestore->cancel();
    if (m_recordingLimitTask)
        m_recordingLimitTask->cancel();
    stopNetworkWatch();
    discardCancelledRecording();
}

VoiceSessionController::Mode VoiceSessionController::modeOf(ShortcutAction action)
{
    return action.hudMode();
}

// ---- State ---------------------------------------------------------------------------------------

void VoiceSessionController::setState(const VoiceSessionState &state)
{
    // stateChanged is emitted on every call, even for an equal state, and before the side effects
    // below. Those run only on a real change, so setting the same state twice does not stop or
    // restart anything.
    const VoiceSessionState previous = m_state;
    m_state = state;
    Q_EMIT stateChanged();
    if (state == previous)
        return;
    fnTrace(QStringLiteral("session state=") + state.description());
    // A start chime still pending belongs to the state being left. Its ticket is cancelled on any
    // change, including the change into recording, which is why start() stores the new ticket
    // after calling setState().
    if (m_startFeedbackTicket) {
        m_startFeedbackTicket->cancel();
        m_startFeedbackTicket.reset();
    }
    m_services.soundOutput->setInUse(state.isRecordingOrProcessing());
    // A busy press counts only within the processing state it was made in. Clearing it here keeps
    // a press from one round from acting as the first of two in the next.
    m_busyPressAt.reset();
    if (m_busyHintRestore) {
        m_busyHintRestore->cancel();
        m_busyHintRestore.reset();
    }
    // The muter is told on both sides of a recording. What follows in the other branch is torn
    // down here rather than in finish(), cancel() and fail(), so whichever way recording ends, the
    // limit timer, network watch and caption feed end with it.
    if (state.phase == VoiceSessionState::Phase::recording) {
        SystemAudioMuter::recordingStarted();
    } else {
        SystemAudioMuter::recordingEnded();
        if (m_recordingLimitTask) {
            m_recordingLimitTask->cancel();
            m_recordingLimitTask.reset();
        }
        stopNetworkWatch();
        if (m_liveCaptionFeed) {
            m_services.speech->stopCaptionFeed(m_liveCaptionFeed);
            m_liveCaptionFeed.reset();
        }
        m_services.hud->showLiveCaption(std::nullopt);
    }
    if (state.isIdleOrFailed()) {
        m_streamingFocus.reset(); // a round that ended without processing its recording
        // Goes up each time the session comes to rest in a different idle or failed state, so a
        // waiter can compare two readings to see that a round has ended in between.
        ++m_settledCount;
        if (m_pendingMissedCard) {
            // The member is emptied before the card runs. The card may change the state and come
            // back into this function, and it must not find itself still pending.
            const std::function<void()> card = std::exchange(m_pendingMissedCard, {});
            card();
        }
    }
}

// ---- Sounds --------------------------------------------------------------------------------------

bool VoiceSessionController::networkUnsatisfied() const
{
    return m_services.networkPath->isUnsatisfied();
}

bool VoiceSessionController::interactionSoundsOn() const
{
    // Read from the preferences at each call rather than cached, so a change in settings applies
    // to the next sound.
    return SettingsKeys::interactionSoundsEnabled(*m_services.preferences);
}

void VoiceSessionController::syncInteractionSoundSettings()
{
    const std::shared_ptr<InteractionSoundOutput> output = m_services.soundOutput;
    // Wiring happens once, on the first call. The preference slot calls this function again, but
    // by then the list is filled and only the part that applies the setting runs.
    if (m_connections.isEmpty()) {
        m_connections << connect(m_services.preferences, &Preferences::valueChanged, this, [this](const QString &key) {
            if (key == SettingsKeys::kInteractionSoundsKey)
                syncInteractionSoundSettings();
        });
        using Reason = InteractionSoundOutput::SuspendReason;
        SessionEvents &events = SessionEvents::shared();
        // The same reason is passed when a suspension begins and when it ends. With system sleep
        // and sleeping screens overlapping, the end of one is thus reported separately from the
        // end of the other.
        const auto pair = [&](auto begin, auto end, Reason reason) {
            m_connections << connect(&events, begin, this, [output, reason] { output->setSuspended(true, reason); });
            m_connections << connect(&events, end, this, [output, reason] { output->setSuspended(false, reason); });
        };
        pair(&SessionEvents::willSleep, &SessionEvents::didWake, Reason::systemSleep);
        pair(&SessionEvents::screensDidSleep, &SessionEvents::screensDidWake, Reason::screensAsleep);
        pair(&SessionEvents::sessionDidResignActive, &SessionEvents::sessionDidBecomeActive, Reason::sessionInactive);
        NotificationCenter::defaultCenter().addObserver(AppLifecycleNotifier::kWillTerminate, this, [output](const Notification &) {
            // One step of the quit: a sound server that does not answer must not hold it. Held
            // weakly, as the output's own jobs hold it, since the job may end after the wait.
            const auto stop = [weak = std::weak_ptr(output)] {
                if (const auto held = weak.lock())
                    held->terminate();
            };
            // The stop runs on the output's own queue, and the quit waits for it no longer than
            // the step bound. When the bound passes, the quit goes on and a warning is logged.
            if (!output->queue().syncWithin(QuitDeadline::kStepBound, stop))
                qCWarning(lcSession).noquote() << "interaction sounds still stopping at quit";
        });
    }
    const bool on = interactionSoundsOn();
    // The last applied value is remembered because this function runs before every sound;
    // setEnabled() is called only when the setting has really changed.
    if (m_appliedInteractionSounds != on) {
        m_appliedInteractionSounds = on;
        output->setEnabled(on);
    }
}

void VoiceSessionController::playFeedback(InteractionSoundOutput::Kind kind)
{
    // The setting is applied before it is tested, so a sound turned off a moment ago is not played
    // and one turned on finds the output enabled.
    syncInteractionSoundSettings();
    if (!interactionSoundsOn())
        return;
    // Only a start chime gets a number from the muter; 0 marks the other kinds. The empty ticket
    // passed to play() means that setState() has nothing with which to cancel these sounds, so a
    // cancel sound survives the change to idle.
    const int ticket = kind == InteractionSoundOutput::Kind::start ? SystemAudioMuter::issueStartChime() : 0;
    m_services.soundOutput->play(kind, {}, [kind, ticket] {
        // A finishing or cancelling sound asks the muter to restore at once whatever it still
        // holds back, since the recording is over. A start chime is reported by its number
        // instead.
        if (kind != InteractionSoundOutput::Kind::start)
            SystemAudioMuter::restorePendingNow();
        if (ticket > 0)
            SystemAudioMuter::startChimeSounding(ticket);
    });
}

QCoro::Task<> VoiceSessionController::settled()
{
    // Waits for the sound queue alone; processing still under way is not covered.
    return awaitSoundQueue(m_services.soundOutput);
}

// ---- Warm-up and configuration -------------------------------------------------------------------

void VoiceSessionController::prewarm()
{
    m_services.hud->prewarm();
    syncInteractionSoundSettings();
    // The health check is tied to the presence of a configuration client, though it goes through
    // the backend client. It is spawned and not awaited, so warming up does not block the caller.
    if (m_services.configClient)
        Async::spawn(checkHealthOnce(m_services.backend), "voice session health check");
    fetchRemoteConfigIfIdle();
}

void VoiceSessionController::shortcutKeysDown(quint64 sinceNs)
{
    // Focus is held from the press to the release of the shortcut keys, so calls to this and to
    // shortcutKeysUp() have to come in pairs. sinceNs is passed on unchanged.
    m_services.textOutput->holdFocus(sinceNs);
}

void VoiceSessionController::shortcutKeysUp()
{
    m_services.textOutput->releaseFocus();
}

void VoiceSessionController::fetchRemoteConfigIfIdle()
{
    // One fetch at a time: the flag is set before the spawn and cleared when the fetch returns.
    // Launch and activation can both ask within a moment, and the second request is dropped, not
    // queued.
    if (!m_services.configClient || m_remoteConfigFetchInFlight)
        return;
    m_remoteConfigFetchInFlight = true;
    Async::spawn(fetchConfigOnce(QPointer(this), m_services.configClient, [this] { m_remoteConfigFetchInFlight = false; }),
                 "voice session configuration fetch");
}

// ---- Dispatch ------------------------------------------------------------------------------------

void VoiceSessionController::handle(ShortcutAction action)
{
    // Refreshed in the background. The round begun below does not wait for it and uses the
    // configuration that is cached at that time.
    if (m_services.configClient)
        Async::spawn(refreshRemoteConfigIfStale(m_services.configClient), "voice session configuration refresh");
    fnTrace(QStringLiteral("session handle action=") + action.rawValue() + QStringLiteral(" state=") + m_state.description());

    // The voice dialog normally goes to the live dialog before it reaches here; a voice dialog that
    // does arrive runs like a question.
    const auto startRound = [this](ShortcutAction next) {
        // start() reports no result, so the hook runs after a refusal as well; a listener cannot
        // take it as proof that recording began.
        start(next);
        if (onSegmentStarted)
            onSegmentStarted();
    };

    // What a press means depends on the phase. Idle and failed behave alike, so a failure needs no
    // dismissal before the next round.
    switch (m_state.phase) {
    case VoiceSessionState::Phase::idle:
    case VoiceSessionState::Phase::failed:
        startRound(action);
        return;
    case VoiceSessionState::Phase::recording: {
        const ShortcutAction current = *m_state.action;
        // A recording state must carry its action; the dereference relies on it. For example,
        // dictate pressed during dictation finishes it, dictate during a question submits the
        // question, and refine during dictation throws the dictation away and starts a refinement.
        if (action == current) {
            finish(current);
        } else if ((current == ShortcutAction::translate || current == ShortcutAction::ask)
                   && action == ShortcutAction::dictate) {
            finish(current); // the dictate press ends the translation or question
        } else {
            // cancel() leaves the session idle with a fresh round ID, so the new round starts from
            // a clean state and late callbacks of the old one no longer match.
            cancel();
            startRound(action);
        }
        return;
    }
    case VoiceSessionState::Phase::processing:
        handleBusyPress();
        return;
    }
}

void VoiceSessionController::handleBusyPress()
{
    // The first press shows a hint, the second within the window cancels. With presses at 10.0 s
    // and 12.5 s the gap is 2.5 s and processing stops; exactly 3 s still counts. A press at 14 s
    // is a first press again and renews the hint.
    const std::chrono::nanoseconds pressedAt = Clock::shared().uptime();
    if (m_busyPressAt && pressedAt - *m_busyPressAt <= kBusyWindow) {
        qCInfo(lcSession).noquote() << "MAC-BUSY second press within window → cancel processing";
        cancelProcessing();
        return;
    }
    qCInfo(lcSession).noquote() << "MAC-BUSY press while processing → hint";
    const QString hint = L10n::format(kBusyHint);
    // Read before the hint replaces it, so that the same text can be put back when the window
    // closes.
    const std::optional<QString> previous = m_services.hud->hudState().subtitle();
    m_services.hud->updateSubtitle(hint);

    // An older restore timer must go first, or it would end the new window early.
    if (m_busyHintRestore)
        m_busyHintRestore->cancel();
    m_busyPressAt = pressedAt;
    auto restore = std::make_shared<CancelSource>();
    m_busyHintRestore = restore;
    // The lambda captures nothing and takes everything as parameters. A coroutine's parameters are
    // copied into its frame, whereas captures live in the lambda object, which is gone by the time
    // the sleep ends.
    const auto run = [](QPointer<VoiceSessionController> self, CancelToken token, QString hint,
                        std::optional<QString> previous) -> QCoro::Task<> {
        try {
            co_await Async::sleepFor(kBusyWindow, token);
        } catch (const CancelledError &) {
            co_return;
        }
        if (!self || token.isCancelled())
            co_return;
        self->m_busyPressAt.reset();
        // The old subtitle returns only if the round is still processing and the hint is still
        // what is shown. Otherwise something newer has been written and must not be overwritten.
        if (self->m_state.phase == VoiceSessionState::Phase::processing && self->m_services.hud->hudState().subtitle() == hint)
            self->m_services.hud->updateSubtitle(previous);
    };
    Async::spawn(run(QPointer(this), restore->token(), hint, previous), "voice session busy hint");
}

void VoiceSessionController::cancel()
{
    fnTrace(QStringLiteral("session cancel state=") + m_state.description());
    // Changing the ID comes first: callbacks of the cancelled round compare against it, so from
    // here on a late microphone start, caption or button press is ignored.
    m_roundID = QUuid::createUuid();
    // Whatever is being processed stops too: a result that arrives after a cancel is never
    // pasted or stored.
    if (m_processingCancel) {
        m_processingCancel->cancel();
        m_processingCancel.reset();
    }
    // The path must be read before the recorder is cancelled, as the recording and its path go
    // away with that call. History drops its note of the capture so that it does not point to a
    // deleted file.
    if (const std::optional<QString> capture = m_services.recorder->recordingPath())
        m_services.history->forgetCapture(*capture); // the recorder deletes the file
    m_services.recorder->cancel();
    m_recordingTextContext.reset();
    m_opaqueSelectionProbe.reset();
    clearSelectionRound();
    setState(VoiceSessionState::idle());
    // setState() has just told the muter that recording ended. The cancel sound waits behind the
    // muter's pending work so that it is not played while other audio is still being switched
    // back.
    SystemAudioMuter::afterPendingWorkOnMain([self = QPointer(this)] {
        if (self)
            self->playFeedback(InteractionSoundOutput::Kind::cancel);
    });
    m_services.hud->dismiss();
}

void VoiceSessionController::cancelProcessing()
{
    // Outside processing this does nothing, so a late call cannot disturb an idle session or a
    // recording.
    if (m_state.phase != VoiceSessionState::Phase::processing)
        return;
    // Taken before setState(), which replaces the state and its action; the closing status needs
    // the action to pick its mode.
    const ShortcutAction action = *m_state.action;
    if (m_processingCancel) {
        m_processingCancel->cancel();
        m_processingCancel.reset();
    }
    m_services.recorder->cancel();
    m_recordingTextContext.reset();
    m_opaqueSelectionProbe.reset();
    clearSelectionRound();
    setState(VoiceSessionState::idle());
    // Played directly, unlike in cancel(): the muter was told that recording ended when the round
    // went into processing. The capsule then shows a short status instead of being dismissed.
    playFeedback(InteractionSoundOutput::Kind::cancel);
    m_services.hud->showStatus(L10n::format(QStringLiteral("已取消")), modeOf(action));
}

void VoiceSessionController::fail(const QString &message, Mode mode, bool recordingKept)
{
    // The state changes first because setState() clears the live caption and may run a waiting
    // missed card. The failure is shown last and so is what remains on screen. The message must
    // already be localized, while refuse() localizes its text itself.
    setState(VoiceSessionState::failed(message));
    m_services.hud->showFailure(message, mode, recordingKept);
}

void VoiceSessionController::refuse(const QString &text, Mode mode)
{
    // Shows a status and leaves the state alone, so a round that is refused in start() never
    // counts as failed.
    m_services.hud->showStatus(L10n::format(text), mode);
}

void VoiceSessionController::endLearningObservation()
{
    if (m_services.learning)
        m_services.learning->endObservation();
}

// ---- Round start ---------------------------------------------------------------------------------

void VoiceSessionController::start(ShortcutAction action)
{
    // The round is built in stages: checks that may refuse it, then the round's own fields, then
    // an early microphone and chime where possible, then the text snapshot with the exits for
    // translation and refinement, and at last the recording state, the capsule and the wait for
    // the microphone. A return before the recording state is set leaves the phase as it was.
    const Mode mode = modeOf(action);
    Preferences &preferences = *m_services.preferences;
    const std::optional<Entitlements> entitlements = m_services.stats->entitlements();

    // Done before any check, so even a refused press ends the learning observation and gives up
    // the undo of the previous recording.
    endLearningObservation();
    discardCancelledRecording(); // a recording still kept for undo goes
    touchLegacyDefaultsMigration();

    // Compared with true, so consent that was never stored blocks the round just like a stored
    // refusal.
    if (preferences.boolValue(kConsentKey) != true) {
        fnTrace(QStringLiteral("session start action=") + action.rawValue() + QStringLiteral(" blocked=consent"));
        refuse(QStringLiteral("请先在 Velor 完成数据使用同意"), mode);
        return;
    }

    // These three stay empty for every action but dictation. They are collected in locals first
    // and copied to the members once the round is certain to pass the checks.
    std::optional<QString> offlineLocale;
    std::optional<ShortPolicy> shortPolicy;
    std::optional<QString> speakerFocusAccount;
    if (action == ShortcutAction::dictate) {
        offlineLocale = LocalVoice::offlineLocale(preferences);
        // With offline dictation chosen, both the on-device speech for that locale and the
        // account's feature must be available. If either is lacking the round is refused; it does
        // not quietly go online against the setting.
        if (offlineLocale
            && (!m_services.speech->onDeviceSpeechAvailable(*offlineLocale)
                || Entitlements::featureState(ServerFeature::offlineDictation, entitlements) != ServerFeatureState::on)) {
            refuse(QStringLiteral("离线听写暂不可用，可在语音设置中关闭"), Mode::dictate);
            return;
        }
        // A voice profile takes precedence: the short offline policy is asked for only when there
        // is no profile to use.
        speakerFocusAccount = m_services.speech->profileForRecording();
        if (!speakerFocusAccount)
            shortPolicy = m_services.speech->shortOfflineDictation();
    }

    // Lack of a network matters only to a round that needs it. Without a connection, a dictation
    // with an offline locale goes ahead, while a question is refused here, before the microphone
    // is opened.
    if (!offlineLocale && !shortPolicy && networkUnsatisfied()) {
        qCInfo(lcSession).noquote() << QStringLiteral("MAC-NET blocked action=%1 systemOffline=1").arg(action.rawValue());
        fnTrace(QStringLiteral("session start action=") + action.rawValue() + QStringLiteral(" blocked=offline"));
        refuse(QStringLiteral("没有网络，请联网后再试"), mode);
        return;
    }

    // The zero point for all elapsed times logged for this round, and the start time handed to the
    // listen gate and the recorder. The checks above are not part of the measured time.
    const double issuedAt = now();
    syncInteractionSoundSettings();
    const bool soundsOn = interactionSoundsOn();
    if (soundsOn)
        m_services.soundOutput->prewarm();

    m_recordingKnowledgeQuery = false;
    // The local copy goes into the callbacks below. Each of them compares it with m_roundID, which
    // is how a callback from an older round is recognised.
    m_roundID = QUuid::createUuid();
    const QUuid roundID = m_roundID;
    m_offlineLocale = offlineLocale;
    m_shortPolicy = shortPolicy;
    m_speakerFocusAccount = speakerFocusAccount;
    m_streamingFocus.reset();

    // The feed has to exist before startMicrophone() is called, since that passes
    // m_liveCaptionFeed to the recorder. The old feed is dropped even when captions are now off,
    // so it cannot be handed to the new recording.
    m_liveCaptionFeed.reset();
    if (m_services.speech->liveCaptionsEnabled()) {
        m_liveCaptionFeed = m_services.speech->makeCaptionFeed(
            LocalVoice::interfaceSpeechLocale(), [self = QPointer(this), roundID, action](const QString &text) {
                if (self)
                    self->liveCaptionChanged(text, roundID, action);
            });
    }

    SystemAudioMuter::noteRoundStart();
    qCInfo(lcStartup).noquote() << QStringLiteral("MAC-START action=%1 begin").arg(action.rawValue());

    // Without sounds there is no chime to keep out of the recording, so no gate is made; the
    // functions that receive it accept null.
    const std::shared_ptr<ListenGate> gate = soundsOn ? ListenGate::forRoundStartingAt(issuedAt) : nullptr;
    const QString order = preferences.boolValue(kChimeFirstKey) == true ? QStringLiteral("chimeFirst") : QStringLiteral("micFirst");

    std::optional<SharedTask<AudioStartReport>> recordingStart;
    // Translation and refinement may end below without recording anything, so their microphone
    // waits until the selected text has been looked at. Other actions open it now, because the
    // snapshot that follows takes time the user may already be speaking in.
    const bool routed = action == ShortcutAction::translate || action == ShortcutAction::refine;
    if (order == QLatin1String("micFirst") && !routed)
        recordingStart = startMicrophone(action, order, gate, issuedAt);

    const auto ticket = std::make_shared<InteractionSoundOutput::PlaybackTicket>();
    // An authorization that is not yet known counts as usable; only a definite no holds back the
    // chime and the ready sign.
    const bool knownUnauthorized = m_services.recorder->microphoneAuthorized() == false;
    // The early chime requires a microphone start already requested. In the other cases
    // markHUDReady() plays it at the end. Either way the request to the recorder comes before the
    // chime, including in the order named "chimeFirst".
    const bool earlyChime = recordingStart.has_value() && !knownUnauthorized;
    if (earlyChime) {
        playStartChime(ticket, gate, roundID, action, issuedAt);
        qCInfo(lcStartup).noquote()
            << QStringLiteral("MAC-START action=%1 chimeIssued=%2ms early=1").arg(action.rawValue()).arg(msSince(issuedAt));
    }

    discardCachedVariants();
    clearSelectionRound();

    m_lastTriggeredAction = action;
    Q_EMIT lastTriggeredActionChanged();
    // A counter beside the action, so that observers notice the same shortcut pressed twice in a
    // row.
    ++m_triggerTick;
    Q_EMIT triggerTickChanged();

    TextContext context;
    // Dictation takes its context through captureContext(), the other actions through snapshot();
    // the log lines measure the two separately.
    if (action == ShortcutAction::dictate) {
        context = m_services.textOutput->captureContext();
        qCInfo(lcStartup).noquote()
            << QStringLiteral("MAC-START action=%1 insertionSnapshot=%2ms").arg(action.rawValue()).arg(msSince(issuedAt));
    } else {
        context = m_services.textOutput->snapshot();
        qCInfo(lcStartup).noquote()
            << QStringLiteral("MAC-START action=%1 fullSnapshot=%2ms").arg(action.rawValue()).arg(msSince(issuedAt));
    }

    if (action == ShortcutAction::translate) {
        // A selected text (or one copied moments ago) is translated without recording.
        qint64 selectionLimit = 1000;
        qint64 replaceLimit = 3000;
        // Configured limits are forced into fixed ranges before use, and the smaller one applies.
        // Values of 5000 and 400 become 3000 and 500, so the limit is 500. With no configuration
        // it is the smaller of 1000 and 3000, that is 1000.
        if (const auto config = RemoteConfig::cached(); config && config->cursorContext) {
            if (config->cursorContext->selectionTranslateMaxChars)
                selectionLimit = std::clamp<qint64>(*config->cursorContext->selectionTranslateMaxChars, 200, 3000);
            if (config->cursorContext->replaceMaxChars)
                replaceLimit = std::clamp<qint64>(*config->cursorContext->replaceMaxChars, 500, 3000);
        }
        const TranslationSource source =
            translationSourceText(context.selectedText, context.selectionEvidence, std::min(selectionLimit, replaceLimit));
        // The returns in this block come before any microphone was requested, since translation
        // counts as routed above. A selection backed by a real range may be replaced by the
        // result; any other is treated as read-only.
        if (source.kind == TranslationSource::Kind::text) {
            startSelectionTranslation(source.text, context,
                                      context.selectionEvidence == SelectionEvidence::rangeBacked
                                          ? ResultDestinations::Selection::writable
                                          : ResultDestinations::Selection::readonly);
            return;
        }
        if (source.kind == TranslationSource::Kind::tooLong) {
            refuse(QStringLiteral("选中的内容较长，请分段处理"), Mode::translate);
            return;
        }
        // Asked only when the selection gave neither usable text nor one that is too long, so a
        // visible selection wins over the clipboard. With no recent copy either, the round goes on
        // to record speech.
        if (m_services.recentCopyText) {
            if (const std::optional<QString> copied = m_services.recentCopyText(context.caret, context.processIdentifier)) {
                startSelectionTranslation(*copied, context, ResultDestinations::Selection::copied);
                return;
            }
        }
    }

    if (action == ShortcutAction::refine) {
        // A refinement needs something to work on: a selection of nothing but white space is
        // refused like an empty one.
        if (context.selectedText.trimmed().isEmpty()) {
            refuse(QStringLiteral("请先选中要修改的文本"), Mode::refine);
            return;
        }
        qint64 limit = 3000;
        if (const auto config = RemoteConfig::cached(); config && config->cursorContext && config->cursorContext->replaceMaxChars)
            limit = std::clamp<qint64>(*config->cursorContext->replaceMaxChars, 500, 3000);
        // QString::size() counts UTF-16 units, so a character outside the basic plane, such as
        // most emoji, counts as two. A selection exactly at the limit passes; 3001 units against
        // 3000 are refused.
        if (context.selectedText.size() > limit) {
            refuse(QStringLiteral("选中的内容较长，请分段处理"), Mode::refine);
            return;
        }
    }

    // Translation and refinement that have come this far do need speech, so in the "micFirst"
    // order their microphone opens now, still ahead of the capsule.
    if (order == QLatin1String("micFirst") && !recordingStart)
        recordingStart = startMicrophone(action, order, gate, issuedAt);

    m_recordingTextContext = context;
    // A host that hides its focused field: its selection is copied while the user speaks. A
    // previous probe is let go, not cancelled.
    m_opaqueSelectionProbe.reset();
    if (action == ShortcutAction::ask) {
        if (std::optional<QCoro::Task<std::optional<QString>>> probe = m_services.textOutput->followUpHostFocus(context))
            m_opaqueSelectionProbe = SharedTask<std::optional<QString>>::launch(std::move(*probe));
    }

    // The state must be recording before the capsule appears and before the microphone's result is
    // handled: the callbacks and markHUDReady() all go through isCurrentRecording(), which would
    // turn them away.
    setState(VoiceSessionState::recording(action));
    // Stored after setState(), which cancels and clears whatever ticket it finds; set earlier,
    // this round's own chime would be cancelled.
    m_startFeedbackTicket = ticket;
    armRecordingLimit(action);

    HUDControlling::Listening listening;
    listening.mode = mode;
    listening.subtitle = recordingSubtitle(action);
    listening.showsWaveform = true;
    listening.openGrowSeconds = 0;
    listening.progressTiming = ThinkingProgressTiming(taskKindOf(action));
    // The buttons check the round and the action when pressed. A press that arrives after the
    // round has moved on, or after another of the same kind has begun, has no effect.
    listening.onCancel = [self = QPointer(this), roundID, action] {
        if (self && self->isCurrentRecording(roundID, action))
            self->cancelByUser();
    };
    listening.onConfirm = [self = QPointer(this), roundID, action] {
        if (self && self->isCurrentRecording(roundID, action))
            self->finish(action);
    };
    // False only when access is known to be denied, in which case markHUDReady() also leaves the
    // capsule in that condition.
    listening.micReady = !knownUnauthorized;
    if (action == ShortcutAction::ask) {
        listening.knowledgeToggle = [self = QPointer(this), roundID](bool enabled) {
            if (self)
                self->knowledgeToggleChanged(enabled, roundID);
        };
    }
    if (action == ShortcutAction::translate) {
        HUDLanguageEntry entry;
        entry.selected = SettingsKeys::translationTargetLanguage(preferences);
        entry.onOpen = [] {};
        entry.onCloseWithoutPick = [] {};
        // The pick is not tied to the round: it is a lasting preference, so it is saved even if
        // recording has ended by then. Opening the list and closing it without a pick need no
        // action.
        entry.onPick = [self = QPointer(this)](TranslationTargetLanguage language) {
            if (self)
                self->saveTranslationTargetLanguage(language);
        };
        listening.languageEntry = entry;
    }
    m_services.hud->showListening(listening);

    const qint64 shown = msSince(issuedAt);
    qCInfo(lcStartup).noquote() << QStringLiteral("MAC-START action=%1 hudShown=%2ms reveal=0ms").arg(action.rawValue()).arg(shown);
    fnTrace(QStringLiteral("session start action=") + action.rawValue() + QStringLiteral(" recording hudShownMs=")
            + QString::number(shown));

    // The last place to request the microphone, reached in the "chimeFirst" order. After it the
    // optional is always filled, which the dereference below depends on.
    if (!recordingStart)
        recordingStart = startMicrophone(action, order, gate, issuedAt);

    // The last argument marks rounds that can do without a network; for those no network watch is
    // started once the microphone runs.
    Async::spawn(awaitMicrophoneStart(QPointer(this), *recordingStart, roundID, action, issuedAt,
                                      offlineLocale.has_value() || shortPolicy.has_value()),
                 "voice session microphone start");

    markHUDReady(roundID, action, ticket, !knownUnauthorized, earlyChime, issuedAt,
                 [self = QPointer(this), ticket, gate, roundID, action, issuedAt] {
                     if (self)
                         self->playStartChime(ticket, gate, roundID, action, issuedAt);
                 });
}

// ---- Recording limit ------------------------------------------------------------------------------

void VoiceSessionController::armRecordingLimit(ShortcutAction action)
{
    // A timer left from an earlier recording is cancelled before the new one is stored, so that
    // the member always refers to the current round. Time is counted from this call, not from the
    // moment the microphone delivers sound.
    if (m_recordingLimitTask)
        m_recordingLimitTask->cancel();
    auto task = std::make_shared<CancelSource>();
    m_recordingLimitTask = task;
    // The ticks read the limit from memory; the account it belongs to is read once per round.
    Async::spawn(runRecordingLimit(QPointer(this), now(), action, StatsStoring::signedInAccountKey(), task->token()),
                 "voice session recording limit");
}

QCoro::Task<> VoiceSessionController::runRecordingLimit(QPointer<VoiceSessionController> self, double startedAt,
                                                           ShortcutAction action, std::optional<QString> accountKey,
                                                           CancelToken cancel)
{
    if (cancel.isCancelled())
        co_return;
    // The flags live in the coroutine frame, so each round begins with no warning and no countdown
    // shown.
    RecordingLimitFlags flags;
    for (;;) {
        try {
            co_await Async::sleepFor(250ms, cancel);
        } catch (const CancelledError &) {
            // The tick below finds the round over.
        }
        // The order of the tests matters: the controller must exist before its tick is called. A
        // tick returning false means the recording is over or has just been submitted.
        if (!self || !self->recordingLimitTick(action, startedAt, accountKey, flags) || cancel.isCancelled())
            co_return;
    }
}

bool VoiceSessionController::recordingLimitTick(ShortcutAction action, double startedAt,
                                                   const std::optional<QString> &accountKey, RecordingLimitFlags &flags)
{
    if (!m_state.isRecording(action))
        return false;
    // Questions and refinements ask for their limit with the flag set, dictation and translation
    // without it. It is asked again at every tick, so a changed limit applies during the
    // recording.
    const RecordingLimit limit =
        m_services.stats->recordingLimit(action == ShortcutAction::ask || action == ShortcutAction::refine, accountKey);
    const double elapsed = now() - startedAt;

    // Five seconds without any signal bring up the warning; the first sound heard makes it no
    // longer due, and the normal subtitle returns at the next tick. The flag keeps the text from
    // being written four times a second.
    const bool warningDue = elapsed >= 5.0 && !m_services.recorder->hasHeardSignal();
    if (warningDue && !flags.warning) {
        updateRecordingSubtitle(L10n::format(QStringLiteral("麦克风没有声音，请检查输入设备")));
        flags.warning = true;
    } else if (flags.warning && !warningDue) {
        updateRecordingSubtitle(recordingSubtitle(action));
        flags.warning = false;
    }

    bool countdownShown = false;
    if (limit.seconds > 0) {
        // Reaching the limit submits the recording instead of discarding it. A limit of zero or
        // less skips this block, meaning there is none.
        if (elapsed >= double(limit.seconds)) {
            qCInfo(lcSession).noquote() << QStringLiteral("MAC-REC-LIMIT action=%1 max=%2s source=%3 → 自动提交") // l10n-ignore: a log line
                                               .arg(action.rawValue())
                                               .arg(limit.seconds)
                                               .arg(RecordingLimit::name(limit.source));
            finish(action);
            return false;
        }
        // Rounded up so that the display never reads 0 while time is left. With a limit of 120 s
        // the window is 10 s: at 109.5 s elapsed the remainder is 11 and nothing shows, at 110.2 s
        // it is 10 and the countdown begins. A limit of 300 s counts down from 60.
        const auto remaining = qint64(std::ceil(double(limit.seconds) - elapsed));
        const qint64 window = limit.seconds < 180 ? 10 : 60;
        if (remaining > 0 && remaining <= window) {
            updateRecordingSubtitle(L10n::format(QStringLiteral("还剩 {0} 秒"), {remaining}));
            flags.countdown = true;
            countdownShown = true;
        }
    }
    // Reached when a countdown was on screen but is no longer due, as when the limit was raised or
    // lifted during the recording.
    if (!countdownShown && flags.countdown) {
        updateRecordingSubtitle(recordingSubtitle(action));
        flags.countdown = false;
    }
    return true;
}

void VoiceSessionController::updateRecordingSubtitle(const std::optional<QString> &subtitle)
{
    // An unchanged subtitle is not written again, which spares the capsule a redraw at each tick.
    // After a change the caption panel is placed anew, since the capsule beside it may have
    // another size.
    if (m_services.hud->hudState().subtitle() == subtitle)
        return;
    m_services.hud->updateSubtitle(subtitle);
    m_services.hud->positionLiveCaptionPanel();
}

bool VoiceSessionController::isCurrentRecording(const QUuid &roundID, ShortcutAction action) const
{
    // Both parts are needed: the ID tells two rounds of the same action apart, and the state check
    // turns away callbacks that come after recording has stopped.
    return m_roundID == roundID && m_state.isRecording(action);
}

// ---- Chime, listen gate, microphone --------------------------------------------------------------

SharedTask<AudioStartReport> VoiceSessionController::startMicrophone(ShortcutAction action, const QString &order,
                                                                           std::shared_ptr<ListenGate> gate, double issuedAt)
{
    qCInfo(lcStartup).noquote() << QStringLiteral("MAC-START action=%1 audioStartBegin=%2ms order=%3")
                                       .arg(action.rawValue())
                                       .arg(msSince(issuedAt))
                                       .arg(order);
    // The order is used here for the log alone; the caller has already acted on it. The recorder
    // also receives a hook with which it can wait for the sound queue, and that hook owns a
    // reference to the output.
    const QString microphone = m_services.preferences->stringValue(kPreferredMicrophoneKey).value_or(QStringLiteral("automatic"));
    return m_services.recorder->start(microphone, std::move(gate), m_liveCaptionFeed,
                                      [output = m_services.soundOutput] { return awaitSoundQueue(output); }, issuedAt);
}

void VoiceSessionController::playStartChime(std::shared_ptr<InteractionSoundOutput::PlaybackTicket> ticket,
                                               std::shared_ptr<ListenGate> gate, QUuid roundID, ShortcutAction action,
                                               double issuedAt)
{
    // Checked afresh, since this may run later than the check in start(). With sounds off, the
    // attempt is reported at once and the gate keeps the time it was created with.
    syncInteractionSoundSettings();
    if (!interactionSoundsOn()) {
        startChimeAttempted(ticket, roundID, action, issuedAt);
        return;
    }
    const int number = SystemAudioMuter::issueStartChime();
    m_services.soundOutput->play(
        InteractionSoundOutput::Kind::start, ticket,
        [self = QPointer(this), ticket, roundID, action, issuedAt] {
            // Posted to the GUI thread because startChimeAttempted() touches the controller's
            // members; self is tested there, not where the callback was called.
            Async::postToGuiThread([self, ticket, roundID, action, issuedAt] {
                if (self)
                    self->startChimeAttempted(ticket, roundID, action, issuedAt);
            });
        },
        [number, gate] {
            // Works without the controller, using only the muter's number and the gate, which has
            // its own lock. The output latency is added because the chime is heard later than it
            // is handed over: with 0.05 s latency and the 0.23 s lead, the gate is set 0.28 s
            // ahead.
            SystemAudioMuter::startChimeSounding(number);
            moveListenGate(gate, now() + SystemAudioMuter::outputLatencySeconds(), kChimeLead);
        });
}

void VoiceSessionController::moveListenGate(const std::shared_ptr<ListenGate> &gate, double soundingAt, double lead)
{
    if (!gate)
        return;
    // soundingAt is taken as seconds on the uptime clock and turned into nanoseconds from now. At
    // uptime 100.00 s with soundingAt 100.05 and lead 0.23, the gate gets 100.28 s. A moment
    // already past gives no extra time, so the gate gets the present instead of an earlier time.
    const std::chrono::nanoseconds current = Clock::shared().uptime();
    const double delay = soundingAt + lead - std::chrono::duration<double>(current).count();
    const auto extra = std::chrono::nanoseconds(delay > 0 ? std::int64_t(delay * 1e9) : 0);
    std::lock_guard locker(gate->lock);
    // Once the gate is settled its time has been used and is left alone. Test and write are done
    // under one lock, because the recorder holds the same gate.
    if (!gate->settled)
        gate->hostTime = std::uint64_t((current + extra).count());
}

void VoiceSessionController::startChimeAttempted(const std::shared_ptr<InteractionSoundOutput::PlaybackTicket> &ticket,
                                                    QUuid roundID, ShortcutAction action, double issuedAt)
{
    // Ignores a report from an older round and one whose ticket setState() has already cleared.
    // After a match the ticket is dropped, since there is nothing left to cancel.
    if (m_roundID != roundID || m_startFeedbackTicket != ticket)
        return;
    m_startFeedbackTicket.reset();
    qCInfo(lcStartup).noquote() << QStringLiteral("MAC-START action=%1 chimeAttempted=%2ms").arg(action.rawValue()).arg(msSince(issuedAt));
}

QCoro::Task<> VoiceSessionController::awaitMicrophoneStart(QPointer<VoiceSessionController> self,
                                                              SharedTask<AudioStartReport> start, QUuid roundID,
                                                              ShortcutAction action, double issuedAt, bool offlineRound)
{
    // Success and failure are both stored and handled after the try block, so a single check on
    // self after the wait covers the two paths.
    std::optional<AudioStartReport> report;
    std::exception_ptr error;
    try {
        report = co_await start.value();
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    if (report)
        self->microphoneStarted(*report, roundID, action, issuedAt, offlineRound);
    else
        self->microphoneStartFailed(error, roundID, action);
}

void VoiceSessionController::microphoneStarted(const AudioStartReport &report, QUuid roundID, ShortcutAction action,
                                                  double issuedAt, bool offlineRound)
{
    // For another round the recorder must not be touched: it may already be recording that round.
    // Only a start that belongs to this round but came too late is cancelled below.
    if (m_roundID != roundID)
        return;
    const bool stillRecording = m_state.isRecording(action);
    const qint64 elapsed = msSince(issuedAt);
    qCInfo(lcStartup).noquote() << QStringLiteral("MAC-START action=%1 audioStarted=%2ms %3")
                                       .arg(action.rawValue())
                                       .arg(elapsed)
                                       .arg(report.logSummary());
    fnTrace(QStringLiteral("session mic started action=%1 ms=%2 stillRecording=%3")
                .arg(action.rawValue())
                .arg(elapsed)
                .arg(stillRecording ? 1 : 0));
    if (!stillRecording) {
        m_services.recorder->cancel(); // the round was finished or cancelled meanwhile
        return;
    }
    // What the round is, for the next start should this run end while it records.
    if (const std::optional<QString> capture = m_services.recorder->recordingPath())
        m_services.history->noteCaptureKind(*capture, historyRoundKindOf(action));
    // The notice replaces the subtitle at once, and a separate task puts the normal one back after
    // four seconds.
    if (report.fellBackToBuiltIn) {
        m_services.hud->updateSubtitle(L10n::format(QStringLiteral("蓝牙耳机没接通，已改用电脑麦克风")));
        Async::spawn(fallbackNoticeTask(QPointer(this), roundID, action), "voice session fallback notice");
    }
    // Run after a fallback too, with the last argument false: the hint is then not shown over the
    // fallback notice, but the remembered device is still compared.
    if (report.microphoneUID)
        Async::spawn(micHintTask(QPointer(this), roundID, action, *report.microphoneUID, report.microphoneName,
                                 !report.fellBackToBuiltIn),
                     "voice session microphone hint");
    // The container path is read here on the GUI thread and passed by value, as the check itself
    // works on another thread.
    if (action == ShortcutAction::ask
        && Entitlements::featureState(ServerFeature::knowledgeBase, m_services.stats->entitlements()) == ServerFeatureState::on)
        Async::spawn(knowledgeCheck(QPointer(this), roundID, m_services.contextData->localContainerPath()),
                     "voice session knowledge check");
    qCInfo(lcStartup).noquote()
        << QStringLiteral("MAC-START action=%1 micReady=%2ms reveal=0ms").arg(action.rawValue()).arg(msSince(issuedAt));
    // The filter reads from the recording's file, so it cannot be made before the recorder has a
    // path. The account is set for dictation alone, so other rounds skip this.
    if (m_speakerFocusAccount) {
        if (const std::optional<QString> path = m_services.recorder->recordingPath())
            m_streamingFocus = m_services.speech->makeStreamingFilter(*path, *m_speakerFocusAccount);
    }
    if (!offlineRound)
        startNetworkWatch(action, roundID);
}

void VoiceSessionController::microphoneStartFailed(std::exception_ptr error, QUuid roundID, ShortcutAction action)
{
    QString errorText;
    bool cancelled = false;
    bool denied = false;
    QString message;
    // The stored exception is thrown again so that its type can be sorted by the handlers, which
    // are tried from the most specific down. Each supplies a name for the trace and a message for
    // the user.
    try {
        std::rethrow_exception(error);
    } catch (const AudioRecorderError &recorderError) {
        errorText = QStringLiteral("recorder.") + recorderCaseName(recorderError.code());
        cancelled = recorderError.code() == AudioRecorderError::Code::startCancelled;
        denied = recorderError.code() == AudioRecorderError::Code::microphoneDenied;
        message = recorderError.message();
    } catch (const VelorError &other) {
        errorText = QString::fromLatin1(typeid(other).name());
        message = other.message();
    } catch (const std::exception &other) {
        errorText = QString::fromLatin1(typeid(other).name());
        message = QString::fromUtf8(other.what());
    } catch (...) {
        errorText = QStringLiteral("unknown");
        message = L10n::format(QStringLiteral("这次没有成功，请再试一次"));
    }
    const bool sameRound = m_roundID == roundID;
    fnTrace(QStringLiteral("session mic start failed action=%1 error=%2 sameRound=%3")
                .arg(action.rawValue(), errorText)
                .arg(sameRound ? 1 : 0));
    // Traced in any case, but shown only if it concerns the present round. A cancelled start is
    // the result of a cancel and not a failure, so the session is left as it is.
    if (!sameRound || cancelled)
        return;
    // A refused permission goes to the hook first, so the application can ask for access; the
    // capsule then shows a message of its own in place of the recorder's.
    if (denied) {
        if (onMicrophonePermissionRequired)
            onMicrophonePermissionRequired();
        message = L10n::format(QStringLiteral("需要麦克风权限"));
    }
    fail(message, modeOf(action));
}

void VoiceSessionController::markHUDReady(QUuid roundID, ShortcutAction action,
                                             const std::shared_ptr<InteractionSoundOutput::PlaybackTicket> &ticket,
                                             bool microphoneAuthorized, bool startRequested, double issuedAt,
                                             const std::function<void()> &startChime)
{
    // The ticket is cancelled by any later state change, so it catches a round that ended between
    // showing the capsule and this call.
    if (!isCurrentRecording(roundID, action) || ticket->isCancelled())
        return;
    if (!microphoneAuthorized) {
        qCInfo(lcStartup).noquote() << QStringLiteral("MAC-START action=%1 reveal skipped: microphone not authorized").arg(action.rawValue());
        return;
    }
    // The capsule is marked ready without waiting for the recorder's report. A start that fails
    // afterwards is handled by microphoneStartFailed(), which replaces the capsule with the
    // failure.
    m_services.hud->microphoneDidStart();
    qCInfo(lcStartup).noquote() << QStringLiteral("MAC-START action=%1 hudReady=%2ms").arg(action.rawValue()).arg(msSince(issuedAt));
    // Skipped when the early chime has already been requested; otherwise it would sound twice.
    if (!startRequested)
        startChime();
}

void VoiceSessionController::liveCaptionChanged(const QString &text, QUuid roundID, ShortcutAction action)
{
    // Recognition can deliver text after recording has stopped. setState() has cleared the caption
    // by then, and this check keeps it from coming back.
    if (isCurrentRecording(roundID, action))
        m_services.hud->showLiveCaption(text);
}

QCoro::Task<> VoiceSessionController::fallbackNoticeTask(QPointer<VoiceSessionController> self, QUuid roundID,
                                                            ShortcutAction action)
{
    // The sleep has no cancel token; the check afterwards does that work, and the task simply ends
    // if the round is over.
    co_await Async::sleepFor(4000ms);
    if (self && self->isCurrentRecording(roundID, action))
        self->m_services.hud->updateSubtitle(recordingSubtitle(action));
}

QCoro::Task<> VoiceSessionController::micHintTask(QPointer<VoiceSessionController> self, QUuid roundID,
                                                     ShortcutAction action, QString uid, std::optional<QString> name,
                                                     bool noFallback)
{
    if (!self)
        co_return;
    // The device list is read off the GUI thread; the two remembered keys are then compared and
    // written here, so the preferences stay on one thread.
    const QStringList inputs
        = co_await Background::run([recorder = self->m_services.recorder] { return recorder->localInputDeviceUIDs(); }).value();
    if (!self)
        co_return;
    // Evaluated before the other conditions on purpose: the call also updates the remembered keys,
    // which has to happen even when no hint is shown. As the first operand of a longer condition
    // it could be skipped by a later reordering.
    const bool needed = micHintNeeded(uid, inputs, *self->m_services.preferences);
    if (!needed || !noFallback || !name || !self->isCurrentRecording(roundID, action))
        co_return;
    qCInfo(lcSession).noquote() << "MAC-MIC hint shown";
    self->m_services.hud->updateSubtitle(L10n::format(QStringLiteral("正在使用「{0}」"), {*name}));
    co_await Async::sleepFor(3000ms);
    if (self && self->isCurrentRecording(roundID, action))
        self->m_services.hud->updateSubtitle(recordingSubtitle(action));
}

QCoro::Task<> VoiceSessionController::knowledgeCheck(QPointer<VoiceSessionController> self, QUuid roundID,
                                                        std::optional<QString> containerPath)
{
    if (!self)
        co_return;
    // kb.json is read off the GUI thread; the capsule shows the round meanwhile.
    const bool available = co_await Background::run([data = self->m_services.contextData, containerPath] {
                               return data->hasEnabledKnowledge(containerPath);
                           }).value();
    // The round may have ended, or the capsule been replaced by one without the switch, while the
    // file was read; its state must not be changed then.
    if (!self || !self->isCurrentRecording(roundID, ShortcutAction::ask) || !self->m_services.hud->hasKnowledgeToggle())
        co_return;
    HUDState &state = self->m_services.hud->hudState();
    state.setKnowledgeAvailable(available);
    self->m_services.hud->positionLiveCaptionPanel();
    // A switch the user turned on before the answer arrived is turned off again when there is no
    // enabled knowledge to search.
    if (!available)
        state.setKnowledgeEnabled(false);
}

void VoiceSessionController::knowledgeToggleChanged(bool enabled, QUuid roundID)
{
    if (!isCurrentRecording(roundID, ShortcutAction::ask))
        return;
    // The switch alone is not enough: the feature must be on for the account at the moment of the
    // press. Otherwise the log reads on=1 retrieval=0 and the question runs without retrieval.
    // start() resets the value for each new round.
    m_recordingKnowledgeQuery =
        enabled
        && Entitlements::featureState(ServerFeature::knowledgeBase, m_services.stats->entitlements()) == ServerFeatureState::on;
    qCInfo(lcSession).noquote() << QStringLiteral("MAC-ASK knowledge switch on=%1 retrieval=%2")
                                       .arg(enabled ? 1 : 0)
                                       .arg(m_recordingKnowledgeQuery ? 1 : 0);
}

void VoiceSessionController::saveTranslationTargetLanguage(TranslationTargetLanguage language)
{
    SettingsKeys::setTranslationTargetLanguage(language, *m_services.preferences);
}
