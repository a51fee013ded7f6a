// The voice session controller from the end of a recording to the settled round: finish and the
// recorder's stop, the processing road, the dictate request, the delivery and its history, the
// on-device road, missed insertions, the result cards and the edit-first apply.

#include "session/VoiceSessionController.h"

#include "app/L10n.h"
#include "backend/BackendClient.h"
#include "backend/BackendError.h"
#include "backend/DictateRequest.h"
#include "context/SessionContextData.h"
#include "core/Async.h"
#include "core/Background.h"
#include "core/Log.h"
#include "core/VelorError.h"
#include "delivery/DeliverableText.h"
#include "delivery/DictateObservationTarget.h"
#include "delivery/DictationLearning.h"
#include "delivery/TextOutputControlling.h"
#include "hud/HUDControlling.h"
#include "session/SessionRecording.h"
#include "session/VoiceSessionSupport.h"
#include "session/SessionLog.h"
#include "shortcuts/GlobalShortcutManager.h"
#include "shortcuts/SystemAudioMuter.h"
#include "speech/SessionSpeech.h"
#include "speech/SpeakerFocusFailure.h"
#include "window/StatsStoring.h"

#include "platform/notifications/NotificationCenter.h"
#include "platform/preferences/Preferences.h"
#include "platform/time/Clock.h"

#include <QFile>
#include <QFileInfo>

#include <typeinfo>

using namespace std::chrono_literals;
using namespace VoiceSessionSupport;

namespace {

// Posted on the default notification centre right after a successful round has been appended to
// history, by historyAndUsageTail and by storeEditFirstRound, so a listener that reads the history
// then finds the new entry handed over.
const QString &kUsageDidChange = kVelorMacUsageDidChange;

// The failure of a request that never reached the service; none for any other error.
std::optional<NetworkRetryPolicy::Failure> connectivityFailure(const std::exception_ptr &error)
{
    try {
        // An exception_ptr does not show its type, so the error is thrown again here and sorted by
        // the handlers. The pointer must not be null, because rethrowing a null one is undefined;
        // the callers ask only about an error they have caught.
        std::rethrow_exception(error);
    } catch (const BackendError &backendError) {
        // A backend error of another kind means the request failed for a different reason. It
        // falls through to the empty result, which keeps it off the on-device fallback and away
        // from the network banner.
        if (backendError.kind() == BackendError::Kind::connectivity)
            return backendError.failure();
    } catch (...) {
    }
    return std::nullopt;
}

// Tells apart the one focus failure that ends the round with a "voice not recognised" message. Any
// other error gives false, and processRecording then goes on with the unfiltered audio unless the
// round was cancelled or the account changed.
bool isNoSpeech(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SpeakerFocusFailure &failure) {
        return failure.kind() == SpeakerFocusFailure::Kind::noSpeech;
    } catch (...) {
        return false;
    }
}

// An error as the diagnostics name it: its description, its type and its case number.
struct ErrorDetail {
    QString description;
    QString domain;
    // Filled only for a speaker focus failure, from its kind; the other errors keep 0.
    qint64 code = 0;
};

// Handlers are tried from top to bottom, so the types that carry a source text stand before the
// general std::exception. The name from typeid depends on the compiler, which is good enough for
// the log line this feeds but not for comparing or storing.
ErrorDetail detailOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SpeakerFocusFailure &failure) {
        return {failure.sourceText(), QStringLiteral("MacSpeakerFocusFailure"), qint64(failure.kind())};
    } catch (const VelorError &velorError) {
        return {velorError.sourceText(), QString::fromLatin1(typeid(velorError).name()), 0};
    } catch (const std::exception &other) {
        return {QString::fromUtf8(other.what()), QString::fromLatin1(typeid(other).name()), 0};
    } catch (...) {
    }
    return {QStringLiteral("unknown"), QStringLiteral("unknown"), 0};
}

} // namespace

// ---- Finish --------------------------------------------------------------------------------------

void VoiceSessionController::finish(ShortcutAction action)
{
    // The round's settings are copied into locals before anything asynchronous starts. The rest of
    // the work runs in finishTask, and by then a newer round may have written its own values into
    // these members. The copied round id is what later steps compare with m_roundID to notice
    // that.
    const QUuid roundID = m_roundID;
    // Taken and cleared in one step, so the flag applies to this round and cannot leak into the
    // next finish.
    const bool knowledgeQuery = std::exchange(m_recordingKnowledgeQuery, false);
    const std::optional<QString> offlineLocale = m_offlineLocale;
    const std::optional<ShortPolicy> shortPolicy = m_shortPolicy;
    const std::optional<QString> speakerFocusAccount = m_speakerFocusAccount;
    // Moved out of the member, so this run holds the streaming filter from here and a following
    // round starts with none left over.
    std::shared_ptr<StreamingSpeakerFocus> streamingFocus = std::exchange(m_streamingFocus, nullptr);

    const double finishStart = now();
    qCInfo(lcStartup).noquote() << QStringLiteral("MAC-FINISH action=%1 begin").arg(action.rawValue());
    // Read before stop is called, as is the recording path below. An empty value means the
    // recorder has no length to report: the stop chime is skipped and the trace line shows -1.
    const std::optional<qint64> recorded = m_services.recorder->recordedMilliseconds();
    // Until history has the round's line, a quit keeps the recording itself.
    if (const std::optional<QString> capture = m_services.recorder->recordingPath())
        m_stoppedRecording = StoppedRecording{roundID, action, *capture};
    fnTrace(QStringLiteral("session finish action=%1 recordedMs=%2").arg(action.rawValue()).arg(recorded ? *recorded : -1));

    // The stop is started here but not awaited, so the state and the HUD change at once. The task
    // is shared because finishTask either awaits it for the recording or passes it on for
    // disposal.
    const SharedTask<AudioRecording> stopTask = m_services.recorder->stop();
    // Must come before requestStopChime: this state change queues the end-of-recording work on the
    // muter, and the chime is queued to run behind it.
    setState(VoiceSessionState::processing(action));

    if (recorded) {
        syncInteractionSoundSettings();
        if (interactionSoundsOn())
            requestStopChime();
        qCInfo(lcStartup).noquote()
            << QStringLiteral("MAC-FINISH action=%1 stopSoundQueued=%2ms").arg(action.rawValue()).arg(msSince(finishStart));
    }

    // A first estimate from the length the recorder reported before stopping. finishTask replaces
    // it with the duration of the finished recording, using the progress token to address this
    // same display.
    const ThinkingProgressTiming timing(taskKindOf(action), clampedMs(recorded));
    const QUuid progressToken = m_services.hud->showProcessing(modeOf(action), L10n::format(QStringLiteral("思考中")), timing,
                                                               [self = QPointer(this)] {
                                                                   if (self)
                                                                       self->cancelProcessing();
                                                               });
    qCInfo(lcStartup).noquote() << QStringLiteral("MAC-FINISH action=%1 hudShown=%2ms").arg(action.rawValue()).arg(msSince(finishStart));

    auto cancel = std::make_shared<CancelSource>();
    // The member is what keeps the cancel source alive after this method returns, as the run
    // reaches it through a handle it has to lock. settleProcessing compares the two to see whether
    // the stored source still belongs to its run.
    m_processingCancel = cancel;
    const ProcessingRun run{roundID, action, progressToken, cancel->token(), cancel, finishStart};
    // The arguments travel by value because the coroutine outlives this call. The controller goes
    // in as a QPointer, so the task can notice that it has been destroyed while the recorder was
    // stopping.
    Async::spawn(finishTask(QPointer(this), stopTask, run, knowledgeQuery, offlineLocale, shortPolicy, speakerFocusAccount,
                            std::move(streamingFocus)),
                 "voice session finish");
}

