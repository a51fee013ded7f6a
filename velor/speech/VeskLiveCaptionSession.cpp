/*
 * Transcribes live audio on a detached worker thread that create() starts. feed() limits the
 * backlog and pushes chunks into a queue; the worker picks a usable transcriber and starts an
 * analyzer fed from that queue, while a further thread collects the results and posts captions.
 * Session and worker meet only in Shared, which holds the queue, the counters, the cancel source
 * and the result. Input ends with finishInput(), or with stop(), which also cancels;
 * waitForWorker() then tells when workerResult() is final.
 */
#include "speech/VeskLiveCaptionSession.h"

#include "app/L10n.h"
#include "audio/AudioConverter.h"
#include "context/DictionaryTerm.h"
#include "core/Log.h"
#include "core/VelorError.h"
#include "platform/time/Clock.h"
#include "speech/AnalyzerFeed.h"

#include <QCoreApplication>
#include <QScopeGuard>

#include <cmath>
#include <future>
#include <thread>

// Owned jointly by the session and its worker, so the detached thread can finish after the session
// is gone. doneMutex guards done and result; the counters have their own mutex in Trace.
struct VeskLiveCaptionSession::Shared {
    std::shared_ptr<SampleQueue> input = std::make_shared<SampleQueue>();
    std::shared_ptr<Trace> trace = std::make_shared<Trace>();
    CancelSource cancel;

    mutable std::mutex doneMutex;
    mutable std::condition_variable doneChanged;
    bool done = false;
    std::optional<QString> result;
};

namespace {

using Diagnostics = VeskLiveCaptionSession::Diagnostics;
using Trace = VeskLiveCaptionSession::Trace;

// Everything the worker needs, moved into its thread. It holds Shared and not the session, so a
// running worker does not keep the session alive.
struct RunContext {
    VeskLiveCaptionSession::Options options;
    QStringList hints;
    std::shared_ptr<VeskLiveCaptionSession::Shared> shared;
    CancelToken cancel;
    std::function<void(const QString &)> post;
};

QString linePrefix(const RunContext &run)
{
    return QStringLiteral("asr generation=%1 source=%2").arg(run.options.generation).arg(run.options.source);
}

void writeLine(const QString &line)
{
    qCDebug(lcSpeech).noquote() << line;
}

// 48000 prints as "48000.0", 22050.5 as "22050.5".
QString rateText(double rate)
{
    QString text = QString::number(rate, 'g', 17);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && std::isfinite(rate))
        text += QStringLiteral(".0");
    return text;
}

qint64 msSince(double since)
{
    return qint64((Clock::shared().uptimeSeconds() - since) * 1000);
}

// Both dictation values use the same transcriber kind. They differ in their place in the order and
// in whether a model may be installed; runLive() decides both.
enum class Attempt { primaryDictation, speech, dictationFallback };

struct UsableEngine {
    TranscriberModule module;
    SpeechAudioFormat format;
    std::unique_ptr<AudioConverter> converter;
    QString label;
};

// An empty result means this candidate cannot be used and the next may be tried. Cancellation is
// thrown instead, so it ends the whole run.
std::optional<UsableEngine> tryAttempt(RunContext &run, Attempt attempt, double startUptime, bool allowInstall)
{
    SpeechRecognition &recognition = SpeechRecognition::shared();
    Trace &trace = *run.shared->trace;
    const bool speech = attempt == Attempt::speech;
    const TranscriberKind kind = speech ? TranscriberKind::speech : TranscriberKind::dictation;
    const QString label = speech ? QStringLiteral("speech") : QStringLiteral("dictation");
    const std::optional<QString> supported = recognition.supportedLocale(kind, run.options.locale);
    if (!supported)
        return std::nullopt;
    const TranscriberModule module{kind, *supported};
    std::optional<SpeechAssetStatus> status;
    try {
        status = VeskLiveCaptionSession::ensureAssets(module, allowInstall);
    } catch (const SpeechError &) {
        status.reset(); // a failed check counts as not installed
    }
    // Checking or installing a model can block for long, so a cancel that came meanwhile is
    // noticed here.
    run.cancel.throwIfCancelled();
    VeskLiveCaptionSession::markStep(speech ? QStringLiteral("speechAsset") : QStringLiteral("dictationAsset"),
                                     startUptime, trace);
    if (attempt != Attempt::primaryDictation) {
        writeLine(linePrefix(run) + QStringLiteral(" engine=%1 asset=%2")
                                        .arg(label, status ? speechAssetStatusName(*status) : QStringLiteral("unknown")));
    }
    // An empty status, left by a failed check, also compares unequal and ends the attempt.
    if (status != SpeechAssetStatus::installed)
        return std::nullopt;
    const std::optional<PCMFormat> offered = PCMFormat::standard(run.options.sampleRate, 1);
    const std::optional<SpeechAudioFormat> best = recognition.bestFormat({module});
    std::unique_ptr<AudioConverter> converter = offered ? AudioConverter::create(*offered) : nullptr;
    // The converter gives 16 kHz Int16, the one format analyzers take here.
    if (!offered || !best || !converter || best->sampleRate != converter->outputFormat().sampleRate) {
        writeLine(linePrefix(run) + QStringLiteral(" noCompatibleFormat rate=") + rateText(run.options.sampleRate));
        return std::nullopt;
    }
    run.cancel.throwIfCancelled();
    // Set only once the candidate has passed each check, so the diagnostics name the engine really
    // used and keep "none" otherwise.
    trace.with([&](Diagnostics &d) { d.engine = label; });
    return UsableEngine{module, *best, std::move(converter), label};
}

