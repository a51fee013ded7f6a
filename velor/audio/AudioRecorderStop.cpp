// The stop side of the recorder: ending a capture into a recording, abandoning one, and the life
// of the single warm engine kept between rounds (refit, idle expiry, drops).
#include "audio/AudioRecorder.h"

#include "audio/AudioRecorderError.h"
#include "audio/UploadStream.h"
#include "audio/PlatformCallGuard.h"
#include "audio/RecorderDefaults.h"

#include "core/VelorError.h"
#include "core/Async.h"
#include "core/Background.h"
#include "core/Log.h"

#include "platform/time/Clock.h"
#include "platform/session/SessionEvents.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace {

// Waits `delay`; false when `token` fired first.
QCoro::Task<bool> waitedOut(std::chrono::milliseconds delay, CancelToken token)
{
    // The catch only notes the cancellation, so callers get a plain false and never have to handle
    // CancelledError.
    bool cancelled = false;
    try {
        co_await Async::sleepFor(delay, token);
    } catch (const CancelledError &) {
        cancelled = true;
    }
    // The token is asked again because it can fire just as the sleep ends normally; that counts as
    // cancelled too.
    co_return !cancelled && !token.isCancelled();
}

double uptimeNow()
{
    return Clock::shared().uptimeSeconds();
}

// Reads the same clock as uptimeNow, but as the raw count of uptime() instead of seconds. stop()
// uses it as the cutoff stamp for the queue's sink.
std::uint64_t hostNow()
{
    return std::uint64_t(Clock::shared().uptime().count());
}

// Wraps the code as an exception pointer, so stop() can hand back a failed task instead of
// throwing at its caller.
std::exception_ptr recorderError(AudioRecorderError::Code code)
{
    return std::make_exception_ptr(AudioRecorderError(code));
}

AudioRecording recording(const QString &path, qint64 durationMs,
                            std::optional<AudioInterruptionCause> interruption = std::nullopt)
{
    return AudioRecording{QUrl::fromLocalFile(path), durationMs, interruption};
}

// Frames in a closed 16-bit mono WAV file with the 44-byte header.
qint64 millisecondsSince(std::chrono::nanoseconds start)
{
    // Whole milliseconds, rounded down; a start that lies ahead of the clock gives 0, not a
    // negative length.
    return std::max<qint64>(0, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::shared().uptime() - start).count());
}

// Derives the frame count from the file size alone: 32044 bytes less the header is 32000 bytes, or
// 16000 frames of two bytes. A file with a header only, or none at all, counts as 0.
qint64 wavFrames(const QString &path)
{
    const qint64 size = QFileInfo(path).size();
    return size > 44 ? (size - 44) / 2 : 0;
}

// Finishes the queue capture and turns it into a recording. An interrupted capture still succeeds
// if it has frames; a capture without frames, or one whose finish throws, loses its file and ends
// in captureFailed.
QCoro::Task<AudioRecording> sealQueueRecording(std::shared_ptr<AudioQueueCapture> capture, QString url)
{
    // Both failure paths store their cause here, so they share one cleanup after the try block.
    // The cause goes to the log only: callers see captureFailed even when it was notRecording.
    std::exception_ptr error;
    try {
        const AudioQueueCapture::FinishResult result = co_await AudioQueueCapture::finish(capture);
        if (result.frames > 0) {
            qCInfo(lcRecorder).noquote() << QStringLiteral("MAC-REC queue sealed frames=%1 tailReceived=%2")
                                                .arg(result.frames)
                                                .arg(result.tailReceived ? QStringLiteral("true") : QStringLiteral("false"));
            if (result.interruption) {
                // The capture ended early; what it recorded is the recording.
                qCWarning(lcRecorder).noquote()
                    << QStringLiteral("MAC-REC queue ended early cause=%1 error=%2 → keeping %3 frames")
                           .arg(result.interruption->rawValue(), logDescription(result.failure))
                           .arg(result.frames);
            }
            // The length comes from the frames written, not from elapsed time: 48000 frames at a
            // rate of 16000 give 3000 ms.
            co_return recording(url, qint64(double(result.frames) / capture->sampleRate() * 1000.0),
                                result.interruption);
        }
        error = recorderError(AudioRecorderError::Code::notRecording);
    } catch (...) {
        error = std::current_exception();
    }
    QFile::remove(url);
    qCWarning(lcRecorder).noquote() << QStringLiteral("MAC-REC audio queue finish failed: %1")
                                           .arg(logDescription(error));
    throw AudioRecorderError(AudioRecorderError::Code::captureFailed);
}

} // namespace