void VoiceSessionController::requestStopChime()
{
    // Behind the end-of-recording work the state change queued on the muter, so the restore of
    // the output is underway when the chime plays; a restore still pending runs as it sounds.
    SystemAudioMuter::afterPendingWork([output = m_services.soundOutput] {
        // The lambda captures the sound output and not the controller, so the queued chime does
        // not depend on the controller still existing when the muter gets to it.
        output->play(InteractionSoundOutput::Kind::stop, {}, {}, [] { SystemAudioMuter::restorePendingNow(); });
    });
}

// Waits for the recorder, decides whether the round is still wanted, then opens its history line
// and hands the audio to processRecording. It works through self and not through this, and tests
// self after each wait before touching a member, since the controller may be gone by then.
QCoro::Task<> VoiceSessionController::finishTask(QPointer<VoiceSessionController> self,
                                                    SharedTask<AudioRecording> stopTask, ProcessingRun run,
                                                    bool knowledgeQuery, std::optional<QString> offlineLocale,
                                                    std::optional<ShortPolicy> shortPolicy,
                                                    std::optional<QString> speakerFocusAccount,
                                                    std::shared_ptr<StreamingSpeakerFocus> streamingFocus)
{
    try {
        // A cancel during this short wait ends it early with CancelledError. The exception is
        // swallowed because the check just below reads the token anyway and takes the discard
        // path.
        co_await Async::sleepFor(30ms, run.cancel);
    } catch (const CancelledError &) {
    }
    if (!self || run.cancel.isCancelled()) {
        // The recorder may still be writing at this point, so the stop task is handed over and no
        // file is removed here. The coroutine itself can then end without waiting.
        Async::spawn(deleteWhenStopped(stopTask), "voice session discarded recording");
        co_return;
    }

    std::optional<AudioRecording> recording;
    std::exception_ptr error;
    try {
        recording = co_await stopTask.value();
    } catch (...) {
        error = std::current_exception();
    }
    // The self test has to come first, as the later ones read members. Round id and state are both
    // compared: the id catches a newer round, and the state catches this round having left
    // processing under the same id.
    const bool current = self && !run.cancel.isCancelled() && self->m_roundID == run.roundID
                         && self->m_state.isProcessing(run.action);
    // A failed stop leaves no recording to process or to clean up. The message is shown only while
    // the round still has the capsule; for an abandoned round the failure passes silently.
    if (!recording) {
        if (current)
            self->fail(textsOf(error).message, modeOf(run.action));
        co_return;
    }
    if (!current) {
        // The round was given up while the recorder was stopping. Its history line has not been
        // begun yet, so nothing refers to the file and it is deleted straight away.
        removeFile(localPath(recording->url));
        co_return;
    }
    // Has to run before processRecording, which receives the run by value: the recording path and
    // the history line written here would otherwise be missing from that copy.
    self->beginHistoryLine(run, *recording);
    qCInfo(lcStartup).noquote() << QStringLiteral("MAC-FINISH action=%1 audioStopped=%2ms")
                                       .arg(run.action.rawValue())
                                       .arg(msSince(run.finishStart));
    self->m_services.hud->updateProgressTiming(ThinkingProgressTiming(taskKindOf(run.action), clampedMs(recording->durationMs)),
                                               run.progressToken);
    co_await self->processRecording(*recording, run, knowledgeQuery, offlineLocale, shortPolicy, speakerFocusAccount,
                                    std::move(streamingFocus));
}

// Fills in the run's history fields by reference. The history write is launched as a shared task
// and not awaited, so a slow disk does not hold up the processing; its outcome is read after the
// round by tellHistoryTrouble.
void VoiceSessionController::beginHistoryLine(ProcessingRun &run, const AudioRecording &recording)
{
    run.recordingPath = localPath(recording.url);
    run.historyLine = SharedTask<LocalHistoryStoring::RoundStart>::launch(
        m_services.history->beginRound(historyRoundKindOf(run.action), run.recordingPath));
    // From here history knows the recording, so the separate note for a quit is dropped. The id is
    // compared because a newer finish may already have put its own recording there.
    if (m_stoppedRecording && m_stoppedRecording->roundID == run.roundID)
        m_stoppedRecording.reset();
}

// Prefers the name history gave the recording when the round was begun and copies the file only
// when there is none. The two paths can differ: the lookup uses the file as recorded, while the
// copy is made from the path passed in, which is the filtered audio when speaker focus made one.
QCoro::Task<std::optional<QString>> VoiceSessionController::keptRecording(const ProcessingRun &run, QString recordingPath)
{
    if (const std::optional<QString> name = m_services.history->begunRecordingName(run.recordingPath))
        co_return name;
    co_return co_await m_services.history->stashRecording(recordingPath);
}

// ---- Processing ----------------------------------------------------------------------------------

bool VoiceSessionController::isCurrentRun(const ProcessingRun &run) const
{
    // Compares the round only. A cancelled run can still be the current one, so callers that are
    // about to deliver or upload check the cancel token as well.
    return m_roundID == run.roundID;
}