// Runs one analysis from start to end. Only a collecting session whose chunks were all admitted
// and converted returns a transcript; the other endings return none or throw.
std::optional<QString> analyse(RunContext &run, UsableEngine engine, double startUptime)
{
    SpeechRecognition &recognition = SpeechRecognition::shared();
    const std::shared_ptr<VeskLiveCaptionSession::Trace> trace = run.shared->trace;
    std::unique_ptr<SpeechAnalyzer> analyzer = recognition.makeAnalyzer(engine.module);
    // Hints go in before prepare() and start(), so they are in place when the first audio is
    // analysed.
    const bool accepted = VeskLiveCaptionSession::applyContextualStrings(run.hints, *analyzer);
    if (run.options.collectsTranscript) {
        writeLine(linePrefix(run) + QStringLiteral(" engine=%1 hints=%2 accepted=%3")
                                        .arg(engine.label)
                                        .arg(run.hints.size())
                                        .arg(accepted ? QStringLiteral("true") : QStringLiteral("false")));
    }
    analyzer->prepare(engine.format);
    const double preparedAt = Clock::shared().uptimeSeconds();
    trace->with([&](Diagnostics &d) { d.prepareMs = qint64((preparedAt - startUptime) * 1000); });

    auto endSignal = std::make_shared<VeskLiveCaptionSession::EndSignal>();
    auto feed = std::make_shared<AnalyzerFeed>(run.shared->input, run.options.gain, std::move(engine.converter), trace,
                                               endSignal);
    analyzer->start(feed);
    VeskLiveCaptionSession::markStep(QStringLiteral("started"), startUptime, *trace);
    // From here on the offered audio is heard (before, it waits in the backlog or is refused).
    writeLine(linePrefix(run) + QStringLiteral(" started prepareMs=%1").arg(qint64((preparedAt - startUptime) * 1000)));

    VeskLiveCaptionSession::Collection collection;
    collection.locale = engine.module.locale;
    collection.generation = run.options.generation;
    collection.source = run.options.source;
    collection.startUptime = startUptime;
    collection.preparedAt = preparedAt;
    collection.collectsTranscript = run.options.collectsTranscript;
    collection.fullTranscript = run.options.fullTranscript;
    collection.trace = trace.get();
    collection.endSignal = endSignal;
    collection.post = run.post;
    // The collector thread uses the analyzer by raw pointer and run by reference, and collection
    // holds a raw trace pointer. All of them must outlive it, which is why no path may leave this
    // function before the collector has ended.
    SpeechAnalyzer *analyzerPtr = analyzer.get();
    std::future<std::optional<QString>> collector = std::async(std::launch::async, [analyzerPtr, collection, &run] {
        return VeskLiveCaptionSession::collectResults(*analyzerPtr, collection, run.cancel);
    });
    // The collector is always awaited before the analyzer goes away.
    auto settleCollector = qScopeGuard([&] {
        if (collector.valid()) {
            analyzer->cancelAndFinishNow();
            collector.wait();
        }
    });

    // Returns on the end signal or on cancellation without saying which, so the token is asked
    // again below.
    endSignal->wait(run.cancel);
    const auto [refused, convertFailed] = trace->with([](Diagnostics &d) { return std::pair(d.refused, d.convertFailed); });
    // A single refused or unconverted chunk leaves a gap in the audio, so the transcript is given
    // up and the run ends as "incomplete".
    if (run.options.collectsTranscript && !run.cancel.isCancelled() && refused == 0 && convertFailed == 0) {
        analyzer->finalizeThroughEndOfInput();
        // A cancel during finalization must not yield a transcript. The throw leaves through the
        // guard above, which settles the collector.
        run.cancel.throwIfCancelled();
        std::optional<QString> transcript = collector.get();
        trace->with([&](Diagnostics &d) { d.settleEnd(transcript); });
        return transcript;
    }
    analyzer->cancelAndFinishNow();
    (void)collector.get();
    // Settled after get(), which rethrows a collector's error: such a run then reaches work()
    // still "running" and is recorded there as "cancelled" or "error".
    trace->with([&](Diagnostics &d) {
        d.settle(run.options.collectsTranscript ? QStringLiteral("incomplete") : QStringLiteral("stopped"));
    });
    return std::nullopt;
}

