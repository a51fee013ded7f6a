// The recorder's start sequence: one start from the call to the adopted capture, with its bounded
// waits, the permission retry and the clean-up of starts that finish late.
#include "audio/AudioRecorder.h"

#include "audio/AudioRecorderError.h"

#include "core/VelorError.h"
#include "core/Async.h"
#include "core/Background.h"
#include "core/Log.h"

#include "platform/audio/AudioSystem.h"
#include "platform/time/Clock.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// -1: not read yet, 0: refused, 1: granted.
std::atomic<int> cachedAuthorization{-1};

double uptimeNow()
{
    return Clock::shared().uptimeSeconds();
}

std::exception_ptr recorderError(AudioRecorderError::Code code)
{
    return std::make_exception_ptr(AudioRecorderError(code));
}

} // namespace

// What one start carries from the call into its completion task.
struct AudioRecorder::StartContext {
    SharedTask<AudioStartReport> previous;
    QUuid id;
    // Left invalid while an earlier start is still completing; runStartCompletion() fills it in
    // afterwards.
    SharedTask<EngineStartOutcome> captureTask;
    std::optional<QString> microphoneID;
    // Uptime in seconds at which the start was asked for. A retry after the permission prompt
    // keeps the same value.
    double issuedAt = 0;
    std::shared_ptr<CaptionFeeding> captionFeed;
};

AudioRecorder::AudioRecorder(QObject *parent) : QObject(parent)
{
    m_mailbox->attach(this, [this](const LevelMailbox::Update &update) { applyMailboxUpdate(update); });
}

AudioRecorder::~AudioRecorder()
{
    // Capture callbacks share ownership of the mailbox and may outlive the recorder, so it is
    // detached before the rest goes away.
    m_mailbox->detach();
    m_meteringTimer.cancel();
    if (m_keptExpiry)
        m_keptExpiry->cancel();
    // A refit still running on the kept unit is cancelled, as this recorder will not start with
    // that unit any more.
    if (m_keptUnit && m_keptUnit->refit)
        m_keptUnit->refit->cancel->cancel();
}

bool AudioRecorder::microphoneAuthorized()
{
    // An answer not read yet (-1) counts as not authorized here; cachedMicrophoneAuthorized()
    // tells the two apart.
    return cachedAuthorization.load() == 1;
}

std::optional<bool> AudioRecorder::cachedMicrophoneAuthorized()
{
    const int value = cachedAuthorization.load();
    if (value < 0)
        return std::nullopt;
    return value == 1;
}

void AudioRecorder::setMicrophoneAuthorized(bool authorized)
{
    cachedAuthorization.store(authorized ? 1 : 0);
}

bool AudioRecorder::isBusy() const
{
    // A pending start counts before any capture exists, which keeps a second start out. A start
    // whose ID was cleared, for example by the timeout, no longer counts even if its capture path
    // is still running.
    if (m_pendingStartID || m_activeQueue)
        return true;
    if (m_recorder && m_recorder->recorder && m_recorder->recorder->isRecording())
        return true;
    return m_activeUnit && m_activeUnit->engine().isRunning();
}

