/*
 * Runs a duplex audio engine for a voice dialog: microphone buffers become Opus packets going out,
 * and Opus packets coming in become sound. start() prepares the input on a background thread,
 * builds the converter, then installs the taps and starts the engine in a second background step.
 * From then on processUplink() mixes, converts, meters and encodes each tap buffer, while
 * playDownlink() decodes and queues the reply. Both directions share the speaking flag and the
 * count of buffers still to be played, which together decide whose level is shown, whether the
 * microphone may go up and when barge-in is checked. stop() works in any state: during a start it
 * is only noted and carried out once the engine runs.
 */
#include "dialog/VoiceDialogEngine.h"

#include "audio/AudioConverter.h"
#include "audio/AudioInputFormat.h"
#include "audio/AudioRecorder.h"
#include "audio/PlatformCallGuard.h"
#include "audio/OpusStreamEncoder.h"

#include "core/VelorError.h"
#include "core/Async.h"
#include "core/Background.h"
#include "core/Log.h"

#include "platform/audio/AudioSystem.h"
#include "platform/preferences/Preferences.h"
#include "platform/time/Clock.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

// The "(%s)" of the failure lines: label, name and reason of a caught platform exception, else
// the error's own description.
QString describe(const std::exception_ptr &error)
{
    // Rethrowing is how the type behind an exception_ptr is found. A platform exception without a
    // reason ends in "-", so label "voice.play" and name "X" read "voice.play: X -".
    try {
        std::rethrow_exception(error);
    } catch (const PlatformCallException &raised) {
        return QStringLiteral("%1: %2 %3").arg(raised.label, raised.name, raised.reason.value_or(QStringLiteral("-")));
    } catch (const VoiceDialogEngineError &) {
        return QStringLiteral("converterUnavailable");
    } catch (...) {
        return describeError(error);
    }
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// Shared with the start's background steps: they install taps that reach the engine, so they
// must not run once the engine is being destroyed.
struct VoiceDialogEngineStartGuard {
    // Held for the whole of installAndStart(), so the destructor waits for a step already running,
    // and a step that gets the lock afterwards sees `destroyed` and touches nothing.
    std::mutex lock;
    bool destroyed = false;
};

// Returns null when the encoder, the decoder or the engine cannot be made. An engine passed in is
// used as it is; only a null one is replaced by the audio system's own.
std::unique_ptr<VoiceDialogEngine> VoiceDialogEngine::create(std::unique_ptr<audio::DuplexEngine> engine)
{
    auto encoder = OpusStreamEncoder::create(OpusFormat::dialogBitRate);
    if (!encoder)
        return nullptr;
    auto decoder = OpusStreamDecoder::create();
    if (!decoder)
        return nullptr;
    if (!engine)
        engine = audio::AudioSystem::shared().createDuplexEngine();
    if (!engine)
        return nullptr;
    return std::unique_ptr<VoiceDialogEngine>(
        new VoiceDialogEngine(std::move(engine), std::move(encoder), std::move(decoder)));
}

VoiceDialogEngine::VoiceDialogEngine(std::unique_ptr<audio::DuplexEngine> engine,
                                           std::unique_ptr<OpusStreamEncoder> encoder,
                                           std::unique_ptr<OpusStreamDecoder> decoder)
    : m_encoder(std::move(encoder))
    , m_decoder(std::move(decoder))
    , m_startGuard(std::make_shared<VoiceDialogEngineStartGuard>())
    , m_engine(std::move(engine))
{
    m_bargeInDetector = BargeInDetector{1200.0, 4, 0};
    m_playback.reserve(OpusFormat::samplesPerPacket);
    // This handler reaches the object through a plain `this`, which is why the destructor has to
    // clear it.
    m_engine->setPlayedBackHandler([this](std::uint64_t generation) { playedBack(generation); });
    // A configuration change is handed over to the GUI thread and may arrive there after the
    // engine object is gone, so the pointer is weak and checked on arrival.
    QPointer<VoiceDialogEngine> self(this);
    m_engine->setConfigurationChangeHandler([self] {
        Async::postToGuiThread([self] {
            if (self)
                self->configurationChanged();
        });
    });
}

VoiceDialogEngine::~VoiceDialogEngine()
{
    // Nothing of the dialog's own (no stop report, no log): only make sure no audio thread can
    // reach this object any more.
    std::lock_guard locker(m_startGuard->lock);
    // Set under the lock before the engine is taken apart: a start step still queued in the
    // background then cannot install taps again behind the cleanup below.
    m_startGuard->destroyed = true;
    // An exception leaving a destructor would end the process, so whatever the engine raises here
    // is dropped.
    try {
        m_engine->setPlayedBackHandler(nullptr);
        m_engine->setConfigurationChangeHandler(nullptr);
        m_engine->removeInputTap();
        m_engine->removePlayerTap();
        m_engine->stop();
    } catch (...) {
    }
}

std::int64_t VoiceDialogEngine::pendingPlaybackBuffers() const
{
    std::lock_guard locker(m_pendingPlaybackLock);
    return m_pendingPlaybackBuffers;
}

// The reply counts as audible while the speaking flag is set or while buffers wait to be played.
// With the flag already cleared and 2 buffers pending it is still audible, so the tail of a reply
// is covered too.
bool VoiceDialogEngine::audible() const
{
    if (m_speaking.load())
        return true;
    std::lock_guard locker(m_pendingPlaybackLock);
    return m_pendingPlaybackBuffers > 0;
}

// Loudness from 0 to 1 for the display: the root mean square over 5000, then a square root that
// lifts quiet sounds, capped at 1. An rms of 50 gives 0.1, 1250 gives 0.5, and 5000 or more gives
// 1. No samples give 0.
float VoiceDialogEngine::level(const std::int16_t *samples, std::size_t count)
{
    if (count == 0 || !samples)
        return 0;
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += double(samples[i]) * double(samples[i]);
    const double rms = std::sqrt(sum / double(count));
    return float(std::min(1.0, std::sqrt(rms / 5000.0)));
}

// The same scale for float samples: they are first brought to the 16-bit range, so microphone and
// playback levels can be compared. A constant 0.25 becomes 8192, which is above 5000 and gives 1.
float VoiceDialogEngine::level(const float *samples, std::size_t count)
{
    if (count == 0 || !samples)
        return 0;
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double value = double(samples[i]) * 32768.0;
        sum += value * value;
    }
    const double rms = std::sqrt(sum / double(count));
    return float(std::min(1.0, std::sqrt(rms / 5000.0)));
}