QCoro::Task<> VoiceSessionController::processRecording(AudioRecording recording, ProcessingRun run, bool knowledgeQuery,
                                                          std::optional<QString> offlineLocale,
                                                          std::optional<ShortPolicy> shortPolicy,
                                                          std::optional<QString> speakerFocusAccount,
                                                          std::shared_ptr<StreamingSpeakerFocus> streamingFocus)
{
    // This is a member coroutine, so `this` may dangle after any co_await. Each wait below is
    // followed by a test of self before members are used; when the controller is gone the method
    // simply returns.
    QPointer<VoiceSessionController> self(this);
    const Mode mode = modeOf(run.action);
    // Both stay empty unless the filter succeeds. Later steps read them together: the path selects
    // the audio to send, and the account marks the request and the empty-answer case as focused.
    std::optional<QString> filteredPath;
    std::optional<QString> focusAccount;

    if (speakerFocusAccount) {
        std::exception_ptr filterError;
        try {
            filteredPath = co_await m_services.speech->filterRecording(localPath(recording.url), *speakerFocusAccount,
                                                                        std::move(streamingFocus), run.cancel);
            focusAccount = speakerFocusAccount;
        } catch (...) {
            filterError = std::current_exception();
        }
        if (!self)
            co_return;
        if (filterError) {
            // Cancelled, or the account changed meanwhile: the round ends quietly and is never
            // processed unfiltered.
            const std::optional<QString> account = m_services.speech->currentAccount();
            // The missing account is tested before it is dereferenced. An account switch counts
            // like a cancel here because the filter was asked for under the account the round
            // started with.
            if (isCancellation(filterError) || run.cancel.isCancelled() || !account || *account != *speakerFocusAccount) {
                settleProcessing(run, recording, filteredPath);
                co_return;
            }
            if (isNoSpeech(filterError)) {
                qCInfo(lcSession).noquote()
                    << QStringLiteral("MAC-DICTATE focus ended before transcription durationMs=%1 noMatch=true")
                           .arg(recording.durationMs);
                // The history entry takes the source string, while the HUD gets it through
                // L10n::format. The same split is used for the other fixed messages in this
                // method, so the stored text does not depend on the display language.
                const QString message = QStringLiteral("未识别到你的声音，请再说一次");
                LocalHistoryStoring::Round round;
                round.kind = InteractionKind::dictate;
                round.outputText = message;
                round.createdAt = nowMsSince1970();
                round.status = QStringLiteral("failed");
                round.recording = run.recordingPath;
                m_services.history->appendLog(round);
                m_services.hud->showStatus(L10n::format(message), mode);
                settleProcessing(run, recording, filteredPath);
                co_return;
            }
            // The focus fallback: the round goes on with the recorded audio, like one without focus.
            const ErrorDetail detail = detailOf(filterError);
            qCWarning(lcSession).noquote()
                << QStringLiteral("MAC-DICTATE focus failed, dictating unfiltered failure=%1 domain=%2 code=%3")
                       .arg(detail.description, detail.domain)
                       .arg(detail.code);
            filteredPath.reset();
            focusAccount.reset();
        }
    }
    // A copy with the url swapped when there is a filtered file; the duration stays that of the
    // recording. `recording` keeps naming the original file, which settleProcessing needs for the
    // clean-up, so the two must not be mixed up.
    AudioRecording effective = recording;
    if (filteredPath)
        effective.url = QUrl::fromLocalFile(*filteredPath);

    std::optional<QString> shortLocale;
    // The limit is inclusive. With a limit of 5000 ms, a recording of 5000 ms still gets the
    // policy's locale and one of 5001 ms does not.
    if (shortPolicy && recording.durationMs <= shortPolicy->limitMs)
        shortLocale = shortPolicy->locale;

    // True when the field offers something to build on: a recent dictation, or text before the
    // caret that is more than white space.
    const bool hintContext = m_recordingTextContext
                             && (m_recordingTextContext->recentDictation
                                 || !m_recordingTextContext->contextBefore.trimmed().isEmpty());
    // (locale, chosen by the short policy) of a round the device may dictate.
    std::optional<std::pair<QString, bool>> localRoad;
    // With hints enabled and context at hand, the short policy is left out and only the offline
    // switch can choose the device. Say offlineLocale is empty and shortLocale is "en-US": with
    // hints on localRoad stays empty, with hints off it becomes ("en-US", true).
    if (hintContext && LocalVoice::historyHintsKeyIfEnabled(*m_services.preferences)) {
        if (offlineLocale)
            localRoad = std::pair(*offlineLocale, false);
    } else if (offlineLocale) {
        localRoad = std::pair(*offlineLocale, false);
    } else if (shortLocale) {
        localRoad = std::pair(*shortLocale, true);
    }
    // The user's offline-dictation switch keeps the audio on this machine, online or not: the
    // device dictates the round, and a model that stopped loading since the start leaves it in
    // the history for a retry (which the user may send to the service), never uploaded. The
    // account's short-dictation allowance is the service's to give: as the device's recogniser is
    // far weaker, it dictates only while the service cannot be reached, that is offline now or
    // after the upload failed for the connection (below).
    const bool keptOnDevice = localRoad && !localRoad->second;
    if (localRoad && !m_services.speech->onDeviceSpeechAvailable(localRoad->first)) {
        if (keptOnDevice) {
            qCInfo(lcSession).noquote() << QStringLiteral("MAC-DICTATE on-device model gone locale=%1 → kept").arg(localRoad->first);
            const QString message = QStringLiteral("离线听写暂不可用，可在语音设置中关闭");
            // The copy is awaited before the entry is appended, so the entry can carry the stored
            // file name, and before settleProcessing, which may delete the recorded file. The
            // locale is stored next to it to mark the round as an offline one.
            const std::optional<QString> stashed = co_await m_services.history->stashRecording(localPath(recording.url));
            if (!self)
                co_return;
            LocalHistoryStoring::Round round;
            round.kind = InteractionKind::dictate;
            round.outputText = message;
            round.createdAt = nowMsSince1970();
            round.status = QStringLiteral("failed");
            round.audioFilename = stashed;
            round.offlineLocale = localRoad->first;
            round.recording = run.recordingPath;
            m_services.history->appendLog(round);
            fail(L10n::format(message), mode);
            settleProcessing(run, recording, filteredPath);
            co_return;
        }
        // The short policy is only a fallback, so a missing model is no failure here: the round
        // goes to the service and loses its on-device option.
        localRoad.reset();
    }
    // Once past this block, a localRoad that is still set can only come from the short policy,
    // with the network not reported down. It is kept for the case that the upload fails on the
    // connection.
    if (localRoad && (keptOnDevice || networkUnsatisfied())) {
        qCInfo(lcSession).noquote() << QStringLiteral("MAC-NET %1 → on-device locale=%2")
                                           .arg(keptOnDevice ? QStringLiteral("offline dictation") : QStringLiteral("offline"),
                                                localRoad->first);
        co_await runLocalDictation(effective, localRoad->first, localRoad->second, run);
        // runLocalDictation returns early on a cancel without settling anything, so the clean-up
        // and the return to idle are done here for each of its outcomes.
        if (self)
            settleProcessing(run, recording, filteredPath);
        co_return;
    }

    co_await m_services.contextData->prepareSnapshot();
    if (!self)
        co_return;
    // Taken once, after the preparation has finished, and then passed along by value, so the
    // request is built from one consistent set of dictionary and soul settings.
    const SharedContextSnapshot snapshot = m_services.contextData->snapshot(knowledgeQuery);

    // The selection the copy probe found in a host that hides its field becomes the round's. A run
    // whose round was cancelled meanwhile leaves the probe and the context to the newer round.
    if (m_opaqueSelectionProbe && isCurrentRun(run)) {
        // The probe is taken out of the member before the wait. It is thus used once, and a newer
        // round can install its own meanwhile without this one clearing it.
        const SharedTask<std::optional<QString>> probe = *std::exchange(m_opaqueSelectionProbe, std::nullopt);
        std::optional<QString> probed;
        try {
            probed = co_await probe.value();
        } catch (...) {
            // A probe that broke down found nothing.
        }
        if (!self)
            co_return;
        // The round is checked again because it may have changed during the wait, and the context
        // would then belong to the newer one. A probe without a result leaves the selection as it
        // was.
        if (probed && m_recordingTextContext && isCurrentRun(run))
            m_recordingTextContext = m_recordingTextContext->withSelectedText(*probed);
    }

    // Translate, ask and the other spoken actions leave here. They take along both the recorded
    // and the effective audio, the filtered path included, and this method does not settle the
    // round after runAskRoad returns.
    if (run.action != ShortcutAction::dictate && run.action != ShortcutAction::refine) {
        AskRun ask;
        ask.run = run;
        ask.recording = recording;
        ask.effective = effective;
        ask.filteredPath = filteredPath;
        ask.focusAccount = focusAccount;
        ask.snapshot = snapshot;
        co_await runAskRoad(std::move(ask));
        co_return;
    }

    DictationInput input;
    input.recording = effective;
    input.action = run.action;
    input.speakerFocusAccount = focusAccount;
    // The clock starts before the page title lookup, so the time spent on it is part of the logged
    // total.
    const double requestStart = now();
    if (run.action == ShortcutAction::dictate) {
        input.frontmostApp = m_services.frontmostApplication();
        input.browserPageTitle = co_await m_services.browserPageTitle(input.frontmostApp);
        if (!self)
            co_return;
    } else if (run.action == ShortcutAction::refine) {
        // The selected text is what a refine round works on. It is read after the probe above, so
        // a selection found by the probe is included.
        if (m_recordingTextContext)
            input.refineFor = m_recordingTextContext->selectedText;
        input.frontmostApp = m_services.frontmostApplication();
    }

    // The recording goes up as it is: a transcript of the device's would hold the upload back by
    // a fifth of the recording and stand in for the service's far better one.
    if (run.cancel.isCancelled()) {
        // The waits above leave time for a cancel, so the token is read once more before any audio
        // is sent.
        settleProcessing(run, recording, filteredPath);
        co_return;
    }

    std::optional<BackendDictateResult> result;
    std::exception_ptr error;
    try {
        result = co_await requestDictation(input, snapshot, run.cancel);
        // From here on the round's text is what will be delivered, and what history keeps.
        result->text = DeliverableText::cleaned(result->text);
    } catch (...) {
        // C++ does not allow co_await inside a catch handler. The error is therefore kept and
        // dealt with below, where the recording has to be stored or dictated on the device with
        // further waits.
        error = std::current_exception();
    }
    if (!self)
        co_return;
    if (error) {
        // The catch rule: a cancelled run ends quietly; any other failure keeps the recording for a
        // retry from the history first.
        if (isCancellation(error) || run.cancel.isCancelled()) {
            settleProcessing(run, recording, filteredPath);
            co_return;
        }
        // The service could not be reached: a round the device may dictate is dictated there.
        if (const std::optional<NetworkRetryPolicy::Failure> failure = connectivityFailure(error);
            failure && localRoad && m_services.speech->onDeviceSpeechAvailable(localRoad->first)) {
            qCInfo(lcSession).noquote() << QStringLiteral("MAC-NET upload failed=%1 → on-device locale=%2")
                                               .arg(NetworkRetryPolicy::rawValue(*failure), localRoad->first);
            co_await runLocalDictation(effective, localRoad->first, localRoad->second, run);
            if (self)
                settleProcessing(run, recording, filteredPath);
            co_return;
        }
        // Stores the audio that was actually sent, so a retry of a focused round works on the
        // filtered file. It must precede settleProcessing, which deletes the temporary files.
        // Whether a name came back decides if the user is told that the recording was kept.
        const std::optional<QString> stashed = co_await m_services.history->stashRecording(localPath(effective.url));
        if (!self)
            co_return;
        uploadFailed(error, stashed, run);
        settleProcessing(run, recording, filteredPath);
        co_return;
    }
    // A run whose cancel fired (a cancel in the same turn as the answer) never delivers.
    if (run.cancel.isCancelled() || !isCurrentRun(run)) {
        settleProcessing(run, recording, filteredPath);
        co_return;
    }

    const BackendDictateResult &answer = *result;
    const bool refine = run.action == ShortcutAction::refine;
    const qint64 total = msSince(requestStart);
    // Whatever the service did not report as its own time counts as upload, page title lookup
    // included. A total of 1800 ms with 1300 ms reported gives 500 ms; a total of 1200 ms with
    // 1300 ms reported would be negative and is clamped to 0.
    const qint64 upload = std::max<qint64>(0, total - answer.timing.totalMs);
    const qint64 fileSize = QFileInfo(localPath(effective.url)).size();
    qCInfo(lcSession).noquote() << QStringLiteral("MAC-%1 total=%2ms upload=%3ms asr=%4ms polish=%5ms file=%6B recording=%7ms")
                                       .arg(refine ? QStringLiteral("REFINE") : QStringLiteral("DICTATE"))
                                       .arg(total)
                                       .arg(upload)
                                       .arg(answer.timing.asrMs)
                                       .arg(answer.timing.polishMs)
                                       .arg(fileSize)
                                       .arg(effective.durationMs);

    // Nothing is delivered for a blank answer. It normally shows a status only; a failed entry is
    // added when the audio was focused and the same account is still signed in.
    if (answer.text.trimmed().isEmpty()) {
        const QString message = refine ? QStringLiteral("没有听到声音") : QStringLiteral("没听清，请再说一次");
        if (focusAccount && !run.cancel.isCancelled() && m_services.speech->currentAccount() == focusAccount) {
            qCInfo(lcSession).noquote()
                << QStringLiteral("MAC-DICTATE focused audio transcribed empty durationMs=%1").arg(effective.durationMs);
            LocalHistoryStoring::Round round;
            round.outputText = message;
            round.createdAt = nowMsSince1970();
            round.requestId = answer.requestId;
            round.status = QStringLiteral("failed");
            round.recording = run.recordingPath;
            m_services.history->appendLog(round);
        }
        m_services.hud->showStatus(L10n::format(message), mode);
        settleProcessing(run, recording, filteredPath);
        co_return;
    }

    std::function<void(const DictateObservationTarget &)> learningHook;
    if (answer.requestId && m_services.learning) {
        // The account token is taken now and compared when the hook runs, so text delivered under
        // one account is not observed for another after a switch. The hook may run late, hence the
        // checks of self and learning inside it.
        learningHook = [self, roundID = m_roundID, action = run.action, requestId = *answer.requestId, text = answer.text,
                        token = m_services.learning->accountToken()](const DictateObservationTarget &target) {
            if (!self || !self->m_services.learning || self->m_services.learning->accountToken() != token)
                return;
            self->startLearningObservation(target, roundID, action, requestId, text);
        };
    }
    DeliveryOptions options;
    options.respectsCaret = true;
    // A refine result replaces selected text and is not a new dictation, so it neither captures
    // context nor is remembered as the recent dictation.
    options.capturesContext = !refine;
    options.remembersDictation = !refine;
    options.pasteGate = makeProgressPacer(run.progressToken);
    options.onObservationTarget = std::move(learningHook);
    // Must be created before the round settles: the handler notes the settled count while the
    // state is still processing and uses it to decide when a card may appear.
    options.onInsertionMissed = makeMissedInsertionHandler(answer.text, mode);
    const std::optional<TextContext> context = m_recordingTextContext;
    const TextDeliveryResult delivery = m_services.textOutput->deliver(answer.text, context, options);

    LocalHistoryStoring::Round round;
    round.kind = InteractionKind::dictate;
    round.outputText = answer.text;
    round.requestId = answer.requestId;
    // The remaining fields of the entry, such as time, status and audio name, are filled in there.
    // A refine passes false for the copied notice, so its uninserted text comes up as a card.
    co_await historyAndUsageTail(effective, run, round, delivery, mode, !refine);
    if (self)
        settleProcessing(run, recording, filteredPath);
}