SharedTask<AudioStartReport> AudioRecorder::start(std::optional<QString> microphoneID,
                                                        std::shared_ptr<ListenGate> listenGate,
                                                        std::shared_ptr<CaptionFeeding> captionFeed,
                                                        BeforeStart beforeStart, std::optional<double> issuedAt)
{
    // Refused before any member is touched, so the running recording keeps its ID, gate and
    // meters.
    if (isBusy())
        return SharedTask<AudioStartReport>::failed(recorderError(AudioRecorderError::Code::alreadyRecording));

    // Identifies this start everywhere. After each wait the code compares it with m_pendingStartID
    // to learn whether the start is still wanted.
    const QUuid id = QUuid::createUuid();
    m_pendingStartID = id;
    m_pendingListenGate = std::move(listenGate);
    m_pendingBeforeStart = std::move(beforeStart);
    m_hasHeardSignal = false;
    m_audioBands.clear();
    Q_EMIT audioBandsChanged();
    m_audioLevel = 0;
    Q_EMIT audioLevelChanged(0);

    auto context = std::make_shared<StartContext>();
    context->previous = m_startCompletion;
    context->id = id;
    context->microphoneID = std::move(microphoneID);
    context->issuedAt = issuedAt.value_or(uptimeNow());
    context->captionFeed = std::move(captionFeed);
    // Behind an earlier start that is still completing, the capture path begins only once it is
    // done (the completion task makes it then).
    if (!context->previous.isValid())
        context->captureTask = makeCaptureTask(id, context->microphoneID, context->issuedAt, context->captionFeed);

    auto created = SharedTask<AudioStartReport>::create();
    // Stored before the coroutine is called, since QCoro tasks run at once up to their first
    // suspension. A completion that ended immediately would otherwise find no ID of its own to
    // clear, and a finished task would stay behind.
    m_startCompletion = created.first;
    m_startCompletionID = id;
    SharedTask<AudioStartReport>::fulfil(created.second, runStartCompletion(QPointer<AudioRecorder>(this), context));
    return created.first;
}

SharedTask<EngineStartOutcome> AudioRecorder::makeCaptureTask(const QUuid &id, std::optional<QString> microphoneID,
                                                                 double issuedAt,
                                                                 std::shared_ptr<CaptionFeeding> captionFeed)
{
    StartCaptureParameters parameters;
    // The kept unit is handed over to this capture attempt, together with the task of a refit that
    // may still be running on it.
    parameters.keptUnit = takeKeptUnit();
    if (parameters.keptUnit && parameters.keptUnit->refit)
        parameters.keptRefit = parameters.keptUnit->refit->task;
    // Copied, not moved, as is the gate below: a retry after the permission prompt builds its
    // parameters from the same members.
    parameters.beforeStart = m_pendingBeforeStart;
    parameters.backgroundStop = m_backgroundStop;
    parameters.microphoneID = std::move(microphoneID);
    parameters.issuedAt = issuedAt;
    parameters.listenGate = m_pendingListenGate;
    parameters.captionFeed = std::move(captionFeed);
    // Holds the mailbox and the start's ID instead of the recorder, so a late capture can still
    // post after the recorder is gone, and its levels can be told from those of a newer start.
    parameters.levelHandler = [mailbox = m_mailbox, id](double level, const FrequencyBands::Values &bands) {
        mailbox->post(level, bands, id);
    };
    parameters.configurationChanged = [recorder = QPointer<AudioRecorder>(this)](const std::shared_ptr<EngineUnit> &unit) {
        // The QPointer is tested on the GUI thread, inside the posted call, because the recorder
        // may be destroyed between posting and running.
        Async::postToGuiThread([recorder, unit] {
            if (recorder)
                recorder->engineConfigurationChanged(unit);
        });
    };
    return SharedTask<EngineStartOutcome>::launch(startCapture(std::move(parameters)));
}