// Takes for each frame the sample of the channel that is loudest at that moment, sign kept, rather
// than an average, so silent channels do not weaken the voice. Channels 0.2, -0.6 and 0.6 give
// -0.6, since a later channel must be strictly louder to win. `mono` needs room for frameLength
// values; false means nothing was written.
bool VoiceDialogEngine::mixdown(const PCMBufferView &buffer, float *mono)
{
    if (!buffer.hasFloatData() || buffer.frameLength == 0 || !mono)
        return false;
    const int channels = buffer.channels;
    for (std::size_t frame = 0; frame < buffer.frameLength; ++frame) {
        float value = 0;
        float magnitude = -1;
        for (int channel = 0; channel < channels; ++channel) {
            const float sample = buffer.sample(channel, frame);
            if (std::fabs(sample) > magnitude) {
                magnitude = std::fabs(sample);
                value = sample;
            }
        }
        mono[frame] = std::clamp(value, -1.0f, 1.0f);
    }
    return true;
}

// Calling it while active or already starting does nothing. Failures are thrown to the awaiting
// caller after the starting flag is cleared, so a new attempt is possible. The object may be
// destroyed during either co_await, so `self` is checked before a member is touched again.
QCoro::Task<> VoiceDialogEngine::start()
{
    if (m_isActive || m_isStarting)
        co_return;
    m_isStarting = true;
    // Cleared for each start, so a stop asked for during an earlier attempt that failed does not
    // end this one.
    m_stopRequestedWhileStarting = false;
    qCInfo(lcVoice).noquote() << "engine.start: begin";

    Preferences &preferences = Preferences::standard();
    const bool skipVoiceProcessing = preferences.boolValue(kSkipVoiceProcessingKey).value_or(false);
    const QString preferredMicrophone = preferences.stringValue(kPreferredMicrophoneKey)
                                            .value_or(QStringLiteral("automatic"));
    const qint64 startedAt = Clock::shared().uptimeMs();
    QPointer<VoiceDialogEngine> self(this);

    // The background step gets its own share of the engine and copies of the settings, not `this`,
    // so it can finish even if this object is destroyed meanwhile.
    std::shared_ptr<audio::DuplexEngine> engine = m_engine;
    PreparedInput prepared;
    try {
        prepared = co_await Background::run([engine, skipVoiceProcessing, preferredMicrophone] {
                       return guardPlatformCall(QStringLiteral("voice.prepareInput"), [&] {
                           return prepareInput(*engine, skipVoiceProcessing, preferredMicrophone);
                       });
                   }).value();
    } catch (...) {
        if (self)
            m_isStarting = false;
        throw;
    }
    if (!self)
        co_return;

    // The preference changes only the flag the uplink reads; the engine stays as prepareInput()
    // left it. With the flag off, processUplink() drops the microphone while the reply is audible
    // and never reaches the barge-in check.
    bool aec = prepared.aecEnabled;
    if (aec && preferences.boolValue(kForceHalfDuplexKey).value_or(false)) {
        qCWarning(lcVoice).noquote() << "engine.start: ForceHalfDuplex=YES → 降级半双工(打断改点按)"; // l10n-ignore
        aec = false;
    }
    m_aecEnabled.store(aec);
    qCInfo(lcVoice).noquote() << QStringLiteral("engine.start: aec=%1, hwFormat sr=%2 ch=%3")
                                     .arg(boolText(aec))
                                     .arg(prepared.hardwareFormat.sampleRate, 0, 'f', 6)
                                     .arg(prepared.hardwareFormat.channelCount);

    const auto monoFormat = PCMFormat::standard(prepared.hardwareFormat.sampleRate, 1);
    auto converter = monoFormat ? AudioConverter::create(*monoFormat) : nullptr;
    if (!monoFormat || !converter) {
        // An exception from the cleanup is swallowed so that the caller is told about the missing
        // converter instead.
        try {
            guardPlatformCall(QStringLiteral("voice.abortStart"), [&] { abortStart(); });
        } catch (...) {
        }
        m_isStarting = false;
        throw VoiceDialogEngineError(VoiceDialogEngineError::Kind::converterUnavailable);
    }
    // The format, the converter and the buffers must be in place before the taps are installed
    // below, because processUplink() uses them from the first buffer on. Sizing them for
    // kTapFrames now spares the audio thread allocations for buffers of the usual size.
    m_monoFormat = monoFormat;
    m_audioConverter = std::move(converter);
    m_mono.assign(kTapFrames, 0.0f);
    m_converted.assign(std::size_t(*m_audioConverter->outputCapacity(kTapFrames)) * 2, 0);

    const PCMFormat hardwareFormat = prepared.hardwareFormat;
    std::shared_ptr<VoiceDialogEngineStartGuard> guard = m_startGuard;
    try {
        // This step does use `this`, so it runs under the guard, which the lambda keeps alive by
        // itself. If the object was destroyed first, it returns before reaching a member.
        co_await Background::run([this, guard, hardwareFormat] {
            std::lock_guard locker(guard->lock);
            if (guard->destroyed)
                return;
            installAndStart(hardwareFormat);
        }).value();
    } catch (...) {
        // installAndStart() has already tried to remove the taps and stop the engine, so only the
        // converter and the flag are left to reset.
        if (self) {
            m_audioConverter.reset();
            m_isStarting = false;
        }
        throw;
    }
    if (!self)
        co_return;

    // Must be set before the check for a stop requested meanwhile: stop() takes the engine down
    // only when active, and would otherwise just note the request again.
    m_isActive = true;
    m_observingConfiguration = true;
    qCInfo(lcVoice).noquote() << QStringLiteral("engine.start: engine running, tap installed (%1ms off main)")
                                     .arg(Clock::shared().uptimeMs() - startedAt);
    if (m_stopRequestedWhileStarting) {
        qCInfo(lcVoice).noquote() << "engine.start: hung up while starting → stop now";
        stop();
    }
    m_isStarting = false;
}

