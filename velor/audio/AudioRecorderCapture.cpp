// The capture path of a start: the input queue first (with a local-microphone retry when a
// Bluetooth one delivers nothing), then the kept or a fresh input engine, then the file
// recorder; and the warm-up at launch.
#include "audio/AudioRecorder.h"

#include "audio/DictationEnginePolicy.h"
#include "audio/UploadStream.h"
#include "audio/PlatformCallGuard.h"
#include "audio/RecorderDefaults.h"

#include "speech/CaptionFeeding.h"

#include "core/VelorError.h"
#include "core/Background.h"
#include "core/Log.h"

#include "platform/audio/AudioSystem.h"
#include "platform/files/PrivateTemp.h"
#include "platform/time/Clock.h"

#include <QFile>
#include <QRegularExpression>

#include <cmath>
#include <system_error>

namespace {

// The same constant sizes the installed tap and the TapSession that startUnit makes, so a tap
// buffer of this length fits the session. Changing it in one of the two places would break that
// match.
constexpr std::uint32_t kTapBufferFrames = 1024;

// Seconds on the clock that also supplies `issuedAt`, which is what makes subtracting one from the
// other meaningful.
double uptimeNow()
{
    return Clock::shared().uptimeSeconds();
}

// Whole milliseconds, halves away from zero.
int roundedMs(double seconds)
{
    return int(std::lround(seconds * 1000.0));
}

// An absent transport counts as not Bluetooth, so such a device gets the short start bound and no
// local-microphone retry.
bool isBluetooth(const std::optional<std::uint32_t> &transport)
{
    return transport && (*transport == audio::Transport::bluetooth || *transport == audio::Transport::bluetoothLE);
}

// What the queue path needs to know of the device it records from.
struct QueueDevice {
    // The other fields carry meaning only while this is true; a default-constructed value stands
    // for "no device to record from".
    bool usable = false;
    QString uid;
    QString name;
    double sampleRate = 0;
    std::uint32_t channels = 0;
    bool bluetooth = false;
};

// Returns an unusable result for a missing id, an id absent from the snapshot, an empty UID or a
// sample rate that is not above zero. The rate test is written as a negated comparison so that NaN
// is refused too.
QueueDevice queueDevice(const audio::DeviceSnapshot &devices, std::optional<std::uint32_t> deviceID)
{
    QueueDevice result;
    if (!deviceID)
        return result;
    const audio::InputDevice *device = devices.input(*deviceID);
    if (!device || device->uid.isEmpty() || !(device->nominalSampleRate > 0))
        return result;
    result.usable = true;
    result.uid = device->uid;
    result.name = device->name;
    result.sampleRate = device->nominalSampleRate;
    result.channels = device->inputChannels;
    result.bluetooth = isBluetooth(device->transport);
    return result;
}

// One attempt at arming an engine unit, run on the background pool.
struct UnitAttempt {
    // False with a null `error` means that the unit had no input format; false with an `error`
    // means that startUnit threw. startCapture treats the two differently for a fresh engine.
    bool started = false;
    std::exception_ptr error;
    AudioStartReport report;
    // The time up to which `report` accounts for the attempt. After a failure, the time since this
    // mark still has to be added to the wait.
    double mark = 0;
};

// A file that was never created is no problem: the result is ignored, so failure paths can call
// this whether or not the attempt got as far as opening its file.
void removeFile(const QString &path)
{
    QFile::remove(path);
}

// The streaming encoder of this recording, filed under its path; none when it cannot be made
// (the upload then encodes the whole file).
std::shared_ptr<UploadStream> makeUploadStream(double sampleRate, const QString &path)
{
    // A null stream is a normal result here. The buffer handler tests for it, and recording goes
    // on without streaming.
    std::shared_ptr<UploadStream> stream = UploadStream::create(sampleRate);
    if (stream)
        UploadStream::registerStream(stream, path);
    return stream;
}

// Fills in what the outcomes with a file share. The caller adds the one member that fits the kind:
// `queue`, `unit`, `legacy` or `error`.
EngineStartOutcome outcome(EngineStartOutcome::Kind kind, const QString &url, const AudioStartReport &report)
{
    EngineStartOutcome result;
    result.kind = kind;
    result.url = url;
    result.report = report;
    return result;
}

// Last path of a start, run on the background pool. A recorder that cannot be created becomes a
// `failed` outcome with the platform's message instead of an exception. No microphone id is
// passed, so a chosen device does not reach this path.
EngineStartOutcome startLegacy(const QString &url, const AudioStartReport &report)
{
    QString error;
    std::unique_ptr<audio::FileRecorder> recorder = audio::AudioSystem::shared().createFileRecorder(url, 16000, &error);
    if (!recorder) {
        EngineStartOutcome failed = outcome(EngineStartOutcome::Kind::failed, url, report);
        failed.error = std::make_exception_ptr(std::runtime_error(error.toStdString()));
        return failed;
    }
    // No level handler is passed to this path, so the level has to come from the recorder's own
    // meter.
    recorder->setMeteringEnabled(true);
    recorder->prepareToRecord();
    recorder->record();
    EngineStartOutcome started = outcome(EngineStartOutcome::Kind::legacy, url, report);
    started.legacy = std::make_shared<LegacyRecorder>();
    started.legacy->recorder = std::move(recorder);
    return started;
}

} // namespace