// Carries one start from the wait for its predecessor to adoption. It works through a QPointer
// because the recorder may be destroyed during any of its waits, so the pointer is tested again
// after each one. A start that lost its pending ID in the meantime ends as startCancelled.
QCoro::Task<AudioStartReport> AudioRecorder::runStartCompletion(QPointer<AudioRecorder> recorder,
                                                                      std::shared_ptr<StartContext> context)
{
    if (context->previous.isValid())
        co_await context->previous.completion();
    if (!recorder)
        throw AudioRecorderError(AudioRecorderError::Code::startCancelled);

    // From here on, whatever the outcome, this start's completion is cleared when it ends.
    struct ClearCompletion {
        QPointer<AudioRecorder> recorder;
        QUuid id;
        ~ClearCompletion()
        {
            // A newer start may have stored its own completion by now. If start B was called while
            // A was completing, the ID is B's, and A leaves it alone.
            if (recorder && recorder->m_startCompletionID == id) {
                recorder->m_startCompletion = {};
                recorder->m_startCompletionID.reset();
            }
        }
    } clearCompletion{recorder, context->id};

    // This start had to queue behind another. If it was cancelled meanwhile, it ends here without
    // opening a capture.
    if (!context->captureTask.isValid()) {
        if (recorder->m_pendingStartID != context->id)
            throw AudioRecorderError(AudioRecorderError::Code::startCancelled);
        context->captureTask = recorder->makeCaptureTask(context->id, context->microphoneID, context->issuedAt,
                                                         context->captionFeed);
    }

    std::optional<EngineStartOutcome> outcome = co_await recorder->awaitStart(context->captureTask, context->id);
    if (!recorder)
        throw AudioRecorderError(AudioRecorderError::Code::startCancelled);
    // awaitStart() has already cleared the pending ID and arranged the clean-up, so only the error
    // is left to report.
    if (!outcome)
        throw AudioRecorderError(AudioRecorderError::Code::startTimedOut);

    if (outcome->kind == EngineStartOutcome::Kind::microphoneNotAuthorized) {
        if (recorder->m_pendingStartID != context->id)
            throw AudioRecorderError(AudioRecorderError::Code::startCancelled);
        // This wait has no time limit of its own. The pending ID stays set meanwhile, so isBusy()
        // keeps other starts out while the user decides.
        const bool granted = co_await requestMicrophoneAccess();
        if (!recorder)
            throw AudioRecorderError(AudioRecorderError::Code::startCancelled);
        // Tested before the check for cancellation, so a refusal is reported as microphoneDenied
        // even if the start was cancelled in the meantime.
        if (!granted) {
            recorder->clearPendingStart(context->id);
            throw AudioRecorderError(AudioRecorderError::Code::microphoneDenied);
        }
        if (recorder->m_pendingStartID != context->id)
            throw AudioRecorderError(AudioRecorderError::Code::startCancelled);
        // The first attempt ended without a capture, so a new one is made, with a full
        // kStartTimeout of its own.
        SharedTask<EngineStartOutcome> retry = recorder->makeCaptureTask(context->id, context->microphoneID,
                                                                         context->issuedAt, context->captionFeed);
        std::optional<EngineStartOutcome> second = co_await recorder->awaitStart(retry, context->id);
        if (!recorder)
            throw AudioRecorderError(AudioRecorderError::Code::startCancelled);
        if (!second)
            throw AudioRecorderError(AudioRecorderError::Code::startTimedOut);
        // A second refusal is adopted as it is: microphoneDenied, without asking again.
        co_return recorder->adopt(*second, context->id);
    }
    co_return recorder->adopt(*outcome, context->id);
}

QCoro::Task<std::optional<EngineStartOutcome>> AudioRecorder::awaitStart(SharedTask<EngineStartOutcome> task,
                                                                            QUuid startID)
{
    // The recorder may be destroyed during the wait. After it, only this pointer decides whether
    // members can be touched.
    QPointer<AudioRecorder> recorder(this);
    // Neither the capture path nor the sleeping racer is cancelled: the first to finish wins.
    if (co_await task.finishesWithin(kStartTimeout)) {
        if (const EngineStartOutcome *outcome = task.result())
            co_return *outcome;
        // An exception from the capture path becomes an outcome of kind failed, so adopt() logs
        // and reports both sorts of failure in one place and checks there whether the start is
        // still current.
        EngineStartOutcome failed;
        failed.kind = EngineStartOutcome::Kind::failed;
        failed.error = task.error();
        co_return failed;
    }
    qCWarning(lcRecorder).noquote() << QStringLiteral("MAC-START mic start timed out after %1ms → giving up this round")
                                           .arg(qint64(kStartTimeout.count()));
    // Must come before the late clean-up is spawned: adopt() would otherwise still see the start
    // as current and take over a capture whose caller has already been told of the timeout.
    if (recorder)
        recorder->clearPendingStart(startID);
    Async::spawn(lateCleanup(recorder, task, startID), "late start clean-up");
    co_return std::nullopt;
}