// Selects the microphone, tries to turn on voice processing and returns the resulting format. Only
// a device that cannot be applied or a format that cannot be used throws; without voice processing
// the dialog still starts, in half duplex.
VoiceDialogEngine::PreparedInput VoiceDialogEngine::prepareInput(audio::DuplexEngine &engine,
                                                                       bool skipVoiceProcessing,
                                                                       std::optional<QString> preferredMicrophone)
{
    // A preferred microphone for which no device is found leaves the choice empty instead of
    // failing the start.
    std::optional<QString> choice;
    if (AudioRecorder::inputDeviceID(preferredMicrophone))
        choice = preferredMicrophone;
    if (!AudioRecorder::applyInputDevice(choice, engine))
        throw VoiceDialogEngineError();
    const bool systemDefault = !choice || *choice == QLatin1String("automatic");
    qCInfo(lcVoice).noquote() << QStringLiteral("engine.start: 输入选择=%1") // l10n-ignore
                                     .arg(systemDefault ? QStringLiteral("system-default")
                                                        : QStringLiteral("user-preferred"));

    // This first format serves only to count channels. Up to 2 channels voice processing is tried;
    // with 4, for example, it is skipped and aec stays false. A text returned by
    // enableVoiceProcessing() is the reason it failed.
    const audio::StreamFormat input = engine.inputFormat();
    bool aec = false;
    if (skipVoiceProcessing) {
        qCWarning(lcVoice).noquote() << "engine.start: VelorVoiceSkipVP=YES → 完全跳过 VP(半双工,诊断用)"; // l10n-ignore
    } else if (input.channels > 2) {
        qCInfo(lcVoice).noquote() << QStringLiteral("engine.start: %1ch 多通道输入,跳过 VP 走半双工") // l10n-ignore
                                         .arg(input.channels);
    } else if (const std::optional<QString> failure = engine.enableVoiceProcessing()) {
        qCWarning(lcVoice).noquote() << QStringLiteral("engine.start: VP enable 失败(%1)→ 半双工").arg(*failure); // l10n-ignore
    } else {
        aec = true;
    }
    // The device is applied a second time after the voice processing step, and only then is the
    // format read, so the taps and the converter are built for the input as it is at the end.
    if (!AudioRecorder::applyInputDevice(choice, engine))
        throw VoiceDialogEngineError();

    const audio::StreamFormat after = engine.inputFormat();
    const auto hardware = PCMFormat::make(PCMSampleFormat::Float32, after.sampleRate, after.channels, false);
    if (!hardware)
        throw VoiceDialogEngineError();
    const auto format = converterFriendlyInputFormat(*hardware, *hardware);
    if (!format)
        throw VoiceDialogEngineError();
    return PreparedInput{aec, *format};
}