// Chooses the order of candidates and runs the first usable one. Live captions in a
// dictation-first locale start with dictation. A collecting session starts with it only when it
// has hints and the locale is not Japanese or Korean. The others start with speech.
std::optional<QString> runLive(RunContext &run)
{
    const double startUptime = Clock::shared().uptimeSeconds();
    const VeskLiveCaptionSession::Options &o = run.options;
    const bool mayInstall = !o.fullTranscript && !o.noAssetInstall;
    const bool prefersDictationLocale = !o.collectsTranscript && VeskLiveCaptionSession::isDictationFirstLocale(o.locale);
    bool useDictation = true;
    if (!prefersDictationLocale) {
        if (run.hints.isEmpty())
            useDictation = false;
        else if (o.collectsTranscript)
            useDictation = !VeskLiveCaptionSession::isJapaneseOrKorean(o.locale);
    }
    // The first dictation try may install only for live captions in the zh-Hant speech locale.
    // Elsewhere it uses a model that is already there, and installing is left to the later
    // attempts.
    const bool primaryDictationMayInstall = prefersDictationLocale && mayInstall
        && o.locale == VeskLiveCaptionSession::speechLocaleIdentifier(QStringLiteral("zh-Hant"));

    // The preparing notice runs beside the run and is stopped on every exit.
    CancelSource noticeCancel(run.cancel);
    std::thread notice([&] {
        VeskLiveCaptionSession::noticeModelPreparation(o.locale, mayInstall, *run.shared->trace, noticeCancel.token(),
                                                       run.post);
    });
    // The notice thread refers to locals of this function, so it must be joined before they go.
    // Cancelling first lets it skip the notice if it has not posted yet.
    auto stopNotice = qScopeGuard([&] {
        noticeCancel.cancel();
        notice.join();
    });

    Attempt attempt = useDictation ? Attempt::primaryDictation : Attempt::speech;
    for (;;) {
        const bool allowInstall = attempt == Attempt::primaryDictation ? primaryDictationMayInstall : mayInstall;
        if (std::optional<UsableEngine> engine = tryAttempt(run, attempt, startUptime, allowInstall))
            return analyse(run, std::move(*engine), startUptime);
        if (attempt == Attempt::primaryDictation) {
            attempt = Attempt::speech;
        } else if (attempt == Attempt::speech && !(!run.hints.isEmpty() && !mayInstall && useDictation)) {
            attempt = Attempt::dictationFallback;
        } else {
            break;
        }
    }
    writeLine(linePrefix(run) + QStringLiteral(" noUsableModel"));
    run.shared->trace->with([](Diagnostics &d) { d.settle(QStringLiteral("noUsableModel")); });
    return std::nullopt;
}

