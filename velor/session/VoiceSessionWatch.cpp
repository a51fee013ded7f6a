// The voice session controller beside a running recording and right after it: the network watch
// that probes the backend while the user speaks and stops the round when the network is gone or
// poor, the network-problem display it shares with upload failures, and the cancel with undo.

#include "session/VoiceSessionController.h"

#include "app/L10n.h"
#include "backend/BackendClient.h"
#include "core/Async.h"
#include "core/Background.h"
#include "core/Log.h"
#include "hud/HUDControlling.h"
#include "network/NetworkPathStatus.h"
#include "session/SessionRecording.h"
#include "session/VoiceSessionSupport.h"
#include "session/SessionLog.h"
#include "shortcuts/GlobalShortcutManager.h"
#include "shortcuts/SystemAudioMuter.h"

#include "platform/time/Clock.h"

#include <QFile>

using namespace std::chrono_literals;
using namespace VoiceSessionSupport;

namespace {

// Ties work that outlasts a recording to its round: stopping, cancelling and undoing each set a
// new m_roundID, and the probe, stop and resume tasks compare their own copy with it after
// waiting. The network watch repeats probe, verdict and delay until a verdict names a problem; the
// recorder is then stopped and the audio goes to the history, or is dropped if not worth keeping.
// A cancel by the user parks the recorder's stop task and the round's settings in
// m_cancelledRecording. From there either the undo takes them into processing or the end of the
// undo window deletes the audio.
constexpr auto kUndoWindow = 5000ms;
// Applies only to the notice with the history button; a problem without kept audio is shown as a
// plain status.
constexpr auto kNetworkNoticeDuration = 6000ms;

QString problemName(VoiceNetworkCheck::Problem problem)
{
    return problem == VoiceNetworkCheck::Problem::poorNetwork ? QStringLiteral("poor") : QStringLiteral("offline");
}

} // namespace

// ---- Network watch -------------------------------------------------------------------------------

void VoiceSessionController::startNetworkWatch(ShortcutAction action, QUuid roundID)
{
    // Clears the previous watch first, so that two observers or two pending probes never run side
    // by side. It also resets the watched round, so the new id must be set after it.
    stopNetworkWatch();
    m_networkWatchRound = roundID;
    const QUuid key = QUuid::createUuid();
    // Called on the status object's own thread; the probe runs on the GUI thread. The new status
    // itself is not looked at: the probe tells.
    m_services.networkPath->addObserver(key, [self = QPointer(this), action, roundID](bool) {
        Async::postToGuiThread([self, action, roundID] {
            if (self)
                self->probeNetwork(action, roundID);
        });
    });
    // Kept so that stopNetworkWatch can remove exactly this observer.
    m_networkPathObserver = key;
    // The first probe goes out at once, without waiting for a path change. It needs
    // m_networkWatchRound already set, or the check at its start would turn it away.
    probeNetwork(action, roundID);
}

// Can be called with no watch running, since each part is looked at before it is undone.
// m_networkProbeInFlight stays as it is: the running probe clears it when it reports back.
void VoiceSessionController::stopNetworkWatch()
{
    if (m_networkProbeNext) {
        m_networkProbeNext->cancel();
        m_networkProbeNext.reset();
    }
    if (m_networkPathObserver) {
        m_services.networkPath->removeObserver(*m_networkPathObserver);
        m_networkPathObserver.reset();
    }
    m_networkWatchRound.reset();
    m_networkWatchStreak.reset();
    // A probe in flight is left to finish; its result finds the watch gone.
}

// Watch, round and recording state must all agree. An empty m_networkWatchRound equals no id, so a
// stopped watch is never current.
bool VoiceSessionController::isNetworkWatchCurrent(ShortcutAction action, const QUuid &roundID) const
{
    return m_networkWatchRound == roundID && m_roundID == roundID && m_state.isRecording(action);
}