// Runs on a background thread with the start guard held. Old taps are removed before new ones go
// in, and both taps are in place before the engine starts, so the first captured buffer already
// reaches processUplink().
void VoiceDialogEngine::installAndStart(const PCMFormat &hardwareFormat)
{
    audio::DuplexEngine &engine = *m_engine;
    try {
        guardPlatformCall(QStringLiteral("voice.installTaps"), [&] {
            engine.removeInputTap();
            engine.installInputTap(kTapFrames, audio::StreamFormat{hardwareFormat.sampleRate, hardwareFormat.channelCount},
                                   [this](const float *samples, std::uint32_t frames, std::uint32_t channels,
                                          const audio::TimeStamp &) {
                                       processUplink(PCMBufferView{samples, int(channels), frames, 0});
                                   });
            engine.removePlayerTap();
            engine.installPlayerTap(kTapFrames, [this](const float *samples, std::uint32_t frames) {
                playbackLevel(samples, frames);
            });
            engine.prepare();
        });
        guardPlatformCall(QStringLiteral("voice.engine.start"), [&] { engine.start(); });
    } catch (...) {
        // The error is kept before the cleanup, whose own exceptions are swallowed, so the caller
        // gets the original failure.
        const std::exception_ptr error = std::current_exception();
        qCWarning(lcVoice).noquote() << QStringLiteral("engine.start: failed (%1)").arg(describe(error));
        try {
            guardPlatformCall(QStringLiteral("voice.abortStart"), [&] { abortStart(); });
        } catch (...) {
        }
        std::rethrow_exception(error);
    }
}

// Undoes a start at whatever point it failed, including before any tap was installed. It may
// raise, so both callers wrap it in a guard and ignore the outcome.
void VoiceDialogEngine::abortStart()
{
    m_engine->removePlayerTap();
    m_engine->removeInputTap();
    m_engine->stop();
}