// Body of the worker thread. However the run ends by return or std::exception, it settles the
// diagnostics, closes the input and publishes the result, so waiters are released.
void work(RunContext run)
{
    std::optional<QString> result;
    try {
        if (run.options.collectsTranscript && run.options.hints)
            run.hints = DictionaryTerm::contextualStrings(run.options.hints());
        result = runLive(run);
    } catch (const std::exception &error) {
        // The token decides the ending, not the exception's type: an error thrown while a cancel
        // is under way counts as "cancelled" and is not logged as a failure.
        const bool cancelled = run.cancel.isCancelled();
        run.shared->trace->with([&](Diagnostics &d) {
            d.settle(cancelled ? QStringLiteral("cancelled") : QStringLiteral("error"));
        });
        if (!cancelled) {
            const bool speechError = dynamic_cast<const SpeechError *>(&error) != nullptr;
            writeLine(linePrefix(run) + QStringLiteral(" failed=")
                      + (speechError ? QStringLiteral("speech/1") : QStringLiteral("velor/0")));
        }
        result.reset();
    }
    // Copied out first, because destroying run below releases its own reference while the mutex
    // and result are still needed.
    const std::shared_ptr<VeskLiveCaptionSession::Shared> shared = run.shared;
    shared->input->close();
    { RunContext finished = std::move(run); } // the callbacks go before anyone is told
    std::lock_guard lock(shared->doneMutex);
    // Result and done change under one lock, so whoever sees done also sees the final result.
    shared->result = std::move(result);
    shared->done = true;
    shared->doneChanged.notify_all();
}

} // namespace

qint64 VeskLiveCaptionSession::frameCount(const Samples &samples)
{
    if (const auto *floats = std::get_if<std::vector<float>>(&samples))
        return qint64(floats->size());
    // Four bytes make one float sample, and leftover bytes are not counted: 10 bytes give 2
    // frames.
    return std::get<QByteArray>(samples).size() / 4;
}

void VeskLiveCaptionSession::Diagnostics::settle(const QString &value)
{
    // Later endings are ignored, so callers can settle without checking whether an earlier step
    // already did.
    if (end == QLatin1String("running"))
        end = value;
}

void VeskLiveCaptionSession::Diagnostics::settleEnd(const std::optional<QString> &text)
{
    settle(text ? QStringLiteral("complete") : QStringLiteral("noText"));
}

std::shared_ptr<VeskLiveCaptionSession> VeskLiveCaptionSession::create(Options options)
{
    // The backlog limit is four seconds of mono frames: 48000 Hz gives 192000, while 0.2 Hz gives
    // 0.8 and is refused. The upper bound keeps the conversion to qint64 in range.
    const double frames = 4.0 * options.sampleRate;
    if (!std::isfinite(options.sampleRate) || options.sampleRate <= 0 || !(frames >= 1.0) || frames >= 9.0e18)
        return nullptr;
    std::shared_ptr<VeskLiveCaptionSession> session(new VeskLiveCaptionSession);
    session->m_locale = options.locale;
    session->m_collectsTranscript = options.collectsTranscript;
    session->m_backlogFrames = qint64(frames);
    session->m_shared = std::make_shared<Shared>();

    RunContext run;
    run.shared = session->m_shared;
    run.cancel = session->m_shared->cancel.token();
    // A QPointer turns null when the context object is destroyed, and captions posted after that
    // are dropped.
    QPointer<QObject> context = options.updateContext ? options.updateContext : QCoreApplication::instance();
    UpdateHandler onUpdate = options.onUpdate;
    // Posted, never waited for: the GUI thread may itself be waiting on a worker.
    run.post = [context, onUpdate](const QString &text) {
        if (!onUpdate || !context)
            return;
        QMetaObject::invokeMethod(context.data(), [onUpdate, text] { onUpdate(text); }, Qt::QueuedConnection);
    };
    // Options are moved only here, after the fields the session and the post callback need have
    // been copied.
    run.options = std::move(options);
    std::thread(work, std::move(run)).detach();
    return session;
}

VeskLiveCaptionSession::~VeskLiveCaptionSession()
{
    stop();
}

// Cancels before closing, so that the worker does not take the closed queue for an ordinary end of
// input and go on to finalize a transcript.
void VeskLiveCaptionSession::stop()
{
    m_shared->cancel.cancel();
    m_shared->input->close();
}

void VeskLiveCaptionSession::finishInput()
{
    m_shared->input->close();
}

bool VeskLiveCaptionSession::feed(Samples chunk)
{
    const qint64 frames = frameCount(chunk);
    Trace &trace = *m_shared->trace;
    {
        // Check and increase happen under one lock, so chunks fed from several threads cannot pass
        // the limit together. A refused chunk still counts as offered.
        std::lock_guard lock(trace.mutex);
        Diagnostics &d = trace.value;
        ++d.offered;
        const qint64 total = d.pendingFrames + frames;
        // Reaching the limit exactly is allowed: at 48000 Hz, 191520 waiting frames plus 480 are
        // admitted, and the next frame is refused until some are taken off.
        if (total > m_backlogFrames) {
            ++d.refused;
            return false;
        }
        d.pendingFrames = total;
        // A quarter of the four-second limit is one second of frames, so 96000 waiting frames of
        // 192000 give 2000 ms.
        const auto ms = qint64(double(total) / (double(m_backlogFrames) * 0.25) * 1000.0);
        d.peakPendingMs = std::max(d.peakPendingMs, ms);
    }
    // Pushed after the frames are counted, so the count already includes the chunk when the worker
    // can take it.
    m_shared->input->push(std::move(chunk));
    return true;
}