// Waits without limit for a start that timed out and then disposes of what it opened. A task that
// ended with an exception has no result and nothing to dispose of here.
QCoro::Task<> AudioRecorder::lateCleanup(QPointer<AudioRecorder> recorder, SharedTask<EngineStartOutcome> task,
                                            QUuid startID)
{
    co_await task.completion();
    if (const EngineStartOutcome *outcome = task.result()) {
        if (recorder) {
            // The start is no longer current, so adopting the outcome cleans its capture up.
            try {
                recorder->adopt(*outcome, startID);
            } catch (...) {
            }
        } else {
            // Nobody is left to keep an engine warm: tear everything of the late capture down.
            EngineStartOutcome late = *outcome;
            co_await Background::run([late] {
                if (late.queue)
                    late.queue->teardown();
                if (late.unit)
                    late.unit->teardown();
                if (late.legacy && late.legacy->recorder)
                    late.legacy->recorder->stop();
                if (!late.url.isEmpty())
                    QFile::remove(late.url);
            }).completion();
        }
    }
    qCWarning(lcRecorder).noquote() << "MAC-START timed-out start finally returned; cleaned up";
}

void AudioRecorder::clearPendingStart(const QUuid &startID)
{
    // Compares first, so an outdated start cannot clear the ID of a newer one.
    if (m_pendingStartID == startID)
        m_pendingStartID.reset();
}

// Takes over the capture of a start that is still current, or discards it and throws. The active
// capture is stored before finishAdoption() clears the pending ID. Each capture kind has its own
// member, and isBusy() looks at all three. For an outdated start no branch returns normally.
AudioStartReport AudioRecorder::adopt(const EngineStartOutcome &outcome, const QUuid &startID)
{
    const bool current = m_pendingStartID == startID;
    auto finishAdoption = [&] {
        clearPendingStart(startID);
        m_currentURL = outcome.url;
        // The recording's duration counts from adoption, not from the call to start().
        m_startDate = Clock::shared().uptime();
        return outcome.report;
    };

    switch (outcome.kind) {
    case EngineStartOutcome::Kind::queueStarted:
        if (current) {
            m_activeQueue = outcome.queue;
            m_activeCaptureID = startID;
            return finishAdoption();
        } else {
            std::shared_ptr<AudioQueueCapture> capture = outcome.queue;
            {
                // Sealed right here, so the file is closed before it is removed below. Only the
                // blocking stop goes to the background, where teardown() seals once more without
                // effect.
                std::lock_guard locker(capture->sink().lock);
                capture->sink().seal();
            }
            chainBackgroundStop(Background::run([capture] { capture->teardown(); }));
            QFile::remove(outcome.url);
            throw AudioRecorderError(AudioRecorderError::Code::startCancelled);
        }
    case EngineStartOutcome::Kind::started:
        if (current) {
            m_activeUnit = outcome.unit;
            m_activeCaptureID = startID;
            return finishAdoption();
        } else {
            retire(outcome.unit, QStringLiteral("cancelled-during-start"), false);
            QFile::remove(outcome.url);
            throw AudioRecorderError(AudioRecorderError::Code::startCancelled);
        }
    case EngineStartOutcome::Kind::legacy:
        if (current) {
            m_recorder = outcome.legacy;
            m_activeCaptureID = startID;
            // This kind of recorder is polled for its level; a timer does that for as long as the
            // recording is active.
            startMeteringTimer();
            return finishAdoption();
        } else {
            discardLegacyRecorder(outcome.legacy, outcome.url);
            throw AudioRecorderError(AudioRecorderError::Code::startCancelled);
        }
    case EngineStartOutcome::Kind::failed:
        // A failure of an outdated start is reported as a cancellation and not logged, since
        // nobody is waiting for that capture any more.
        if (!current)
            throw AudioRecorderError(AudioRecorderError::Code::startCancelled);
        qCWarning(lcRecorder).noquote() << QStringLiteral("MAC-START mic failed (%1) %2")
                                               .arg(logDescription(outcome.error), outcome.report.logSummary());
        // Cleared before throwing, or isBusy() would stay true and refuse each later start.
        clearPendingStart(startID);
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        throw AudioRecorderError(AudioRecorderError::Code::startCancelled);
    // There is no capture to discard, so the outcome is the same for a current and an outdated
    // start; for the latter, clearing the ID has no effect.
    case EngineStartOutcome::Kind::microphoneNotAuthorized:
        clearPendingStart(startID);
        throw AudioRecorderError(AudioRecorderError::Code::microphoneDenied);
    }
    throw AudioRecorderError(AudioRecorderError::Code::startCancelled);
}