// The upper-case conversion matters: QUuid writes lower-case hex digits, and isCaptureFileName
// accepts upper-case ones.
QString AudioRecorder::makeCaptureFileURL()
{
    const QString folder = PrivateTemp::folder();
    return folder + QStringLiteral("/velor-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
           + QStringLiteral(".wav");
}

// Expects a bare file name, since the pattern is anchored at the start and a folder in front makes
// it fail. Prefix, letter case and extension have to change together with makeCaptureFileURL, or
// the recorder no longer recognises its own files.
bool AudioRecorder::isCaptureFileName(const QString &fileName)
{
    static const QRegularExpression pattern(
        QStringLiteral("^velor-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.wav$"));
    return pattern.match(fileName).hasMatch();
}

// Takes the parameters by value so that they live in the coroutine frame across every suspension;
// the local lambdas below refer to `p`. Each attempt that fails removes its file and releases its
// engine before the next one starts, and the time it used is folded into the report's wait.
QCoro::Task<EngineStartOutcome> AudioRecorder::startCapture(StartCaptureParameters p)
{
    // Earlier work gets a bounded head start: the start chime's queued work, then the previous
    // recording's teardown. Neither is cancelled when its time is up.
    if (p.beforeStart) {
        // Wrapping the work in a shared task lets this start stop waiting after the bound while
        // the work itself runs on.
        SharedTask<void> before = SharedTask<void>::launch(p.beforeStart());
        co_await before.finishesWithin(kBeforeStartBound);
    }
    if (p.backgroundStop.isValid() && !co_await p.backgroundStop.finishesWithin(kPreviousStopBound)) {
        qCWarning(lcRecorder).noquote()
            << QStringLiteral("MAC-START previous capture still closing after %1ms → starting anyway")
                   .arg(qint64(kPreviousStopBound.count()));
    }

    // Taken after the two waits above, so they show up in `issuedMs` and not in `waitMs`. With
    // `issuedAt` 100.0 and t0 100.25, `issuedMs` is 250.
    const double t0 = uptimeNow();
    double mark = t0;
    AudioStartReport report;
    report.issuedMs = int((t0 - p.issuedAt) * 1000.0);
    // One path serves all attempts of this start, which is why a failed attempt's file has to be
    // removed before the next attempt opens it.
    const QString url = makeCaptureFileURL();
    std::shared_ptr<EngineUnit> kept = p.keptUnit;

    // The refit works on the kept engine, so it has to end before this start reuses or tears down
    // that engine. This wait has no bound of its own.
    if (p.keptRefit.isValid())
        co_await p.keptRefit.completion();

    // Read again on each start, because the user can change the permission between rounds; the
    // cached value is refreshed at the same time.
    const bool authorized = audio::AudioSystem::shared().microphoneAuthorization()
                            == audio::MicrophoneAuthorization::authorized;
    setMicrophoneAuthorized(authorized);
    if (!authorized) {
        // The refusal carries no unit back to the caller, so the kept engine is torn down here.
        if (kept)
            co_await Background::run([kept] { kept->teardown(); }).completion();
        EngineStartOutcome refused;
        refused.kind = EngineStartOutcome::Kind::microphoneNotAuthorized;
        co_return refused;
    }

    // Runs on the background pool because the device queries ask the sound server and can block.
    const InputResolution resolution =
        co_await Background::run([microphoneID = p.microphoneID] { return resolveInput(microphoneID); }).value();
    report.inputRoute = resolution.reason;
    // The microphone for the rest of this start. It changes to the local input if the Bluetooth
    // one stays silent, and the engine path then follows it.
    std::optional<QString> uid = resolution.microphoneID;
    if (resolution.reason == QLatin1String("builtin-not-bluetooth")) {
        const std::optional<QString> remembered = RecorderDefaults::lastLocalInputUID();
        qCInfo(lcRecorder).noquote() << QStringLiteral("MAC-START default input is bluetooth → local mic remembered=%1")
                                            .arg(uid && remembered && *uid == *remembered ? 1 : 0);
    }

    const bool voiceProcessing = RecorderDefaults::voiceProcessing();
    const bool skipQueue = RecorderDefaults::skipAudioQueue();

    // Voice processing is applied to a capture engine, so asking for it bypasses the queue, as
    // does the skip setting. With either one set, a kept engine survives to be tried below.
    if (!voiceProcessing && !skipQueue) {
        // ---- The audio-queue path ----
        if (kept) {
            // The queue path gives up the warm engine before it starts. Clearing `kept` also means
            // that a queue failure leads straight to a fresh engine, past the kept-engine branch.
            co_await Background::run([kept] { kept->teardown(); }).completion();
            kept.reset();
        }
        std::exception_ptr error;
        bool fellBack = false;
        // The id is resolved and looked up in a single snapshot, so a device that appears or
        // leaves in between cannot make the two steps disagree.
        const QueueDevice device = co_await Background::run([uid] {
                                       const audio::DeviceSnapshot devices = audio::AudioSystem::shared().devices();
                                       return queueDevice(devices, inputDeviceID(devices, uid));
                                   }).value();
        if (!device.usable) {
            error = std::make_exception_ptr(AudioQueueFailure(QStringLiteral("input-device"), -50));
        } else {
            report.microphoneUID = device.uid;
            report.microphoneName = device.name;
            report.waitMs = roundedMs(uptimeNow() - t0);
            mark = uptimeNow();

            // Called once for the chosen device and possibly again for the local one. Analyser and
            // upload stream are made anew each time because both depend on the target's sample
            // rate: after a 16000 Hz headset, a 48000 Hz built-in microphone needs its own pair.
            auto build = [&p, url](const QueueDevice &target) {
                QueueBufferConsumers consumers;
                consumers.reference = p.issuedAt;
                consumers.analyzer = std::make_shared<FFTAnalyzer>(float(target.sampleRate));
                consumers.upload = makeUploadStream(target.sampleRate, url);
                consumers.caption = p.captionFeed;
                consumers.levelHandler = p.levelHandler;
                // The capture is constructed on the background pool, and an exception from the
                // constructor comes out at the caller's `value()`. The handler holds its own copy
                // of the consumers, so their shared objects live as long as the capture does.
                return Background::run([url, target, gate = p.listenGate, consumers] {
                    return std::make_shared<AudioQueueCapture>(
                        url, target.channels, target.uid, gate,
                        [consumers](const PCMBuffer &mono, const audio::TimeStamp &time, bool first) {
                            handleQueueBuffer(consumers, mono, time, first);
                        },
                        target.sampleRate);
                });
            };

            std::shared_ptr<AudioQueueCapture> capture;
            try {
                capture = co_await build(device).value();
            } catch (...) {
                // The error is kept and handled after the block, because C++ does not allow
                // `co_await` inside a catch handler and the fallbacks need to wait.
                error = std::current_exception();
            }
            if (capture) {
                report.engine = AudioStartReport::Engine::audioQueue;
                report.buildMs = roundedMs(uptimeNow() - mark);
                mark = uptimeNow();
                // Kept apart from `mark` so that a successful local retry can report its start
                // time from the first build onwards.
                const double afterFirstBuild = mark;
                std::exception_ptr startError;
                try {
                    // A Bluetooth microphone gets 3 s to start, other inputs 1 s. The Bluetooth
                    // bound plus a local retry has to fit within the 6 s limit for the whole
                    // start.
                    co_await AudioQueueCapture::start(capture, device.bluetooth ? std::chrono::milliseconds(3000)
                                                                                   : std::chrono::milliseconds(1000));
                } catch (...) {
                    startError = std::current_exception();
                }
                if (!startError) {
                    report.startMs = roundedMs(uptimeNow() - mark);
                    EngineStartOutcome started = outcome(EngineStartOutcome::Kind::queueStarted, url, report);
                    started.queue = capture;
                    co_return started;
                }
                error = startError;

                // A non-Bluetooth input that fails gets no second queue attempt and goes on to the
                // engine path.
                if (device.bluetooth) {
                    // A Bluetooth microphone that delivers nothing: rest it, record from the local one.
                    startBluetoothCooldown(device.uid);
                    // Asks for a fresh snapshot, since the device list may have changed during the
                    // wait. Without a usable local input, `uid` stays as it was and the engine
                    // path tries the original microphone.
                    const QueueDevice local = co_await Background::run([] {
                                                  const audio::DeviceSnapshot devices = audio::AudioSystem::shared().devices();
                                                  const std::optional<LocalInput> alternative = bestLocalInput(devices, std::nullopt);
                                                  if (!alternative)
                                                      return QueueDevice{};
                                                  return queueDevice(devices, alternative->deviceID);
                                              }).value();
                    if (local.usable) {
                        qCWarning(lcRecorder).noquote()
                            << QStringLiteral("MAC-START bluetooth mic gave no audio in %1ms → local mic").arg(3000);
                        // The retry records to the same path, so the first attempt's file has to
                        // go first.
                        removeFile(url);
                        // Set before the retry runs, so the report still shows the switch of
                        // microphone if the retry fails too and an engine takes over.
                        fellBack = true;
                        uid = local.uid;
                        std::shared_ptr<AudioQueueCapture> second;
                        std::exception_ptr secondError;
                        try {
                            second = co_await build(local).value();
                        } catch (...) {
                            secondError = std::current_exception();
                        }
                        if (second) {
                            try {
                                co_await AudioQueueCapture::start(second, std::chrono::milliseconds(1000));
                            } catch (...) {
                                secondError = std::current_exception();
                            }
                        }
                        // Either step of the retry, building or starting, leaves its exception
                        // here, so a null value means that `second` exists and runs.
                        if (!secondError) {
                            report.inputRoute = QStringLiteral("builtin-fallback");
                            report.fellBackToBuiltIn = true;
                            report.microphoneUID = local.uid;
                            report.microphoneName = local.name;
                            // Counts the silent Bluetooth attempt as part of the start. With 3000
                            // ms of waiting, 50 ms for lookup and build and 150 ms for the second
                            // start, `startMs` is 3200, while `buildMs` keeps the first build's
                            // time.
                            report.startMs = roundedMs(uptimeNow() - afterFirstBuild);
                            EngineStartOutcome started = outcome(EngineStartOutcome::Kind::queueStarted, url, report);
                            started.queue = second;
                            co_return started;
                        }
                        error = secondError;
                    }
                }
            }
        }

        // ---- The queue failed: on to a fresh engine ----
        qCWarning(lcRecorder).noquote() << QStringLiteral("MAC-START audio queue failed: %1 → original engine")
                                               .arg(logDescription(error));
        removeFile(url);
        AudioStartReport rebuilt;
        rebuilt.engine = AudioStartReport::Engine::freshAfterQueue;
        rebuilt.issuedMs = report.issuedMs;
        // Turns all the time since t0 into waiting. With 40 ms of wait, 25 ms of build and a start
        // that gave up after 1000 ms, the engine path begins with `waitMs` 1065. If the device was
        // unusable, the first two are 0 and `mark` still equals t0, so the sum holds.
        rebuilt.waitMs = report.waitMs + report.buildMs + roundedMs(uptimeNow() - mark);
        rebuilt.inputRoute = fellBack ? QStringLiteral("builtin-fallback") : report.inputRoute;
        rebuilt.fellBackToBuiltIn = fellBack;
        report = rebuilt;
        mark = uptimeNow();
    }

    // ---- The engine path ----
    const QString key = co_await Background::run([uid] { return deviceKey(uid); }).value();
    report.waitMs += roundedMs(uptimeNow() - mark);
    mark = uptimeNow();

    // Runs startUnit on the pool with its own copies of report and mark. An exception is returned
    // as a field instead of being thrown, because the caller needs the partial timings that come
    // with it.
    auto attempt = [&p, url](std::shared_ptr<EngineUnit> unit, QString label, AudioStartReport report, double mark) {
        return Background::run([unit, url, label, levelHandler = p.levelHandler, caption = p.captionFeed,
                                reference = p.issuedAt, report, mark] {
            UnitAttempt result{false, nullptr, report, mark};
            try {
                result.started = startUnit(*unit, url, label, levelHandler, caption, reference, result.report, result.mark);
            } catch (...) {
                result.error = std::current_exception();
            }
            return result;
        });
    };

    if (kept) {
        bool keptFailed = true;
        // Starts out with the current report and mark, so the wait computed below is also right
        // when a stale unit is never tried.
        UnitAttempt tried{false, nullptr, report, mark};
        // An invalidated unit or one built for another device is not started at all: it could
        // fail, or record from the wrong microphone.
        if (kept->isInvalidated() || kept->deviceKey != key) {
            qCInfo(lcRecorder).noquote() << "MAC-START kept engine is stale (device / format changed) → rebuilding from scratch";
        } else {
            tried = co_await attempt(kept, QStringLiteral("kept"), report, mark).value();
            if (tried.error) {
                qCWarning(lcRecorder).noquote() << QStringLiteral("MAC-START kept engine failed to start (%1) → rebuilding from scratch")
                                                       .arg(logDescription(tried.error));
            } else if (!tried.started) {
                qCWarning(lcRecorder).noquote() << "MAC-START kept engine has no input format → rebuilding from scratch";
            } else {
                keptFailed = false;
            }
        }
        if (!keptFailed) {
            AudioStartReport keptReport = tried.report;
            keptReport.engine = AudioStartReport::Engine::kept;
            EngineStartOutcome started = outcome(EngineStartOutcome::Kind::started, url, keptReport);
            started.unit = kept;
            co_return started;
        }
        // Reached for a stale unit as well as for one that failed to start. The old engine is
        // fully torn down before a new one is created.
        co_await Background::run([kept] { kept->teardown(); }).completion();
        removeFile(url);
        const AudioStartReport &partial = tried.report;
        AudioStartReport rebuilt;
        rebuilt.engine = AudioStartReport::Engine::freshAfterKept;
        rebuilt.issuedMs = report.issuedMs;
        // Adds up the finished steps and the time since the last one. With 12 ms of wait, 5 for
        // the file, 20 for prepare, then a start that threw after 80 and a teardown of 10, the
        // result is 127. The failed start wrote no `startMs` and left the mark where prepare
        // ended.
        rebuilt.waitMs = partial.waitMs + partial.tapMs + partial.fileMs + partial.prepareMs + partial.startMs
                         + roundedMs(uptimeNow() - tried.mark);
        report = rebuilt;
        mark = uptimeNow();
    }

    // A fresh engine.
    struct FreshBuild {
        std::shared_ptr<EngineUnit> unit;
        bool deviceApplied = false;
    };
    // If the chosen device cannot be applied, the engine is dropped here on the pool and an empty
    // result returned, so no capture runs on an unintended input.
    const FreshBuild fresh = co_await Background::run([uid, key] {
                                 std::unique_ptr<audio::CaptureEngine> engine = audio::AudioSystem::shared().createEngine();
                                 const bool processing = applyVoiceProcessing(*engine, uid);
                                 if (!applyInputDevice(uid, *engine))
                                     return FreshBuild{};
                                 return FreshBuild{std::make_shared<EngineUnit>(std::move(engine), uid, key, processing), true};
                             }).value();
    if (!fresh.deviceApplied) {
        report.engine = AudioStartReport::Engine::legacy;
        co_return co_await Background::run([url, report] { return startLegacy(url, report); }).value();
    }
    std::shared_ptr<EngineUnit> unit = fresh.unit;
    // Registered before the engine starts, so that a configuration change during the start is
    // reported too.
    unit->observeConfigurationChanges(p.configurationChanged);
    report.buildMs = roundedMs(uptimeNow() - mark);
    mark = uptimeNow();

    // The label names how this engine came about, such as fresh after a failed queue or after a
    // failed kept engine, and goes into the session.
    const QString label = AudioStartReport::rawValue(report.engine);
    const UnitAttempt tried = co_await attempt(unit, label, report, mark).value();
    // An exception from a fresh engine ends the start as `failed`. A unit without an input format,
    // handled below, goes on to the file recorder instead.
    if (tried.error) {
        co_await Background::run([unit] { unit->teardown(); }).completion();
        removeFile(url);
        EngineStartOutcome failed = outcome(EngineStartOutcome::Kind::failed, url, tried.report);
        failed.error = tried.error;
        co_return failed;
    }
    if (!tried.started) {
        co_await Background::run([unit] { unit->teardown(); }).completion();
        removeFile(url);
        report.engine = AudioStartReport::Engine::legacy;
        co_return co_await Background::run([url, report] { return startLegacy(url, report); }).value();
    }
    EngineStartOutcome started = outcome(EngineStartOutcome::Kind::started, url, tried.report);
    started.unit = unit;
    co_return started;
}

// Installs the tap once per unit; between captures it stays in place and drops its buffers.
// Returns none when the input has no usable format or the platform refuses the tap, which
// startUnit passes on as false.
std::optional<EngineUnit::TapFormats> AudioRecorder::installTap(EngineUnit &unit)
{
    const audio::StreamFormat input = unit.engine().inputFormat();
    if (!(input.sampleRate > 0) || input.channels == 0)
        return std::nullopt;
    // The callback captures the shared box and not the unit. That keeps the box alive as long as
    // the tap, without the tap referring back to the unit that owns its engine.
    const std::shared_ptr<TapSinkBox> sink = unit.sink;
    try {
        guardPlatformCall(QStringLiteral("installTap"), [&] {
            // Removing first makes a repeated install replace the old tap instead of adding a
            // second one.
            unit.engine().removeTap();
            unit.engine().installTap(kTapBufferFrames, input,
                                     [sink](const float *samples, std::uint32_t frames, std::uint32_t channels,
                                            const audio::TimeStamp &time) {
                                         // Held while the whole buffer is processed. Whoever takes
                                         // the session out under this lock therefore knows that no
                                         // buffer is still using it, at the price of waiting for
                                         // the one in progress.
                                         std::lock_guard locker(sink->lock);
                                         if (!sink->session)
                                             return; // no capture runs: the buffer is dropped
                                         handleTapBuffer(PCMBufferView{samples, int(channels), frames,
                                                                       sink->session->sampleRate},
                                                         *sink->session, time);
                                     });
        });
    } catch (const PlatformCallException &raised) {
        qCWarning(lcRecorder).noquote() << QStringLiteral("MAC-REC installTap raised (%1) → treat as no input format")
                                               .arg(raised.label + QStringLiteral(": ") + raised.name + QLatin1Char(' ')
                                                    + raised.reason.value_or(QStringLiteral("-")));
        return std::nullopt;
    } catch (...) {
        qCWarning(lcRecorder).noquote() << QStringLiteral("MAC-REC installTap raised (%1) → treat as no input format")
                                               .arg(logDescription(std::current_exception()));
        return std::nullopt;
    }
    EngineUnit::TapFormats formats{input, input.sampleRate};
    // Stored after a successful install, under the unit's lock. The presence of these formats is
    // what tells the next startUnit that the tap is already there.
    std::lock_guard locker(unit.lock);
    unit.tapFormats = formats;
    return formats;
}

bool AudioRecorder::startUnit(EngineUnit &unit, const QString &url, const QString &label,
                                 const LevelHandler &levelHandler, const std::shared_ptr<CaptionFeeding> &caption,
                                 double reference, AudioStartReport &report, double &mark)
{
    // Returns the milliseconds since the mark and moves the mark to now, so consecutive steps
    // neither overlap nor leave gaps. A step that throws does not move it.
    auto lap = [&mark] {
        const double now = uptimeNow();
        const int elapsed = roundedMs(now - mark);
        mark = now;
        return elapsed;
    };

    // A kept unit normally has its formats already and skips the install, which makes `tapMs`
    // close to 0.
    std::optional<EngineUnit::TapFormats> formats = unit.tapFormatsNow();
    if (!formats) {
        formats = installTap(unit);
        if (!formats)
            return false;
    }
    report.tapMs = lap();

    // File, upload stream and session all take the rate the tap was installed with, so samples are
    // written without resampling.
    const double rate = formats->input.sampleRate;
    int error = 0;
    std::unique_ptr<audio::WavFileWriter> file =
        audio::WavFileWriter::create(url, std::uint32_t(std::lround(rate)), &error);
    if (!file)
        throw std::system_error(error, std::generic_category(), "capture file");
    std::shared_ptr<UploadStream> upload = makeUploadStream(rate, url);
    {
        // Built before the lock is taken, so the capture thread is not held up by the
        // construction. The session has to be in the box before the engine starts, or the first
        // buffers would find none and be dropped.
        auto session = std::make_unique<TapSession>(std::move(file), rate, levelHandler, caption, std::move(upload),
                                                    reference, label, kTapBufferFrames);
        std::lock_guard locker(unit.sink->lock);
        unit.sink->session = std::move(session);
    }
    report.fileMs = lap();

    // The order of the two locals matters: the lock is declared last and so released first, and
    // the session is destroyed after that. Its cleanup does not block the capture thread.
    auto detachSession = [&unit] {
        std::unique_ptr<TapSession> detached;
        std::lock_guard locker(unit.sink->lock);
        detached = std::move(unit.sink->session);
    };
    // On any failure the session is taken out before the exception goes on, so a buffer that still
    // arrives is dropped. Tearing down the engine and removing the file are left to startCapture.
    try {
        guardPlatformCall(QStringLiteral("engine.prepare"), [&] { unit.engine().prepare(); });
        report.prepareMs = lap();
        guardPlatformCall(QStringLiteral("engine.start"), [&] {
            // Failure can come as a status as well as a raised platform exception; throwing here
            // sends both through the same cleanup.
            const std::int32_t status = unit.engine().start();
            if (status != audio::Status::ok)
                throw std::system_error(std::abs(status), std::generic_category(), "input engine start");
        });
        report.startMs = lap();
    } catch (...) {
        detachSession();
        throw;
    }
    // Reached once the engine runs, so a failed start leaves the previous `startedAt` unchanged.
    std::lock_guard locker(unit.lock);
    unit.startedAt = Clock::shared().uptime();
    return true;
}

// Goes through the same queries as a real start and discards the results. It reads the
// authorisation without asking for it, and returns early, without the timing log, when access is
// not granted or no usable input exists.
void AudioRecorder::prewarm(std::optional<QString> microphoneID)
{
    const double t0 = uptimeNow();
    audio::AudioSystem &system = audio::AudioSystem::shared();
    const bool authorized = system.microphoneAuthorization() == audio::MicrophoneAuthorization::authorized;
    setMicrophoneAuthorized(authorized);
    if (!authorized)
        return;
    const int auth = roundedMs(uptimeNow() - t0);
    const double t1 = uptimeNow();

    // One snapshot serves the resolution, the id and the device lookup, so all three see the same
    // devices.
    const audio::DeviceSnapshot devices = system.devices();
    const InputResolution resolution = resolveInput(devices, microphoneID);
    const std::optional<std::uint32_t> deviceID = inputDeviceID(devices, resolution.microphoneID);
    const audio::InputDevice *device = deviceID ? devices.input(*deviceID) : nullptr;
    if (!device || device->uid.isEmpty() || !(device->nominalSampleRate > 0))
        return;
    // A device that reports 0 channels is opened with 1, since a stream format needs at least one.
    const std::uint32_t channels = device->inputChannels == 0 ? 1 : device->inputChannels;
    const int deviceMs = roundedMs(uptimeNow() - t1);
    const double t2 = uptimeNow();

    // The queue is created with an empty callback and released without being started, so no audio
    // is recorded. The release falls inside the timed span, and a failed creation merely ends up
    // in the timing.
    std::unique_ptr<audio::InputQueue> queue;
    if (system.createInputQueue(audio::StreamFormat{device->nominalSampleRate, channels},
                                [](audio::InputQueue &, audio::QueueBuffer *, const audio::TimeStamp &) {}, &queue)
        == audio::Status::ok)
        queue.reset();
    const int queueMs = roundedMs(uptimeNow() - t2);
    qCInfo(lcRecorder).noquote() << QStringLiteral("MAC-PREWARM auth=%1ms device=%2ms queue=%3ms total=%4ms")
                                        .arg(auth)
                                        .arg(deviceMs)
                                        .arg(queueMs)
                                        .arg(qint64((uptimeNow() - t0) * 1000));
}

// Called for each mono buffer of the queue. Upload and caption get the samples before the level
// and bands are worked out; each consumer may be null and is then skipped.
void AudioRecorder::handleQueueBuffer(const QueueBufferConsumers &consumers, const PCMBuffer &mono,
                                         const audio::TimeStamp &time, bool first)
{
    const PCMBufferView buffer = viewOf(mono);
    if (first) {
        const double now = uptimeNow();
        // Stays -1 in the log when the buffer has no valid host time or its age makes no sense.
        qint64 captured = -1;
        if (time.hostTimeValid) {
            // The age is how long ago the buffer was captured, and both log values count from when
            // the user asked. With a reference of 50.0, a host time of 50.125 and now at 50.25,
            // `captured` is 125 and `firstFrame` is 250.
            const double age = now - audio::HostTime::seconds(time.hostTime);
            if (std::isfinite(age) && age >= 0)
                captured = qint64((now - age - consumers.reference) * 1000);
        }
        qCInfo(lcRecorder).noquote() << QStringLiteral("MAC-START captured=%1ms firstFrame=%2ms frames=%3 engine=audio-queue")
                                            .arg(captured)
                                            .arg(qint64((now - consumers.reference) * 1000))
                                            .arg(qulonglong(buffer.frameLength));
    }
    if (consumers.upload)
        consumers.upload->append(mono);
    if (consumers.caption)
        consumers.caption->append(mono);
    const double bufferLevel = level(buffer);
    // Without an analyser the bands keep their default value, and the level is still delivered.
    const FrequencyBands::Values bands = consumers.analyzer ? bufferBands(buffer, *consumers.analyzer)
                                                           : FrequencyBands::Values{};
    if (consumers.levelHandler)
        consumers.levelHandler(bufferLevel, bands);
}