// Runs after the text has been delivered: it secures the recording, appends the entry, announces
// the usage change and only then shows the outcome. The recording passed in may be the filtered
// file, while the run still names the recorded one.
QCoro::Task<> VoiceSessionController::historyAndUsageTail(AudioRecording recording, ProcessingRun run,
                                                             LocalHistoryStoring::Round round, TextDeliveryResult delivery,
                                                             Mode mode, bool allowCopiedNotice)
{
    QPointer<VoiceSessionController> self(this);
    const std::optional<QString> stashed = co_await keptRecording(run, localPath(recording.url));
    if (!self)
        co_return;
    round.createdAt = nowMsSince1970();
    round.status = QStringLiteral("ok");
    round.audioFilename = stashed;
    round.recording = run.recordingPath;
    m_services.history->appendLog(round);
    NotificationCenter::defaultCenter().post(kUsageDidChange);
    // The text is already out, so a late cancel does not undo the history entry; it only keeps a
    // notice or card from appearing.
    if (!run.cancel.isCancelled())
        presentDeliveryOutcome(delivery, round.outputText, mode, allowCopiedNotice);
}

void VoiceSessionController::settleProcessing(const ProcessingRun &run, const AudioRecording &recording,
                                                 const std::optional<QString> &filteredPath)
{
    settleProcessing(run, recording, filteredPath, RunFiles{});
}