// Reached from the start, from a path change and from the timer. A call while a probe is in flight
// is dropped, because the result of that probe schedules the next one.
void VoiceSessionController::probeNetwork(ShortcutAction action, QUuid roundID)
{
    if (!isNetworkWatchCurrent(action, roundID) || m_networkProbeInFlight)
        return;
    // When a path change comes before the timer, this probe takes the timer's place; otherwise two
    // chains of probes would run on.
    if (m_networkProbeNext) {
        m_networkProbeNext->cancel();
        m_networkProbeNext.reset();
    }
    m_networkProbeInFlight = true;
    // The flag handed to the health check is true only when the current streak already has a
    // failure, so the first probe of a watch passes false.
    Async::spawn(probeTask(QPointer(this), m_services.backend, m_networkWatchStreak.failures > 0, action, roundID),
                 "voice session network probe");
}

// Uses only its parameters: the shared pointer keeps the backend alive during the check, and the
// controller may be gone when it ends.
QCoro::Task<> VoiceSessionController::probeTask(QPointer<VoiceSessionController> self,
                                                   std::shared_ptr<BackendClient> backend, bool isProbe,
                                                   ShortcutAction action, QUuid roundID)
{
    const std::optional<NetworkRetryPolicy::Failure> failure = co_await backend->checkHealth(isProbe);
    if (self)
        self->handleProbeResult(failure, action, roundID);
}

void VoiceSessionController::handleProbeResult(std::optional<NetworkRetryPolicy::Failure> failure, ShortcutAction action,
                                                  QUuid roundID)
{
    // Must come first, for stale results as well: probeNetwork refuses to start while this is set,
    // and no later watch could probe.
    m_networkProbeInFlight = false;
    if (!isNetworkWatchCurrent(action, roundID)) {
        // A watch that began while this probe ran gets its first probe now.
        if (m_networkWatchRound && m_state.phase == VoiceSessionState::Phase::recording && m_state.action
            && !m_networkProbeNext)
            probeNetwork(*m_state.action, *m_networkWatchRound);
        return;
    }
    const bool systemOffline = networkUnsatisfied();
    // A healthy probe is recorded too, with an empty failure, because the verdict also carries the
    // delay before the next probe.
    const VoiceNetworkCheck::Streak::Verdict verdict = m_networkWatchStreak.record(failure, systemOffline, now());
    if (failure)
        qCInfo(lcSession).noquote() << QStringLiteral("MAC-NET probe failed=%1 streak=%2 systemOffline=%3")
                                           .arg(NetworkRetryPolicy::rawValue(*failure))
                                           .arg(m_networkWatchStreak.failures)
                                           .arg(systemOffline ? 1 : 0);
    if (verdict.problem) {
        stopForNetwork(*verdict.problem, action, roundID);
        return;
    }
    // The controller holds the source, while the waiting task gets only its token and a weak
    // pointer. That pointer later tells whether the member still holds this timer or a newer one.
    auto next = std::make_shared<CancelSource>();
    m_networkProbeNext = next;
    const auto wait = [](QPointer<VoiceSessionController> self, std::chrono::milliseconds delay, CancelToken token,
                         std::weak_ptr<CancelSource> source, ShortcutAction action, QUuid roundID) -> QCoro::Task<> {
        try {
            co_await Async::sleepFor(delay, token);
        } catch (const CancelledError &) {
            co_return;
        }
        // The sleep may have ended just before the cancel, in which case nothing was thrown; the
        // token settles it.
        if (!self || token.isCancelled())
            co_return;
        // Clears only its own entry, so the source of a newer timer stays in place and can still
        // be cancelled.
        if (self->m_networkProbeNext && self->m_networkProbeNext == source.lock())
            self->m_networkProbeNext.reset();
        self->probeNetwork(action, roundID);
    };
    Async::spawn(wait(QPointer(this), std::chrono::milliseconds(verdict.delayMs), next->token(), next, action, roundID),
                 "voice session next network probe");
}