// When active it takes the engine down, when starting it leaves a note for start(), and otherwise
// it does nothing, so repeated calls do no harm.
void VoiceDialogEngine::stop()
{
    if (m_isActive) {
        // Cleared first, so a configuration change or a downlink packet handled from now on
        // returns early and is not reported as a stop by the system.
        m_isActive = false;
        m_observingConfiguration = false;
        try {
            guardPlatformCall(QStringLiteral("voice.stop"), [&] {
                m_engine->stopPlayer();
                m_engine->removePlayerTap();
                m_engine->removeInputTap();
                m_engine->stop();
            });
        } catch (...) {
            qCWarning(lcVoice).noquote() << QStringLiteral("engine.stop: raised (%1)").arg(describe(std::current_exception()));
        }
        // Released only after the input tap is removed, because processUplink() converts with it
        // on the audio thread.
        m_audioConverter.reset();
    } else if (m_isStarting) {
        m_stopRequestedWhileStarting = true;
    }
}

// A change that leaves the engine running is only logged; one that stopped it ends the dialog
// through reportSystemStop().
void VoiceDialogEngine::configurationChanged()
{
    if (!m_isActive || !m_observingConfiguration)
        return;
    const bool running = m_engine->isRunning();
    qCWarning(lcVoice).noquote() << QStringLiteral("engine: configuration changed (running=%1)").arg(boolText(running));
    if (!running)
        reportSystemStop(QStringLiteral("config-change"));
}

// Tells the owner that the engine stopped by itself. It neither stops the engine nor clears the
// active flag; that is left to the receiver, which calls stop(). The flag keeps the packets that
// still arrive from reporting the same stop again.
void VoiceDialogEngine::reportSystemStop(const QString &reason)
{
    if (!m_isActive || m_reportedSystemStop)
        return;
    m_reportedSystemStop = true;
    qCWarning(lcVoice).noquote() << QStringLiteral("engine: stopped by system (%1) → end session").arg(reason);
    if (onEngineStoppedBySystem)
        onEngineStoppedBySystem();
}

// Decodes one packet and queues it for the player. A packet that cannot be decoded or decodes to
// nothing is logged and dropped, and the next one is handled as usual.
void VoiceDialogEngine::playDownlink(const QByteArray &packet)
{
    if (!m_isActive)
        return;
    if (!m_engine->isRunning()) {
        reportSystemStop(QStringLiteral("downlink-while-stopped"));
        return;
    }
    ++m_downlinkCount;
    const auto samples = m_decoder->decode(packet);
    if (!samples || samples->empty()) {
        qCWarning(lcVoice).noquote() << QStringLiteral("playDownlink: 解码失败/空 (#%1, %2B)") // l10n-ignore
                                            .arg(m_downlinkCount)
                                            .arg(packet.size());
        return;
    }
    const bool playing = m_engine->isPlaying();
    if (m_downlinkCount == 1 || m_downlinkCount % 400 == 0)
        qCInfo(lcVoice).noquote() << QStringLiteral("downlink #%1 rms=%2 isPlaying=%3 pending=%4")
                                         .arg(m_downlinkCount)
                                         .arg(double(level(samples->data(), samples->size())), 0, 'f', 6)
                                         .arg(boolText(playing))
                                         .arg(m_pendingPlaybackBuffers);
    m_playback.resize(samples->size());
    // Brings 16-bit samples into the float range: -32768 becomes -1.0 and 16384 becomes 0.5.
    for (std::size_t i = 0; i < samples->size(); ++i)
        m_playback[i] = float((*samples)[i]) * (1.0f / 32768.0f);

    std::uint64_t generation = 0;
    {
        // Counted before scheduling, because the played-back notice may come before schedule()
        // returns. Counted afterwards, that notice would find 0 and be ignored, and the count
        // would then stay at 1 with nothing left to play.
        std::lock_guard locker(m_pendingPlaybackLock);
        ++m_pendingPlaybackBuffers;
        generation = m_playbackGeneration;
    }
    if (!m_engine->schedule(m_playback.data(), std::uint32_t(m_playback.size()), generation)) {
        std::lock_guard locker(m_pendingPlaybackLock);
        // Takes the count back only if stopPlayback() has not run in between; it has already set
        // the count to 0 and moved on to a new generation.
        if (m_playbackGeneration == generation && m_pendingPlaybackBuffers > 0)
            --m_pendingPlaybackBuffers;
        qCWarning(lcVoice).noquote() << QStringLiteral("playDownlink: schedule refused (#%1)").arg(m_downlinkCount);
        return;
    }
    // The player is started after the buffer is queued, so it has something to play at once.
    // `playing` was read before scheduling.
    if (!playing) {
        try {
            guardPlatformCall(QStringLiteral("voice.play"), [&] { m_engine->play(); });
        } catch (...) {
            qCWarning(lcVoice).noquote() << QStringLiteral("playDownlink: play raised (%1)").arg(describe(std::current_exception()));
            reportSystemStop(QStringLiteral("play-raised"));
        }
    }
}