std::optional<qint64> AudioRecorder::recordedMilliseconds() const
{
    if (!m_startDate)
        return std::nullopt;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::shared().uptime() - *m_startDate);
    // Null means that no start date is set. A negative difference is reported as 0.
    return std::max<qint64>(0, elapsed.count());
}

void AudioRecorder::chainBackgroundStop(SharedTask<void> work)
{
    // The pieces already run side by side; the chain only completes once all of them have.
    auto chain = [](SharedTask<void> previous, SharedTask<void> piece) -> QCoro::Task<> {
        if (previous.isValid())
            co_await previous.completion();
        co_await piece.completion();
    };
    // The old chain is passed by value before the member is replaced, so no earlier piece is lost.
    // Two pieces begun together that take 300 ms and 100 ms complete the chain after about 300 ms,
    // not 400 ms.
    m_backgroundStop = SharedTask<void>::launch(chain(m_backgroundStop, std::move(work)));
}

// Waits, up to kTeardownSettleBound, for a start in progress and for background stops. It returns
// normally in both cases, so a caller learns of a timeout only from the log and must not take a
// return as proof that the teardown is done.
QCoro::Task<> AudioRecorder::engineTeardownSettled()
{
    // Copies keep the tasks usable during the wait, even if the members are replaced or the
    // recorder is destroyed.
    SharedTask<AudioStartReport> completion = m_startCompletion;
    SharedTask<void> stop = m_backgroundStop;
    if (!completion.isValid() && !stop.isValid())
        co_return;

    auto waitAll = [](QPointer<AudioRecorder> recorder, SharedTask<AudioStartReport> completion,
                      SharedTask<void> stop) -> QCoro::Task<> {
        if (completion.isValid())
            co_await completion.completion();
        if (stop.isValid())
            co_await stop.completion();
        // The completion may have added teardown of its own.
        if (recorder && recorder->m_backgroundStop.isValid())
            co_await recorder->m_backgroundStop.completion();
    };
    SharedTask<void> waiter = SharedTask<void>::launch(waitAll(QPointer<AudioRecorder>(this), completion, stop));
    const double t0 = uptimeNow();
    const bool settled = co_await waiter.finishesWithin(kTeardownSettleBound);
    const qint64 waited = qint64((uptimeNow() - t0) * 1000);
    if (settled)
        qCInfo(lcRecorder).noquote() << QStringLiteral("MAC-REC engine teardown settled waited=%1ms").arg(waited);
    else
        qCWarning(lcRecorder).noquote() << QStringLiteral("MAC-REC engine teardown wait timed out after %1ms").arg(waited);
}