// Tries the queue, then the engine unit, then the file recorder. Each branch moves its capture and
// path out of the members before doing anything else, so a second stop finds them empty and fails
// with notRecording. The queue branch returns a task that is still sealing; the others return one
// that is already settled.
SharedTask<AudioRecording> AudioRecorder::stop()
{
    m_activeCaptureID.reset();

    if (m_activeQueue && !m_currentURL.isEmpty()) {
        std::shared_ptr<AudioQueueCapture> capture = std::exchange(m_activeQueue, nullptr);
        const QString url = std::exchange(m_currentURL, QString());
        m_startDate.reset();
        resetMeters();
        // The recording ends now: audio stamped after this moment is not part of it.
        capture->sink().setCutoff(hostNow());
        SharedTask<AudioRecording> sealing = SharedTask<AudioRecording>::launch(sealQueueRecording(capture, url));
        // The lambda captures nothing and takes both values as parameters: a coroutine keeps
        // copies of its parameters in its frame, while captures would die with the lambda object
        // at the first suspension.
        auto teardownAfter = [](SharedTask<AudioRecording> sealing,
                                std::shared_ptr<AudioQueueCapture> capture) -> QCoro::Task<> {
            // Teardown must not start before sealing is over, because sealQueueRecording still
            // works on the same capture.
            co_await sealing.completion();
            co_await Background::run([capture] { capture->teardown(); }).completion();
        };
        chainBackgroundStop(SharedTask<void>::launch(teardownAfter(sealing, capture)));
        return sealing;
    }

    if (m_activeUnit) {
        std::shared_ptr<EngineUnit> unit = std::exchange(m_activeUnit, nullptr);
        const QString url = std::exchange(m_currentURL, QString());
        const std::optional<std::chrono::nanoseconds> startDate = std::exchange(m_startDate, std::nullopt);
        resetMeters();
        // With the engine still running, the length is the time since startDate. The unit is
        // retired without force, so it may be kept warm for the next round.
        if (unit->engine().isRunning() && !url.isEmpty() && startDate) {
            retire(unit, QStringLiteral("stop"), false); // closes the capture file
            return SharedTask<AudioRecording>::ready(recording(url, millisecondsSince(*startDate)));
        }
        // The engine stopped by itself (its device went away): keep what it recorded.
        std::int64_t frames = 0;
        double rate = 0;
        {
            // Frames and rate have to be read before retire, which moves the session out of the
            // sink and destroys it.
            std::lock_guard locker(unit->sink->lock);
            if (unit->sink->session) {
                frames = unit->sink->session->frames;
                rate = unit->sink->session->sampleRate;
            }
        }
        const bool invalidated = unit->isInvalidated();
        // Forced, so an engine that stopped by itself is never kept, whatever its other state.
        retire(unit, QStringLiteral("engine-not-running"), true);
        // Here the length comes from the frames, since the moment the engine stopped is not known:
        // 8000 frames at a rate of 16000 give 500 ms.
        if (frames > 0 && rate > 0 && !url.isEmpty()) {
            const AudioInterruptionCause cause = invalidated ? AudioInterruptionCause::routeDisconnected
                                                             : AudioInterruptionCause::unknown;
            qCWarning(lcRecorder).noquote() << QStringLiteral("MAC-REC engine ended early cause=%1 → keeping %2 frames")
                                                   .arg(cause.rawValue())
                                                   .arg(frames);
            return SharedTask<AudioRecording>::ready(
                recording(url, qint64(double(frames) / rate * 1000.0), cause));
        }
        if (!url.isEmpty())
            QFile::remove(url);
        return SharedTask<AudioRecording>::failed(recorderError(AudioRecorderError::Code::notRecording));
    }

    if (m_recorder) {
        std::shared_ptr<LegacyRecorder> legacy = std::exchange(m_recorder, nullptr);
        const QString url = std::exchange(m_currentURL, QString());
        const std::optional<std::chrono::nanoseconds> startDate = std::exchange(m_startDate, std::nullopt);
        resetMeters();
        // Has to be asked before stop(), after which it could no longer tell a live recorder from
        // one that had already ended.
        const bool wasRecording = legacy->recorder && legacy->recorder->isRecording();
        if (legacy->recorder)
            legacy->recorder->stop(); // completes the file
        if (wasRecording && !url.isEmpty() && startDate)
            return SharedTask<AudioRecording>::ready(recording(url, millisecondsSince(*startDate)));
        // The file recorder stopped by itself: hand on what it wrote, or clean it up.
        const qint64 frames = url.isEmpty() ? 0 : wavFrames(url);
        // The length assumes 16000 frames per second: 24000 frames give 1500 ms. The size is read
        // after stop(), when the file is complete.
        if (frames > 0) {
            qCWarning(lcRecorder).noquote() << QStringLiteral("MAC-REC file recorder ended early → keeping %1 frames").arg(frames);
            return SharedTask<AudioRecording>::ready(
                recording(url, frames * 1000 / 16000, AudioInterruptionCause::unknown));
        }
        if (!url.isEmpty())
            QFile::remove(url);
        return SharedTask<AudioRecording>::failed(recorderError(AudioRecorderError::Code::notRecording));
    }

    // Reached when no branch above returned; this is the only path through stop() that clears the
    // pending start.
    m_pendingStartID.reset();
    return SharedTask<AudioRecording>::failed(recorderError(AudioRecorderError::Code::notRecording));
}