void VoiceSessionController::stopForNetwork(VoiceNetworkCheck::Problem problem, ShortcutAction action, QUuid roundID)
{
    // The round may have ended or changed by now; a late verdict must not stop another recording.
    if (m_roundID != roundID || !m_state.isRecording(action))
        return;
    // An unknown length counts as 0. Audio is worth keeping from one second on: 999 ms is dropped,
    // 1000 ms is kept if the history retains recordings and no speaker focus account is set.
    const qint64 recorded = m_services.recorder->recordedMilliseconds().value_or(0);
    // Worth keeping; it counts as kept only once the history has stored its copy.
    const bool keepable = !m_speakerFocusAccount && double(recorded) / 1000.0 >= 1.0 && !m_services.history->retentionOff();
    qCInfo(lcSession).noquote() << QStringLiteral("MAC-NET stop action=%1 problem=%2 recorded=%3ms kept=%4")
                                       .arg(action.rawValue(), problemName(problem))
                                       .arg(recorded)
                                       .arg(keepable ? 1 : 0);

    // The new id makes whatever still belongs to the recording round stale. The copy in
    // stoppedRound later shows whether another round has begun since.
    m_roundID = QUuid::createUuid();
    const QUuid stoppedRound = m_roundID;
    m_recordingKnowledgeQuery = false;
    m_recordingTextContext.reset();
    m_opaqueSelectionProbe.reset();
    // The text already says whether the audio is kept, before the history has stored it;
    // keepStoppedRecording corrects it if the copy fails.
    setState(VoiceSessionState::failed(L10n::format(VoiceNetworkCheck::problemText(problem, keepable))));
    SystemAudioMuter::afterPendingWorkOnMain([self = QPointer(this)] {
        if (self)
            self->playFeedback(InteractionSoundOutput::Kind::cancel);
    });

    const Mode mode = modeOf(action);
    // Nothing to save: the message appears at once, the recorder is cancelled instead of stopped,
    // and no history entry is written.
    if (!keepable) {
        showNetworkProblem(problem, false, mode);
        m_services.recorder->cancel();
        return;
    }
    LocalHistoryStoring::Round round;
    // Translations and voice dialogs share the ask kind, so the verb set below is what tells them
    // apart in the history.
    round.kind = historyKindOf(action);
    if (action == ShortcutAction::translate || action == ShortcutAction::voiceDialog)
        round.sourceVerb = action.title();
    round.status = QStringLiteral("failed");
    // Marks the capture as stopped but not yet in the history. keepStoppedRecording removes the
    // mark when it opens the history line.
    if (const std::optional<QString> capture = m_services.recorder->recordingPath())
        m_stoppedRecording = StoppedRecording{stoppedRound, action, *capture};
    // stop() is called right here, as an argument; the task only waits for its result.
    Async::spawn(keepStoppedRecording(QPointer(this), m_services.recorder->stop(), round, problem, mode, stoppedRound),
                 "voice session network stop");
}