// Ends a run in two parts. The files are cleaned up for every run, even one that a newer round has
// overtaken; the context, the cancel source and the state are touched only when the run is still
// the current one.
void VoiceSessionController::settleProcessing(const ProcessingRun &run, const AudioRecording &recording,
                                                 const std::optional<QString> &filteredPath, const RunFiles &files)
{
    if (files.clipboardImage && !files.keepClipboardImage)
        removeFile(*files.clipboardImage);
    if (files.screenImage)
        removeFile(*files.screenImage);
    // A kept recording is the file the answer was made from (and its variants name): the filtered
    // one when speaker focus made one, the recorded one otherwise. History may still need the
    // recorded one where it is (its copy is not made yet, or could not be).
    const bool historyNeedsRecording = m_services.history->endRound(localPath(recording.url));
    // With keepRecording set and no filtered file, the recorded one stays. With both set, the
    // filtered file is the kept one, so the recorded one can go. History's need for the file
    // overrides either case.
    if ((!files.keepRecording || filteredPath) && !historyNeedsRecording)
        removeFile(localPath(recording.url));
    if (run.historyLine.isValid())
        Async::spawn(tellHistoryTrouble(QPointer(this), run.historyLine), "voice session history trouble");
    if (filteredPath && !files.keepRecording)
        removeFile(*filteredPath);
    // A newer round owns the shared members by now. Going on would wipe its text context and set
    // it to idle in the middle of its work.
    if (!isCurrentRun(run))
        return;
    m_recordingTextContext.reset();
    // Clears the source only if it is this run's own. The first test matters because a lock on an
    // expired source gives null, which would otherwise equal an empty member.
    if (m_processingCancel && m_processingCancel == run.source.lock())
        m_processingCancel.reset();
    setState(VoiceSessionState::idle());
}

// Waits for the write started by beginHistoryLine and tells the user if it reported trouble. It is
// spawned apart from the round, so the round settles without waiting for it; an exception from the
// write ends it silently.
QCoro::Task<> VoiceSessionController::tellHistoryTrouble(QPointer<VoiceSessionController> self,
                                                          SharedTask<LocalHistoryStoring::RoundStart> historyLine)
{
    LocalHistoryStoring::RoundStart start;
    try {
        start = co_await historyLine.value();
    } catch (...) {
        co_return;
    }
    if (!self || !start.firstTrouble)
        co_return;
    // After what the round showed: once the HUD is free again (a round or a card the user reads
    // keeps it), within a bound.
    for (int looks = 0; looks < 120; ++looks) {
        if (!self)
            co_return;
        // Both conditions are needed: a card may still be open after the round went idle, and a
        // round may be active while no panel is up.
        if (!self->m_services.hud->panel() && self->m_state.isIdleOrFailed())
            break;
        // 120 looks at half a second each make about one minute. After that the loop ends without
        // a break and the notice is shown even if the HUD is still in use.
        co_await Async::sleepFor(500ms);
    }
    if (!self)
        co_return;
    qCWarning(lcSession).noquote() << "MAC-HISTORY cannot save: told";
    self->m_services.hud->showNotice(L10n::format(*start.firstTrouble), std::nullopt, {}, 6000ms);
}

// Three cases: a round just stopped that history has not begun yet, a recording still running, and
// everything else, where history is called without a path and keeps what it already knows.
void VoiceSessionController::keepRoundAtQuit()
{
    // A round stopped a moment ago (its recording not begun in history yet) is kept as one still
    // being recorded.
    if (m_stoppedRecording && m_stoppedRecording->roundID == m_roundID && m_state.phase != VoiceSessionState::Phase::idle
        && m_state.phase != VoiceSessionState::Phase::recording) {
        m_services.history->keepRoundsAtQuit(m_stoppedRecording->path, historyRoundKindOf(m_stoppedRecording->action));
        return;
    }
    const bool recording = m_state.phase == VoiceSessionState::Phase::recording;
    const std::optional<QString> inProgress = recording ? m_services.recorder->recordingPath() : std::nullopt;
    // Idle and failed states carry no action, so dictate stands in to give the call a kind. It has
    // no recording to label then, as the path is empty in any phase but recording.
    m_services.history->keepRoundsAtQuit(inProgress, historyRoundKindOf(m_state.action.value_or(ShortcutAction::dictate)));
}