// Abandons whatever is pending or active and deletes its file, without producing a recording.
// Every kind of capture is stopped or sealed before the file is removed, and the path is cleared
// last because the stream lookup and the removal both need it. With nothing active it just resets
// the members.
void AudioRecorder::cancel()
{
    m_pendingStartID.reset();
    m_activeCaptureID.reset();
    resetMeters();
    if (m_recorder && m_recorder->recorder)
        m_recorder->recorder->stop();

    if (m_activeQueue) {
        std::shared_ptr<AudioQueueCapture> capture = std::exchange(m_activeQueue, nullptr);
        {
            // The sink is sealed here on the calling thread, under its lock; only the teardown is
            // left to the background.
            std::lock_guard locker(capture->sink().lock);
            capture->sink().seal();
        }
        chainBackgroundStop(Background::run([capture] { capture->teardown(); }));
    }
    // Closes the capture file before it is deleted below. Cancelling does not force destruction,
    // so the engine can still be kept.
    if (m_activeUnit)
        retire(std::exchange(m_activeUnit, nullptr), QStringLiteral("cancel"), false);
    if (!m_currentURL.isEmpty()) {
        UploadStream::take(m_currentURL).reset(); // the stream goes with its recording
        QFile::remove(m_currentURL);
    }
    m_recorder.reset();
    m_currentURL.clear();
    m_startDate.reset();
}