QCoro::Task<> VoiceSessionController::keepStoppedRecording(QPointer<VoiceSessionController> self,
                                                              SharedTask<AudioRecording> stopTask,
                                                              LocalHistoryStoring::Round round,
                                                              VoiceNetworkCheck::Problem problem, Mode mode, QUuid roundID)
{
    std::optional<AudioRecording> recording;
    try {
        recording = co_await stopTask.value();
    } catch (...) {
        // The audio is lost; the user hears that it was not kept.
    }
    if (!self)
        co_return; // quitting: the next start's sweep takes in the recording
    std::optional<QString> stored;
    bool historyNeedsRecording = false;
    SharedTask<LocalHistoryStoring::RoundStart> historyLine;
    if (recording) {
        // As every round: its line and the copy of its recording first.
        round.recording = localPath(recording->url);
        // Not awaited here. The shared task is passed on to tellHistoryTrouble at the end, so that
        // the result of this step is not lost.
        historyLine = SharedTask<LocalHistoryStoring::RoundStart>::launch(
            self->m_services.history->beginRound({round.kind, round.sourceVerb}, *round.recording));
        // A later stop may have put its own capture here, so the mark is cleared only if it still
        // carries this round's id.
        if (self->m_stoppedRecording && self->m_stoppedRecording->roundID == roundID)
            self->m_stoppedRecording.reset();
        stored = co_await self->m_services.history->stashRecording(*round.recording);
        if (!self)
            co_return;
    }
    // The round stays in the history, with its audio for a retry when the copy was made; a round
    // whose audio was lost still leaves its failed line, whose text offers no retry then.
    round.outputText = VoiceNetworkCheck::bannerText(round.kind == InteractionKind::dictate && stored.has_value(),
                                                     problem == VoiceNetworkCheck::Problem::poorNetwork);
    round.createdAt = double(Clock::shared().nowMs());
    // Stays empty when the audio was lost or the copy failed; the failed entry is written all the
    // same.
    round.audioFilename = stored;
    self->m_services.history->appendLog(round);
    if (recording) {
        // Asked only after the entry is appended. The original file is deleted unless the history
        // says it still needs it, as the stash may not have produced a copy.
        historyNeedsRecording = self->m_services.history->endRound(*round.recording);
        if (!historyNeedsRecording)
            QFile::remove(*round.recording);
        Async::spawn(tellHistoryTrouble(self, historyLine), "voice session history trouble");
    }
    // Nothing newer has taken the capsule: tell what became of the recording.
    if (self->m_roundID != roundID)
        co_return;
    // Corrects the promise made when the round was stopped. The comparison with that exact text
    // leaves the state alone if something else has changed it since.
    if (!stored && self->m_state == VoiceSessionState::failed(L10n::format(VoiceNetworkCheck::problemText(problem, true))))
        self->setState(VoiceSessionState::failed(L10n::format(VoiceNetworkCheck::problemText(problem, false))));
    // `kept` now rests on the stored copy, not on the earlier guess, so the history button appears
    // only when there is audio to find.
    self->showNetworkProblem(problem, stored.has_value(), mode);
}

void VoiceSessionController::showNetworkProblem(VoiceNetworkCheck::Problem problem, bool kept, Mode mode)
{
    const QString message = L10n::format(VoiceNetworkCheck::problemText(problem, kept));
    if (!kept) {
        m_services.hud->showStatus(message, mode);
        return;
    }
    m_services.hud->showNotice(
        message, L10n::format(QStringLiteral("查看历史")),
        [self = QPointer(this)] {
            if (!self)
                return;
            // Opening the history is optional for the host; the notice closes either way.
            if (self->onShowHistory)
                self->onShowHistory();
            self->m_services.hud->dismiss();
        },
        kNetworkNoticeDuration);
}

// ---- Cancel with undo ----------------------------------------------------------------------------