// Appends a failed entry for every run and shows the failure only if the run is still current.
// Called after the recording was stashed, it takes the resulting name: an empty one means that the
// copy failed, and the messages then make no promise about it.
void VoiceSessionController::uploadFailed(std::exception_ptr error, const std::optional<QString> &audioFilename,
                                             const ProcessingRun &run)
{
    const ShortcutAction action = run.action;
    const bool dictation = historyKindOf(action) == InteractionKind::dictate;
    LocalHistoryStoring::Round round;
    round.kind = historyKindOf(action);
    if (action == ShortcutAction::translate || action == ShortcutAction::voiceDialog)
        round.sourceVerb = action.title();
    round.createdAt = nowMsSince1970();
    round.status = QStringLiteral("failed");
    round.audioFilename = audioFilename;
    round.recording = run.recordingPath;
    // The entry keeps the stashed recording reachable even when a newer round has the capsule.
    const bool current = isCurrentRun(run);

    const std::optional<NetworkRetryPolicy::Failure> connectivity = connectivityFailure(error);
    if (connectivity) {
        // Either sign is enough: the system reports no network now, or the failure itself is one
        // of the listed offline kinds. The second covers a connection that came back between the
        // failure and this check.
        const bool offline = networkUnsatisfied() || VoiceNetworkCheck::offlineFailures.contains(*connectivity);
        const VoiceNetworkCheck::Problem problem =
            offline ? VoiceNetworkCheck::Problem::noNetwork : VoiceNetworkCheck::Problem::poorNetwork;
        round.outputText = VoiceNetworkCheck::bannerText(dictation && audioFilename.has_value(), !offline);
        m_services.history->appendLog(round);
        qCInfo(lcSession).noquote() << QStringLiteral("MAC-NET upload failed=%1 problem=%2")
                                           .arg(NetworkRetryPolicy::rawValue(*connectivity),
                                                offline ? QStringLiteral("offline") : QStringLiteral("poor"));
        // Kept only when the history really stored the recording.
        if (current)
            showNetworkProblem(problem, audioFilename.has_value(), modeOf(action));
        return;
    }
    // History gets the source text of the error, while showError displays the localised message.
    round.outputText = textsOf(error).source;
    m_services.history->appendLog(round);
    if (current)
        showError(error, modeOf(action), audioFilename.has_value());
}

// Translates the round's input and the shared snapshot into a service request. Errors are not
// handled here; they pass through the co_await to processRecording, which sorts them into cancel,
// connection and the rest.
QCoro::Task<BackendDictateResult> VoiceSessionController::requestDictation(DictationInput input,
                                                                              SharedContextSnapshot snapshot,
                                                                              CancelToken cancel)
{
    DictateRequest request;
    request.audioURL = input.recording.url;
    request.durationMs = input.recording.durationMs;
    request.dictionary = snapshot.dictionaryEntries;
    request.activeSoul = snapshot.activeSoul;
    request.refineFor = input.refineFor;
    request.refineBounce = false;
    if (input.frontmostApp) {
        // Empty names are left out, so the request carries an unset field and not a blank
        // application.
        if (!input.frontmostApp->windowClass.isEmpty())
            request.frontmostAppBundleId = input.frontmostApp->windowClass;
        if (!input.frontmostApp->executableName.isEmpty())
            request.frontmostAppName = input.frontmostApp->executableName;
    }
    request.browserPageTitle = input.browserPageTitle;
    // Only a dictation sends the text around the caret. A refine round identifies its text through
    // refineFor instead.
    if (input.action == ShortcutAction::dictate && m_recordingTextContext) {
        request.contextBefore = m_recordingTextContext->contextBefore;
        request.contextAfter = m_recordingTextContext->contextAfter;
        request.recentDictation = m_recordingTextContext->recentDictation;
    }
    request.speakerFocusAccount = input.speakerFocusAccount;
    // The local shared pointer lives in the coroutine frame and keeps the client alive until the
    // answer arrives, even if the controller is destroyed during the wait.
    const std::shared_ptr<BackendClient> backend = m_services.backend;
    co_return co_await backend->dictate(std::move(request), std::move(cancel));
}

// ---- On-device road ------------------------------------------------------------------------------

QCoro::Task<> VoiceSessionController::runLocalDictation(AudioRecording recording, QString locale, bool isShortPolicy,
                                                           ProcessingRun run)
{
    QPointer<VoiceSessionController> self(this);
    const QStringList dictionary = m_services.contextData->snapshot(false).dictionaryEntries;
    std::optional<QString> text;
    try {
        text = co_await m_services.speech->transcribeRecording(localPath(recording.url), locale, dictionary);
        if (text)
            text = DeliverableText::cleaned(*text);
    } catch (...) {
        // Counted as nothing recognised.
    }
    // A cancelled round leaves no entry and delivers nothing. The file is still there, and the
    // caller settles it.
    if (!self || run.cancel.isCancelled())
        co_return;
    const std::optional<QString> stashed = co_await m_services.history->stashRecording(localPath(recording.url));
    // Storing the copy comes before the delivery on this road, so a cancel during the copy can
    // still stop the text from being inserted.
    if (!self || run.cancel.isCancelled())
        co_return;

    LocalHistoryStoring::Round round;
    round.kind = InteractionKind::dictate;
    round.createdAt = nowMsSince1970();
    round.audioFilename = stashed;
    round.offlineLocale = locale;
    round.recording = run.recordingPath;
    if (text && !text->trimmed().isEmpty()) {
        DeliveryOptions options;
        options.respectsCaret = true;
        options.capturesContext = true;
        // True for a round that the short policy sent here, which is then remembered like one from
        // the service. Text from the offline switch is delivered but not remembered.
        options.remembersDictation = isShortPolicy;
        options.pasteGate = makeProgressPacer(run.progressToken);
        options.onInsertionMissed = makeMissedInsertionHandler(*text, Mode::dictate);
        const TextDeliveryResult delivery = m_services.textOutput->deliver(*text, m_recordingTextContext, options);
        round.outputText = *text;
        round.status = QStringLiteral("ok");
        m_services.history->appendLog(round);
        presentDeliveryOutcome(delivery, *text, Mode::dictate, true);
    } else {
        // Reached when the recogniser threw, returned nothing or returned only white space. The
        // entry keeps the audio name and the locale, so the recording stays available for another
        // try.
        const QString message = QStringLiteral("未识别到内容，请再说一次");
        round.outputText = message;
        round.status = QStringLiteral("failed");
        m_services.history->appendLog(round);
        m_services.hud->showStatus(L10n::format(message), Mode::dictate);
    }
}

// ---- After a delivery ----------------------------------------------------------------------------

std::function<void(std::function<void()>)> VoiceSessionController::makeProgressPacer(const QUuid &progressToken)
{
    // The paste closure must run on every path or the text would be lost. With no controller or no
    // progress display it runs at once; otherwise the HUD receives it and completes the progress
    // display first.
    return [self = QPointer(this), progressToken](std::function<void()> paste) {
        if (!self || progressToken.isNull()) {
            paste();
            return;
        }
        self->m_services.hud->completeProgress(progressToken, std::move(paste));
    };
}