// Ends a unit's session, closes its file and then decides whether the engine stays warm or is torn
// down. The file is closed on the calling thread before this returns, so stop() can hand out its
// path at once.
void AudioRecorder::retire(std::shared_ptr<EngineUnit> unit, const QString &why, bool forceDestroy)
{
    std::unique_ptr<TapSession> session;
    {
        // Once the session is moved out, the frame count and the file can be used without holding
        // the sink's lock.
        std::lock_guard locker(unit->sink->lock);
        session = std::move(unit->sink->session);
    }
    // Must be read before the session is reset, as the verdict below depends on it.
    const std::int64_t frames = session ? session->frames : 0;
    if (session && session->file)
        session->file->close();
    session.reset();

    // Stays 0 for a unit that never started, which keeps such a unit clear of the noFrames
    // verdict.
    qint64 ranMs = 0;
    bool invalidated = false;
    {
        std::lock_guard locker(unit->lock);
        if (unit->startedAt)
            ranMs = millisecondsSince(*unit->startedAt);
        invalidated = unit->invalidated;
    }

    // An empty reason means keep. The first match wins, so it also decides what the log says. An
    // engine that ran 2000 ms without a frame is destroyed, while one stopped after 400 ms without
    // a frame is kept, since it may just not have had time to deliver.
    QString destroyReason;
    if (forceDestroy)
        destroyReason = QStringLiteral("invalidated");
    else if (unit->voiceProcessing)
        destroyReason = QStringLiteral("voiceProcessing");
    else if (RecorderDefaults::noKeptEngine())
        destroyReason = QStringLiteral("disabled");
    else if (invalidated)
        destroyReason = QStringLiteral("invalidated");
    else if (frames <= 0 && ranMs >= 1500)
        destroyReason = QStringLiteral("noFrames");

    if (destroyReason.isEmpty()) {
        qCInfo(lcRecorder).noquote() << QStringLiteral("MAC-REC retire why=%1 verdict=keep frames=%2 ran=%3ms")
                                            .arg(why)
                                            .arg(frames)
                                            .arg(ranMs);
        keepEngine(unit);
        return;
    }
    qCInfo(lcRecorder).noquote() << QStringLiteral("MAC-REC retire why=%1 verdict=destroy(%2) frames=%3 ran=%4ms")
                                        .arg(why, destroyReason)
                                        .arg(frames)
                                        .arg(ranMs);
    // The captured pointer keeps the unit alive until its teardown has run.
    chainBackgroundStop(Background::run([unit] { unit->teardown(); }));
}

// Makes the unit the single kept engine and starts its two timed jobs, the refit and the expiry,
// each with its own cancel source. Any engine kept before is dropped first, which also cancels its
// jobs while the members still refer to them.
void AudioRecorder::keepEngine(std::shared_ptr<EngineUnit> unit)
{
    dropKeptEngine(nullptr, QStringLiteral("replaced"));
    m_keptUnit = unit;
    installLifecycleObservers();

    // One stop task serves two users: the chain of background stops and the refit, which may not
    // touch the engine until it has stopped.
    SharedTask<void> stopTask = Background::run([unit] { unit->stopEngine(); });
    chainBackgroundStop(stopTask);

    auto refitCancel = std::make_shared<CancelSource>();
    unit->refit = EngineUnit::Refit{
        SharedTask<void>::launch(runRefit(QPointer<AudioRecorder>(this), unit, stopTask, refitCancel->token())),
        refitCancel};

    m_keptExpiry = std::make_shared<CancelSource>();
    Async::spawn(runKeptExpiry(QPointer<AudioRecorder>(this), unit, m_keptExpiry->token()), "kept engine expiry");
}