VeskLiveCaptionSession::Diagnostics VeskLiveCaptionSession::diagnostics() const
{
    return m_shared->trace->snapshot();
}

bool VeskLiveCaptionSession::waitForWorker(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_shared->doneMutex);
    // The predicate is checked before waiting and again at the timeout, so a worker that ended
    // earlier returns true at once.
    return m_shared->doneChanged.wait_for(lock, timeout, [this] { return m_shared->done; });
}

// Also empty while the worker runs, so an empty value means "no transcript" only after
// waitForWorker() has returned true.
std::optional<QString> VeskLiveCaptionSession::workerResult() const
{
    std::lock_guard lock(m_shared->doneMutex);
    return m_shared->result;
}

void VeskLiveCaptionSession::markStep(const QString &name, double since, Trace &trace)
{
    // The time is taken before the lock, so waiting for the mutex does not add to it. Steps read
    // like "speechAsset@120 started@340".
    const qint64 ms = msSince(since);
    trace.with([&](Diagnostics &d) {
        if (!d.steps.isEmpty())
            d.steps += QLatin1Char(' ');
        d.steps += name + QLatin1Char('@') + QString::number(ms);
    });
}

SpeechAssetStatus VeskLiveCaptionSession::ensureAssets(const TranscriberModule &module, bool allowInstall)
{
    SpeechRecognition &recognition = SpeechRecognition::shared();
    const SpeechAssetStatus status = recognition.status({module});
    if (status == SpeechAssetStatus::installed || status == SpeechAssetStatus::unsupported)
        return status;
    // Room is made before either branch, since both installing and reserving need a slot for the
    // module's locale.
    freeLanguageSlots(module);
    if (allowInstall) {
        // No request means there is nothing to install. The status is asked again in either case,
        // so the caller gets the platform's present answer.
        if (std::unique_ptr<SpeechAssetInstallation> request = recognition.installationRequest({module}))
            request->downloadAndInstall();
        return recognition.status({module});
    }
    if (status == SpeechAssetStatus::supported && !module.locale.isEmpty()) {
        (void)recognition.reserve(module.locale);
        return recognition.status({module});
    }
    return status;
}

void VeskLiveCaptionSession::noticeModelPreparation(const QString &locale, bool enabled, Trace &trace,
                                                    const CancelToken &cancel,
                                                    const std::function<void(const QString &)> &post)
{
    if (!enabled)
        return;
    // Both an installed model (false) and an unsupported locale (no value) differ from true and
    // end here. The cancel check comes after the query, which can block while the run is already
    // ending.
    if (assetInstallNeeded(locale) != true || cancel.isCancelled())
        return;
    // Once a caption has been counted, the notice would replace real text.
    if (trace.with([](Diagnostics &d) { return d.updates; }) != 0)
        return;
    if (post)
        post(L10n::format(QStringLiteral("字幕模型准备中…")));
}

bool VeskLiveCaptionSession::applyContextualStrings(const QStringList &phrases, SpeechAnalyzer &analyzer)
{
    if (phrases.isEmpty())
        return false;
    return analyzer.setContext(phrases);
}

// The flag stays set, so a wait() that begins after finish() returns at once.
void VeskLiveCaptionSession::EndSignal::finish()
{
    std::lock_guard lock(m_mutex);
    m_finished = true;
    m_changed.notify_all();
}

void VeskLiveCaptionSession::EndSignal::wait(const CancelToken &cancel)
{
    // Registered before m_mutex is taken, so a callback firing during registration can lock it. On
    // return the lock goes before the registration, so a callback still waiting for the mutex can
    // complete.
    CancelRegistration registration = cancel.onCancel([this] {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        m_changed.notify_all();
    });
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_finished || m_cancelled; });
}

// Cancellation does not count: after a cancelled wait() this stays false until finish() is called.
bool VeskLiveCaptionSession::EndSignal::isFinished() const
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}