// An inserted text needs no further word. For the rest the choice is between a short "copied"
// status and a card from which the text can be inserted again.
void VoiceSessionController::presentDeliveryOutcome(TextDeliveryResult result, const QString &text, Mode mode,
                                                       bool allowCopiedNotice)
{
    if (result == TextDeliveryResult::inserted)
        return;
    const std::optional<TextDeliveryPlan> plan = m_services.textOutput->lastPlan();
    // The short notice is enough only when a paste was sent and the pasteboard is not put back
    // afterwards, so the text is still there to paste by hand. If any of these conditions fails,
    // the card is shown so that the text remains reachable.
    if (allowCopiedNotice && plan && plan->sendsPaste && !plan->restoresPasteboard
        && plan->result == TextDeliveryResult::copied) {
        m_services.hud->showStatus(L10n::format(QStringLiteral("已复制")), mode);
        return;
    }
    m_services.hud->showResult(mode, text, [self = QPointer(this), mode](const QString &cardText) {
        if (self)
            self->insertFromResultCard(cardText, mode);
    });
}

void VoiceSessionController::startLearningObservation(const DictateObservationTarget &target, QUuid roundID,
                                                         ShortcutAction action, const QString &requestId, const QString &text)
{
    // The hook can fire after a new round has begun; observing then would tie the learning to the
    // wrong round.
    if (m_roundID != roundID || !m_services.learning)
        return;
    // Only a dictation is remembered as recent text, so only there can an updater be fetched to
    // follow the user's corrections. For a refine it stays empty.
    std::optional<TextOutputControlling::RecentDictationUpdater> recent;
    if (action == ShortcutAction::dictate)
        recent = m_services.textOutput->recentDictation(target);
    m_services.learning->observe(target, requestId, text, std::move(recent));
}

void VoiceSessionController::showError(std::exception_ptr error, Mode mode, bool recordingKept)
{
    try {
        std::rethrow_exception(error);
    } catch (const BackendError &backendError) {
        if (backendError.kind() == BackendError::Kind::unauthorized) {
            // The callback is optional, and calling an empty std::function throws, so it is tested
            // first. The sign-in request goes out before the failure is shown in the capsule.
            if (onAuthenticationRequired)
                onAuthenticationRequired();
            fail(L10n::format(QStringLiteral("请先登录 Velor")), mode, recordingKept);
            return;
        }
        fail(backendError.message(), mode, recordingKept);
        return;
    } catch (...) {
    }
    fail(textsOf(error).message, mode, recordingKept);
}

// ---- Missed insertion and the result card --------------------------------------------------------

std::function<void()> VoiceSessionController::makeMissedInsertionHandler(const QString &text, Mode mode)
{
    // Holds the settled count of the round that is delivering. It stays empty when the text is
    // inserted from a card after the round, because there is no running round to wait for then.
    std::optional<int> settled;
    if (m_state.isRecordingOrProcessing())
        settled = m_settledCount;
    return [self = QPointer(this), roundID = m_roundID, text, mode, settled] {
        if (self)
            self->handleMissedInsertion(roundID, text, mode, settled);
    };
}

// Shows the card at once if the same round is over, holds it back if that round is still
// finishing, and otherwise only logs. With a count of 4 noted at delivery, a miss at count 4 is
// held, while a miss at count 5 during new activity is just logged.
void VoiceSessionController::handleMissedInsertion(const QUuid &roundID, const QString &text, Mode mode,
                                                      std::optional<int> settledCount)
{
    const auto logMoved = [] {
        qCInfo(lcSession).noquote() << "MAC-TEXT insertion missed after a new round started → text on pasteboard, no card";
    };
    if (m_roundID != roundID) {
        logMoved();
        return;
    }
    if (m_state.isIdleOrFailed()) {
        showMissedInsertionCard(roundID, text, mode);
        return;
    }
    if (settledCount && *settledCount == m_settledCount) {
        // Stored for later because a card shown now would compete with the processing display of
        // the same round. There is room for one pending card, so a later miss replaces an earlier
        // one.
        m_pendingMissedCard = [self = QPointer(this), roundID, text, mode] {
            if (self)
                self->showMissedInsertionCard(roundID, text, mode);
        };
        return;
    }
    logMoved();
}

void VoiceSessionController::showMissedInsertionCard(const QUuid &roundID, const QString &text, Mode mode)
{
    // Checked again because a card held back in m_pendingMissedCard may run after a new round has
    // taken over the HUD.
    if (m_roundID != roundID)
        return;
    endLearningObservation(); // the observed text never arrived
    m_services.hud->showResult(mode, text, [self = QPointer(this), mode](const QString &cardText) {
        if (self)
            self->insertFromResultCard(cardText, mode);
    });
}

// Inserts without a recorded context, since the user may have moved to another field while the
// card was open. If the text was only copied, the same card comes back with this method as its
// action, so the attempt can be repeated; otherwise the card is closed.
void VoiceSessionController::insertFromResultCard(const QString &text, Mode mode)
{
    DeliveryOptions options;
    options.respectsCaret = true;
    options.onInsertionMissed = makeMissedInsertionHandler(text, mode);
    const TextDeliveryResult delivery = m_services.textOutput->deliver(text, std::nullopt, options);
    if (delivery == TextDeliveryResult::copied) {
        m_services.hud->showResult(mode, text, [self = QPointer(this), mode](const QString &cardText) {
            if (self)
                self->insertFromResultCard(cardText, mode);
        });
    } else {
        m_services.hud->dismiss();
    }
}

// ---- Edit-first ----------------------------------------------------------------------------------