// The player's thread. A buffer dropped by stopPlayback() belongs to an older generation: its
// late notice must not count against what was scheduled since.
void VoiceDialogEngine::playedBack(std::uint64_t generation)
{
    std::lock_guard locker(m_pendingPlaybackLock);
    if (generation != m_playbackGeneration)
        return;
    if (m_pendingPlaybackBuffers > 0)
        --m_pendingPlaybackBuffers;
}

// Drops the queued reply. With 5 buffers pending in generation 3, the count becomes 0 and the
// generation 4, and late notices carrying 3 are ignored by playedBack().
void VoiceDialogEngine::stopPlayback()
{
    qCInfo(lcVoice).noquote() << QStringLiteral("stopPlayback: 清队列(pending=%1 包)").arg(m_pendingPlaybackBuffers); // l10n-ignore
    try {
        // Called without the lock, so a notice the player sends meanwhile can take it in
        // playedBack(). Such a notice may still lower the count, which is set to 0 right after.
        m_engine->stopPlayer();
    } catch (...) {
    }
    std::lock_guard locker(m_pendingPlaybackLock);
    m_pendingPlaybackBuffers = 0;
    ++m_playbackGeneration;
}

// Reports the reply's level only while it is audible, the opposite of the condition in
// processUplink(), so the display follows either the reply or the microphone.
void VoiceDialogEngine::playbackLevel(const float *samples, std::uint32_t frames)
{
    if (!m_speaking.load()) {
        std::lock_guard locker(m_pendingPlaybackLock);
        if (m_pendingPlaybackBuffers < 1)
            return;
    }
    if (!samples || frames == 0)
        return;
    if (onLevel)
        onLevel(level(samples, frames));
}