void VoiceSessionController::cancelByUser()
{
    // Acts only on a running recording; in other phases the call does nothing.
    if (m_state.phase != VoiceSessionState::Phase::recording || !m_state.action)
        return;
    const ShortcutAction action = *m_state.action;
    // An undo is offered from one second on: 999 ms is simply cancelled, 1000 ms can be brought
    // back. An unknown length offers none and is traced as -1.
    const std::optional<qint64> recorded = m_services.recorder->recordedMilliseconds();
    const bool undo = recorded && double(*recorded) / 1000.0 >= 1.0;
    qCInfo(lcSession).noquote() << QStringLiteral("MAC-CANCEL user action=%1 undo=%2").arg(action.rawValue()).arg(undo ? 1 : 0);
    fnTrace(QStringLiteral("session cancelByUser action=%1 undo=%2 recordedMs=%3")
                .arg(action.rawValue())
                .arg(undo ? 1 : 0)
                .arg(recorded ? *recorded : -1));
    if (!undo) {
        cancel();
        return;
    }

    // Only one recording can wait for an undo. Dropping the earlier one also cancels its timer,
    // which would otherwise run out early and delete the new one.
    discardCancelledRecording();
    CancelledRecording kept;
    kept.action = action;
    // Kept for the undo only: a run that ends meanwhile leaves nothing of it to the next start.
    if (const std::optional<QString> capture = m_services.recorder->recordingPath()) {
        kept.capturePath = *capture;
        m_services.history->noteCaptureCancelled(*capture, true);
    }
    // The recorder stops now, not when the window closes. The task is shared, so either the undo
    // or the discard can wait for the file later.
    kept.stopTask = m_services.recorder->stop();
    // Copied before the resets below, and kept apart from the members because another recording
    // may overwrite those while the undo is still open.
    kept.textContext = m_recordingTextContext;
    kept.opaqueSelectionProbe = m_opaqueSelectionProbe;
    kept.knowledgeQuery = m_recordingKnowledgeQuery;
    kept.offlineLocale = m_offlineLocale;
    kept.shortPolicy = m_shortPolicy;
    kept.speakerFocusAccount = m_speakerFocusAccount;
    m_cancelledRecording = std::move(kept);

    // Makes a probe or another task of the cancelled round stale. The state then goes to idle,
    // which undoCancel requires.
    m_roundID = QUuid::createUuid();
    m_recordingKnowledgeQuery = false;
    m_recordingTextContext.reset();
    m_opaqueSelectionProbe.reset();
    setState(VoiceSessionState::idle());
    SystemAudioMuter::afterPendingWorkOnMain([self = QPointer(this)] {
        if (self)
            self->playFeedback(InteractionSoundOutput::Kind::cancel);
    });
    // The HUD runs the action and then closes the notice; the undo runs on the next turn, after it.
    m_services.hud->showNotice(
        L10n::format(QStringLiteral("已取消")), L10n::format(QStringLiteral("撤销")),
        [self = QPointer(this)] {
            Async::postToGuiThread([self] {
                if (self)
                    self->undoCancel();
            });
        },
        kUndoWindow);

    // Held in a member so that an undo or a discard can end the wait early.
    auto expiry = std::make_shared<CancelSource>();
    m_cancelUndoExpiry = expiry;
    const auto expire = [](QPointer<VoiceSessionController> self, CancelToken token) -> QCoro::Task<> {
        try {
            // The same length as the notice, so the button and the recording behind it expire
            // together.
            co_await Async::sleepFor(kUndoWindow, token);
        } catch (const CancelledError &) {
            co_return;
        }
        // A timer cancelled just as it ran out must not discard a recording that was cancelled
        // after its own.
        if (self && !token.isCancelled())
            self->discardCancelledRecording();
    };
    Async::spawn(expire(QPointer(this), expiry->token()), "voice session undo window");
}

// Does nothing when no recording is waiting, so callers need not check. When the timer itself
// calls this, its sleep is already over and the cancel merely clears the member.
void VoiceSessionController::discardCancelledRecording()
{
    if (m_cancelUndoExpiry) {
        m_cancelUndoExpiry->cancel();
        m_cancelUndoExpiry.reset();
    }
    if (!m_cancelledRecording)
        return;
    // Taken out before the reset below destroys its holder; the file can only be deleted once the
    // stop has yielded it.
    const SharedTask<AudioRecording> stopTask = m_cancelledRecording->stopTask;
    if (!m_cancelledRecording->capturePath.isEmpty())
        m_services.history->forgetCapture(m_cancelledRecording->capturePath);
    m_cancelledRecording.reset();
    Async::spawn(deleteWhenStopped(stopTask), "voice session discarded recording");
}