QCoro::Task<bool> VoiceSessionController::runEditFirst(QString source, TextContext context, AudioRecording recording,
                                                          SharedContextSnapshot snapshot, ShortcutAction action,
                                                          QUuid progressToken, CancelToken cancel)
{
    // Asks the service whether the spoken words edit the field's text, and acts on the answer.
    // True means that it was no edit and nothing was shown, delivered or stored here; false means
    // that the round has been dealt with. Request errors and cancels reach the caller as
    // exceptions.
    QPointer<VoiceSessionController> self(this);
    const double started = now();
    std::optional<RunningApplication> frontmost;
    if (context.processIdentifier) {
        // The front application is named only if it is the process the context was read from. If
        // the user switched windows meanwhile, the fields stay unset and the request does not
        // attribute the text to the wrong application.
        if (const auto app = m_services.frontmostApplication(); app && app->processIdentifier == *context.processIdentifier)
            frontmost = app;
    }
    DictateRequest request;
    request.audioURL = recording.url;
    request.durationMs = recording.durationMs;
    request.dictionary = snapshot.dictionaryEntries;
    request.activeSoul = snapshot.activeSoul;
    request.refineFor = source;
    request.refineBounce = true;
    request.snippetNames = snapshot.snippetNames();
    if (frontmost) {
        if (!frontmost->windowClass.isEmpty())
            request.frontmostAppBundleId = frontmost->windowClass;
        if (!frontmost->executableName.isEmpty())
            request.frontmostAppName = frontmost->executableName;
    }
    const std::shared_ptr<BackendClient> backend = m_services.backend;
    BackendDictateResult result = co_await backend->dictate(std::move(request), cancel);
    // Throws instead of returning false, so the caller can tell a cancel from a round that was
    // dealt with. It also keeps the lines below from using a destroyed controller.
    if (cancel.isCancelled() || !self)
        throw CancelledError();
    result.text = DeliverableText::cleaned(result.text);

    // The order of the tests sets the priority: an answer with a snippet name counts as a snippet
    // even if notEdit is set or text came along. An empty snippet name counts as none. The result
    // drives both the log line and the branches below.
    QString outcome;
    if (result.snippetName && !result.snippetName->isEmpty())
        outcome = QStringLiteral("snippet");
    else if (result.notEdit)
        outcome = QStringLiteral("notEdit");
    else if (!result.text.trimmed().isEmpty())
        outcome = result.truncated ? QStringLiteral("replaceTruncated") : QStringLiteral("replace");
    else
        outcome = QStringLiteral("empty");
    qCInfo(lcSession).noquote()
        << QStringLiteral("MAC-ASK edit-first total=%1ms source=%2 → %3").arg(msSince(started)).arg(source.size()).arg(outcome);

    const Mode mode = modeOf(action);
    const QString recordingPath = localPath(recording.url);
    if (outcome == QLatin1String("notEdit"))
        co_return true;
    if (outcome == QLatin1String("empty")) {
        m_services.hud->showStatus(L10n::format(QStringLiteral("没有听到声音")), mode);
        co_return false;
    }
    if (outcome == QLatin1String("snippet")) {
        const std::optional<QString> body = m_services.contextData->snippetBody(*result.snippetName);
        const QString trimmed = body ? body->trimmed() : QString();
        // The service returns only a name and the text is looked up locally, so it may be missing
        // or blank. The user is told the name, and nothing is delivered or stored.
        if (trimmed.isEmpty()) {
            m_services.hud->showStatus(L10n::format(QStringLiteral("没有找到常用语：{0}"), {*result.snippetName}), mode);
            co_return false;
        }
        DeliveryOptions options;
        options.respectsCaret = true;
        options.pasteGate = makeProgressPacer(progressToken);
        options.onInsertionMissed = makeMissedInsertionHandler(trimmed, mode);
        const TextDeliveryResult delivery = m_services.textOutput->deliver(trimmed, context, options);
        co_await storeEditFirstRound(recordingPath, trimmed, result.requestId);
        // Storing the round waits on the history, so self is tested again before the HUD is used.
        if (self && delivery == TextDeliveryResult::copied)
            m_services.hud->showResult(mode, trimmed, [self, mode](const QString &cardText) {
                if (self)
                    self->insertFromResultCard(cardText, mode);
            });
        co_return false;
    }
    // A result that may be cut short does not overwrite the user's field. It goes to a preview
    // card and is inserted only if the user chooses to.
    if (outcome == QLatin1String("replaceTruncated")) {
        showPreviewCard(result.text, L10n::format(QStringLiteral("结果可能不完整，先看一眼再决定")), context, action);
    } else {
        // The source text goes along with the replacement, as the outcome can report that the
        // field no longer holds the original. In that case, or when the field is unavailable, the
        // result is shown on a card and not written.
        const WholeFieldReplaceOutcome replaced = m_services.textOutput->replaceWholeField(
            result.text, source, context, makeProgressPacer(progressToken), makeMissedInsertionHandler(result.text, mode));
        switch (replaced) {
        case WholeFieldReplaceOutcome::originalChanged:
        case WholeFieldReplaceOutcome::fieldUnavailable:
            showPreviewCard(result.text, L10n::format(QStringLiteral("原文已变化，请复制结果后粘贴")), context, action);
            break;
        case WholeFieldReplaceOutcome::copied:
            m_services.hud->showResult(mode, result.text, [self, mode](const QString &cardText) {
                if (self)
                    self->insertFromResultCard(cardText, mode);
            });
            break;
        case WholeFieldReplaceOutcome::inserted:
            break;
        }
    }
    // Runs for every outcome above, so a result that is only previewed or copied is in the history
    // too.
    co_await storeEditFirstRound(recordingPath, result.text, result.requestId);
    co_return false;
}

// Uses the streaming answer card for a text that is already complete: the card is opened first,
// then filled in one call and resized to fit.
void VoiceSessionController::showPreviewCard(const QString &text, const QString &detail, const TextContext &context,
                                                ShortcutAction action)
{
    HUDControlling::StreamingAnswer card;
    card.mode = modeOf(action);
    card.detail = detail;
    card.onCopy = [self = QPointer(this)](const QString &cardText) {
        if (self && self->m_services.copyText)
            self->m_services.copyText(cardText);
    };
    // The context is captured by value because the card can stay open long after the round has
    // settled and cleared m_recordingTextContext.
    card.onInsert = [self = QPointer(this), context, action](const QString &cardText) {
        if (self)
            self->insertFromCard(cardText, context, action);
    };
    card.onClose = [] {};
    m_services.hud->showStreamingAnswer(card);
    m_services.hud->setAnswer(detail, text, false);
    m_services.hud->resizeResultCard();
}

// Unlike insertFromResultCard, the first try still aims at the field the round started from. If
// that ends in a copy, the follow-up card uses insertFromResultCard, which no longer passes a
// context.
void VoiceSessionController::insertFromCard(const QString &text, const std::optional<TextContext> &context,
                                               ShortcutAction action)
{
    const Mode mode = modeOf(action);
    DeliveryOptions options;
    options.respectsCaret = true;
    options.onInsertionMissed = makeMissedInsertionHandler(text, mode);
    const TextDeliveryResult delivery = m_services.textOutput->deliver(text, context, options);
    if (delivery == TextDeliveryResult::copied) {
        m_services.hud->showResult(mode, text, [self = QPointer(this), mode](const QString &cardText) {
            if (self)
                self->insertFromResultCard(cardText, mode);
        });
    } else {
        m_services.hud->dismiss();
    }
}

// Appends the edit as a successful ask round and announces the usage change. There is no cancel
// check, because the result has already been delivered or shown when this runs. The recording is
// copied first so that the entry can name the stored file.
QCoro::Task<> VoiceSessionController::storeEditFirstRound(QString recordingPath, QString text, std::optional<QString> requestId)
{
    QPointer<VoiceSessionController> self(this);
    const std::optional<QString> stashed = co_await m_services.history->stashRecording(recordingPath);
    if (!self)
        co_return;
    LocalHistoryStoring::Round round;
    round.kind = InteractionKind::ask;
    round.outputText = text;
    round.createdAt = nowMsSince1970();
    round.requestId = requestId;
    round.status = QStringLiteral("ok");
    round.audioFilename = stashed;
    round.recording = recordingPath;
    m_services.history->appendLog(round);
    NotificationCenter::defaultCenter().post(kUsageDidChange);
}