QCoro::Task<bool> AudioRecorder::requestMicrophoneAccess()
{
    audio::AudioSystem &system = audio::AudioSystem::shared();
    switch (system.microphoneAuthorization()) {
    case audio::MicrophoneAuthorization::authorized:
        co_return true;
    // Already decided, so the answer is false without asking the system again.
    case audio::MicrophoneAuthorization::denied:
    case audio::MicrophoneAuthorization::restricted:
        co_return false;
    case audio::MicrophoneAuthorization::notDetermined:
        break;
    }
    auto created = SharedTask<bool>::create();
    SharedTask<bool>::Promise promise = created.second;
    system.requestMicrophoneAccess([promise](bool granted) mutable {
        // The cached answer is atomic and can be stored on whatever thread the callback uses. The
        // promise is fulfilled on the GUI thread, so the waiting start goes on there.
        setMicrophoneAuthorized(granted);
        Async::postToGuiThread([promise, granted]() mutable { promise.setValue(granted); });
    });
    co_return co_await created.first.value();
}

void AudioRecorder::deliverLevel(double level, const FrequencyBands::Values &bands, const QUuid &startID)
{
    m_mailbox->post(level, bands, startID);
}

void AudioRecorder::applyMailboxUpdate(const LevelMailbox::Update &update)
{
    // Both IDs are accepted because levels can arrive before adoption, when the start is only
    // pending. With neither ID set, each update is dropped.
    if (m_pendingStartID != update.startID && m_activeCaptureID != update.startID)
        return; // an update of a capture that was stopped or replaced meanwhile
    // Taken separately from the level, so a signal counts as heard even if the level in this
    // update is 0.
    if (update.heardSignal)
        m_hasHeardSignal = true;
    QList<double> bands;
    bands.reserve(int(update.bands.size()));
    for (float band : update.bands)
        bands.append(double(band));
    applyLevel(update.level, bands);
}

void AudioRecorder::applyLevel(double level, const QList<double> &bands)
{
    // NaN is replaced first, because its comparisons are false and clamp would let it through. For
    // example 1.3 becomes 1, -0.2 becomes 0 and NaN becomes 0.
    const double clamped = std::clamp(std::isnan(level) ? 0.0 : level, 0.0, 1.0);
    // Set here but not cleared by silence: once heard, a signal counts until start() or
    // resetMeters() clears the flag.
    if (clamped > 0)
        m_hasHeardSignal = true;
    QList<double> clampedBands;
    clampedBands.reserve(bands.size());
    for (double band : bands)
        clampedBands.append(std::clamp(std::isnan(band) ? 0.0 : band, 0.0, 1.0));
    // Bands are replaced and announced before the level, so a slot connected to audioBandsChanged
    // still sees the previous level.
    m_audioBands = std::move(clampedBands);
    Q_EMIT audioBandsChanged();
    m_audioLevel = clamped;
    Q_EMIT audioLevelChanged(clamped);
}

void AudioRecorder::resetMeters()
{
    // The timer stops before the values are cleared, so that no later tick fills them again.
    m_meteringTimer.cancel();
    m_meteringTimer = {};
    m_hasHeardSignal = false;
    m_audioBands.clear();
    Q_EMIT audioBandsChanged();
    m_audioLevel = 0;
    Q_EMIT audioLevelChanged(0);
}

void AudioRecorder::startMeteringTimer()
{
    // Ends a timer left from an earlier recording, so that two do not feed the meters at once.
    m_meteringTimer.cancel();
    // 1/60 s, to the millisecond the scheduler counts in.
    m_meteringTimer = Scheduler::shared().every(std::chrono::milliseconds(17), this, [this] { handleMeteringTimer(); });
}

void AudioRecorder::handleMeteringTimer()
{
    // A tick may come when the recorder is gone or has stopped; the last values then stay until
    // they are reset.
    if (!m_recorder || !m_recorder->recorder || !m_recorder->recorder->isRecording())
        return;
    // The meters are refreshed first, so that the power read next belongs to this tick.
    m_recorder->recorder->updateMeters();
    const float power = m_recorder->recorder->averagePower(0);
    // The value goes straight to applyLevel(), without the mailbox and its ID check. The empty
    // list clears the bands, as this path supplies a level only.
    applyLevel(levelOfDecibels(power), {});
}