// Called by the input tap for each captured buffer. The callbacks it makes run directly on that
// thread, so they must be quick and must not touch GUI objects.
void VoiceDialogEngine::processUplink(const PCMBufferView &buffer)
{
    ++m_uplinkTapCount;
    // Comes before the mute check, so capture counts as ready even when the dialog starts muted.
    if (m_uplinkTapCount == 1 && onCaptureReady)
        onCaptureReady();
    const bool muted = m_muted.load();
    if (m_uplinkTapCount == 1 || m_uplinkTapCount % 100 == 0)
        qCInfo(lcVoice).noquote() << QStringLiteral("uplink tap #%1 frames=%2 muted=%3")
                                         .arg(m_uplinkTapCount)
                                         .arg(buffer.frameLength)
                                         .arg(boolText(muted));
    if (muted)
        return;

    // Channel probes (diagnostics): a few per audibility.
    {
        // Quiet and audible buffers have separate counters, so up to 3 probes are taken in each
        // condition. A probe is used up even when info logging is off; muted buffers never get
        // here.
        const bool probeAudible = audible();
        int &probes = probeAudible ? m_channelProbeAudible : m_channelProbeQuiet;
        if (probes < 3) {
            ++probes;
            if (buffer.hasFloatData() && buffer.frameLength > 0 && lcVoice().isInfoEnabled()) {
                QStringList entries;
                for (int channel = 0; channel < buffer.channels; ++channel) {
                    double sum = 0;
                    for (std::size_t frame = 0; frame < buffer.frameLength; ++frame)
                        sum += double(buffer.sample(channel, frame)) * double(buffer.sample(channel, frame));
                    entries << QString::asprintf("ch%d=%.4f", channel, std::sqrt(sum / double(buffer.frameLength)));
                }
                qCInfo(lcVoice).noquote() << QStringLiteral("chanRMS(tts可闻=%1) %2") // l10n-ignore
                                                 .arg(boolText(probeAudible), entries.join(QLatin1Char(' ')));
            }
        }
    }

    if (m_mono.size() < buffer.frameLength)
        m_mono.resize(buffer.frameLength); // only for a buffer larger than the tap's size
    if (!m_monoFormat || !mixdown(buffer, m_mono.data())) {
        qCWarning(lcVoice).noquote() << "processUplink: mixdown failed";
        return;
    }
    std::optional<quint32> converted;
    if (m_audioConverter) {
        const auto capacity = m_audioConverter->outputCapacity(std::uint32_t(buffer.frameLength));
        if (capacity && m_converted.size() < std::size_t(*capacity) * 2)
            m_converted.resize(std::size_t(*capacity) * 2);
        converted = m_audioConverter->convertInto(m_mono.data(), std::uint32_t(buffer.frameLength), m_converted.data(),
                                                  std::uint32_t(m_converted.size()));
    }
    if (!converted) {
        qCWarning(lcVoice).noquote() << QStringLiteral("processUplink: converter failed (tap #%1)").arg(m_uplinkTapCount);
        return;
    }
    if (*converted == 0)
        return; // the resampler works in blocks: nothing is ready after this buffer yet
    // Only the samples converted from this buffer; the rest of m_converted is spare room or older
    // data.
    const std::span<const std::int16_t> samples(m_converted.data(), *converted);
    const float micLevel = level(samples.data(), samples.size());

    // Quiet means the speaking flag is clear and nothing is pending. The result is kept for the
    // whole buffer, so the level, barge-in and half-duplex decisions below agree even if playback
    // changes meanwhile.
    bool quiet = !m_speaking.load();
    if (quiet) {
        std::lock_guard locker(m_pendingPlaybackLock);
        quiet = m_pendingPlaybackBuffers < 1;
    }
    if (quiet && onLevel)
        onLevel(micLevel);
    if (m_uplinkTapCount % 100 == 1)
        qCInfo(lcVoice).noquote() << QStringLiteral("uplink level=%1 aec=%2")
                                         .arg(double(micLevel), 0, 'f', 6)
                                         .arg(boolText(m_aecEnabled.load()));

    if (!quiet) {
        if (!m_aecEnabled.load())
            return; // half duplex: the assistant's own voice must not go up
        // The first buffer after a quiet one starts a new audible stretch: the detector's run and
        // the grace count begin again, so loud buffers from an earlier reply do not add to this
        // one.
        if (!m_lastAudibleOnAudioThread) {
            m_bargeInDetector.run = 0;
            m_ttsAudibleSinceTaps = 0;
        }
        m_lastAudibleOnAudioThread = true;
        const std::int64_t k = ++m_ttsAudibleSinceTaps;
        if (k == 1 || k % 20 == 0)
            qCInfo(lcVoice).noquote() << QStringLiteral("TTS期上行 level=%1 (grace=%2)") // l10n-ignore
                                             .arg(double(micLevel), 0, 'f', 6)
                                             .arg(boolText(k <= kGraceBuffers));
        // The first kGraceBuffers buffers of an audible stretch are not given to the detector, so
        // the onset of the reply cannot trigger a barge-in; the buffer after them is the first one
        // fed. They are still encoded and sent below.
        if (k > kGraceBuffers && m_bargeInDetector.feed(samples)) {
            qCInfo(lcVoice).noquote() << QStringLiteral("bargeIn 触发 (tap #%1, level=%2)") // l10n-ignore
                                             .arg(m_uplinkTapCount)
                                             .arg(double(micLevel), 0, 'f', 6);
            if (onBargeIn)
                onBargeIn();
        }
    } else {
        m_lastAudibleOnAudioThread = false;
    }

    // One tap buffer need not match one packet: append() returns a list, and each packet in it is
    // passed on in order.
    for (const QByteArray &packet : m_encoder->append(samples)) {
        ++m_uplinkPacketCount;
        if (m_uplinkPacketCount == 1 || m_uplinkPacketCount % 30 == 0)
            qCInfo(lcVoice).noquote() << QStringLiteral("uplink packet #%1 %2B").arg(m_uplinkPacketCount).arg(packet.size());
        if (onUplinkPacket)
            onUplinkPacket(packet);
    }
}