// Prepares a stopped engine for the next start: it waits for the stop, pauses, refits, pauses
// again and checks that the engine is really idle. The recorder may be destroyed while this is
// suspended, so the pointer is tested before each use. The unit is held by shared pointer and
// outlives that.
QCoro::Task<> AudioRecorder::runRefit(QPointer<AudioRecorder> recorder, std::shared_ptr<EngineUnit> unit,
                                         SharedTask<void> stopTask, CancelToken token)
{
    co_await stopTask.completion();
    const bool stillRunning = co_await Background::run([unit] { return unit->engine().isRunning(); }).value();
    if (stillRunning) {
        {
            // Marked before the drop, so the unit counts as invalidated even if it is no longer
            // the kept one.
            std::lock_guard locker(unit->lock);
            unit->invalidated = true;
        }
        qCWarning(lcRecorder).noquote() << "MAC-REC engine still running after stop → not kept";
        if (recorder)
            recorder->dropKeptEngine(unit, QStringLiteral("stillRunning"));
        co_return;
    }

    // A cancelled wait returns without dropping anything: whoever cancelled has already taken or
    // dropped the unit.
    if (!co_await waitedOut(std::chrono::seconds(1), token))
        co_return;

    const RefitResult refit = co_await Background::run([unit] { return refitKeptEngine(*unit); }).value();
    // Stale covers a changed device, an invalidated unit and a failed refit alike; in each case
    // the engine is given up rather than repaired.
    if (refit.stale) {
        if (recorder)
            recorder->dropKeptEngine(unit, QStringLiteral("stale-before-refit"));
        co_return;
    }

    if (!co_await waitedOut(std::chrono::seconds(1), token))
        co_return;

    struct IdleState {
        std::optional<bool> inputRunning;
        bool engineRunning = false;
    };
    // Both queries run in the background after the second pause, so they see the state the engine
    // settled into.
    const IdleState idle = co_await Background::run([unit] {
                               return IdleState{processInputRunning(), unit->engine().isRunning()};
                           }).value();
    const QString inputText = !idle.inputRunning ? QStringLiteral("unknown")
                              : *idle.inputRunning ? QStringLiteral("yes")
                                                   : QStringLiteral("no");
    qCInfo(lcRecorder).noquote() << QStringLiteral("MAC-REC kept engine ready refit=%1ms idleInputRunning=%2 engineRunning=%3")
                                        .arg(refit.milliseconds)
                                        .arg(inputText, idle.engineRunning ? QStringLiteral("true") : QStringLiteral("false"));
    // An unknown input state does not count as running: an empty optional compares unequal to
    // true, so the engine is kept.
    if ((idle.engineRunning || idle.inputRunning == true) && recorder)
        recorder->dropKeptEngine(unit, QStringLiteral("idle-input-running"));
}

// Drops the unit once its lifetime has passed, unless it was taken or dropped earlier, which
// cancels the token. Naming the unit protects a successor from a late expiry.
QCoro::Task<> AudioRecorder::runKeptExpiry(QPointer<AudioRecorder> recorder, std::shared_ptr<EngineUnit> unit,
                                              CancelToken token)
{
    if (co_await waitedOut(kKeptEngineLifetime, token) && recorder)
        recorder->dropKeptEngine(unit, QStringLiteral("idle-timeout"));
}

// Reinstalls the tap and prepares the engine if needed, returning the time taken and whether the
// unit is stale. Called through Background::run, so it works on the unit alone and leaves the drop
// to runRefit.
AudioRecorder::RefitResult AudioRecorder::refitKeptEngine(EngineUnit &unit)
{
    const double started = uptimeNow();
    const QString key = deviceKey(unit.preferredMicrophoneID);
    if (unit.isInvalidated() || key != unit.deviceKey)
        return {0, true};
    // The tap formats still hold, so nothing needs refitting; this reports 0 ms and not stale.
    if (unit.tapFormatsNow())
        return {0, false};
    if (!installTap(unit))
        return {0, true};
    try {
        // prepare() can raise a platform exception. Either kind of failure is logged and turned
        // into stale, so nothing escapes into the background task.
        guardPlatformCall(QStringLiteral("refit.prepare"), [&] { unit.engine().prepare(); });
    } catch (const PlatformCallException &raised) {
        qCWarning(lcRecorder).noquote() << QStringLiteral("MAC-REC refit prepare raised (%1) → drop kept engine")
                                               .arg(raised.label + QStringLiteral(": ") + raised.name + QLatin1Char(' ')
                                                    + raised.reason.value_or(QStringLiteral("-")));
        return {0, true};
    } catch (...) {
        qCWarning(lcRecorder).noquote() << QStringLiteral("MAC-REC refit prepare raised (%1) → drop kept engine")
                                               .arg(logDescription(std::current_exception()));
        return {0, true};
    }
    // Seconds to rounded milliseconds: 0.0126 s becomes 13.
    return {int(std::lround((uptimeNow() - started) * 1000.0)), false};
}