void VoiceSessionController::undoCancel()
{
    // The window has run out, or the recording was already taken or discarded.
    if (!m_cancelledRecording)
        return;
    if (m_state.phase != VoiceSessionState::Phase::idle) {
        discardCancelledRecording(); // another round started meanwhile
        return;
    }
    // Moving the contents out leaves the optional filled, so the reset is what marks the undo as
    // taken. A second undo or a discard then finds nothing, and the audio has one owner.
    const CancelledRecording kept = std::move(*m_cancelledRecording);
    m_cancelledRecording.reset();
    // Ends the timer as well, as it would otherwise go on to act on a later cancelled recording.
    if (m_cancelUndoExpiry) {
        m_cancelUndoExpiry->cancel();
        m_cancelUndoExpiry.reset();
    }
    const ShortcutAction action = kept.action;
    qCInfo(lcSession).noquote() << QStringLiteral("MAC-CANCEL undo action=%1").arg(action.rawValue());

    // The cancel already replaced the old id, so the resumed round gets one of its own, which the
    // run carries along for later checks.
    m_roundID = QUuid::createUuid();
    m_recordingTextContext = kept.textContext;
    m_opaqueSelectionProbe = kept.opaqueSelectionProbe;
    // Takes back the note made at the cancel and marks the capture as a stopped recording of the
    // new round.
    if (!kept.capturePath.isEmpty()) {
        m_services.history->noteCaptureCancelled(kept.capturePath, false);
        m_stoppedRecording = StoppedRecording{m_roundID, action, kept.capturePath};
    }
    setState(VoiceSessionState::processing(action));
    const QUuid progressToken = m_services.hud->showProcessing(modeOf(action), L10n::format(QStringLiteral("思考中")),
                                                               ThinkingProgressTiming(taskKindOf(action)),
                                                               [self = QPointer(this)] {
                                                                   if (self)
                                                                       self->cancelProcessing();
                                                               });
    // The member and the run share one source, so a cancel through the member is seen in
    // run.cancel.
    auto cancel = std::make_shared<CancelSource>();
    m_processingCancel = cancel;
    // The run's time starts at the undo, so the seconds spent on the notice do not count as
    // processing.
    const ProcessingRun run{m_roundID, action, progressToken, cancel->token(), cancel, now()};
    Async::spawn(resumeCancelledRecording(QPointer(this), kept, run), "voice session undo");
}

QCoro::Task<> VoiceSessionController::resumeCancelledRecording(QPointer<VoiceSessionController> self,
                                                                  CancelledRecording kept, ProcessingRun run)
{
    // With the controller gone nobody will process the audio, but the file must still be removed
    // once the stop has finished.
    if (!self) {
        co_await deleteWhenStopped(kept.stopTask);
        co_return;
    }
    std::optional<AudioRecording> recording;
    std::exception_ptr error;
    try {
        recording = co_await kept.stopTask.value();
    } catch (...) {
        error = std::current_exception();
    }
    // Worked out after the wait, because a cancel or a new round may have come meanwhile. `self`
    // is tested first, so nothing is read from a controller that is gone.
    const bool current = self && !run.cancel.isCancelled() && self->m_roundID == run.roundID
                         && self->m_state.isProcessing(run.action);
    // The stop failed, so there is no file to clean up. The error is shown only if this round is
    // still the one on display.
    if (!recording) {
        if (current)
            self->fail(textsOf(error).message, modeOf(run.action));
        co_return;
    }
    if (!current) {
        // No other task will take this file once the round is stale, so it is deleted here.
        QFile::remove(localPath(recording->url));
        co_return;
    }
    // The history line is opened before processing starts. The settings come from the kept copy,
    // not from the members, which may have changed since the cancel.
    self->beginHistoryLine(run, *recording);
    co_await self->processRecording(*recording, run, kept.knowledgeQuery, kept.offlineLocale, kept.shortPolicy,
                                    kept.speakerFocusAccount);
}