// Drops the kept engine. A null unit means whichever one is kept; otherwise the call does nothing
// unless that very unit is still kept, so late calls from the refit, the expiry or a configuration
// change cannot hit a unit in use or a newer one.
void AudioRecorder::dropKeptEngine(std::shared_ptr<EngineUnit> unit, const QString &why)
{
    if (!m_keptUnit || (unit && unit != m_keptUnit))
        return;
    std::shared_ptr<EngineUnit> kept = std::exchange(m_keptUnit, nullptr);
    if (m_keptExpiry) {
        m_keptExpiry->cancel();
        m_keptExpiry.reset();
    }
    std::optional<EngineUnit::Refit> refit = std::exchange(kept->refit, std::nullopt);
    if (refit)
        refit->cancel->cancel();
    qCInfo(lcRecorder).noquote() << QStringLiteral("MAC-REC kept engine dropped why=%1").arg(why);

    // Waits for the refit to end before tearing down, so the two never work on the engine at once.
    // runRefit can itself call dropKeptEngine, which is why this is launched and not awaited: the
    // refit has to return first.
    auto teardown = [](std::optional<EngineUnit::Refit> refit, std::shared_ptr<EngineUnit> kept) -> QCoro::Task<> {
        if (refit)
            co_await refit->task.completion();
        co_await Background::run([kept] { kept->teardown(); }).completion();
    };
    chainBackgroundStop(SharedTask<void>::launch(teardown(refit, kept)));
}

// Hands the kept engine to a new start, or null if there is none. Clearing the member first makes
// any later drop a no-op for this unit, and the expiry is cancelled with it. The refit stays in
// the unit, cancelled but possibly still running.
std::shared_ptr<EngineUnit> AudioRecorder::takeKeptUnit()
{
    if (!m_keptUnit)
        return nullptr;
    std::shared_ptr<EngineUnit> kept = std::exchange(m_keptUnit, nullptr);
    if (m_keptExpiry) {
        m_keptExpiry->cancel();
        m_keptExpiry.reset();
    }
    // The start waits for the refit before it uses the unit.
    if (kept->refit)
        kept->refit->cancel->cancel();
    return kept;
}

void AudioRecorder::installLifecycleObservers()
{
    // Called on every keep; without this flag each round would connect the handlers again.
    if (m_lifecycleObserved)
        return;
    m_lifecycleObserved = true;
    SessionEvents &session = SessionEvents::shared();
    connect(&session, &SessionEvents::willSleep, this, [this] { dropKeptEngine(nullptr, QStringLiteral("will-sleep")); });
    connect(&session, &SessionEvents::didWake, this, [this] { dropKeptEngine(nullptr, QStringLiteral("did-wake")); });
    connect(&session, &SessionEvents::screensDidSleep, this,
            [this] { dropKeptEngine(nullptr, QStringLiteral("screens-sleep")); });
    connect(&session, &SessionEvents::sessionDidResignActive, this,
            [this] { dropKeptEngine(nullptr, QStringLiteral("session-resign")); });
}

void AudioRecorder::engineConfigurationChanged(const std::shared_ptr<EngineUnit> &unit)
{
    // The unit marked itself invalidated; a unit that is capturing is destroyed at its retire.
    dropKeptEngine(unit, QStringLiteral("config-change"));
}

// Stops the recorder before deleting its file, both in one background task so the order holds.
void AudioRecorder::discardLegacyRecorder(std::shared_ptr<LegacyRecorder> legacy, const QString &url)
{
    chainBackgroundStop(Background::run([legacy, url] {
        if (legacy->recorder)
            legacy->recorder->stop();
        QFile::remove(url);
    }));
}
