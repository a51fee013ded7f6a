/*
 * Keeps a capture engine, its observer and the session its tap feeds, and takes them apart in a
 * fixed order. Two locks divide the state: the unit's own lock covers flags, tap formats and start
 * time, while the sink's lock covers the session. The engine is called with neither lock held.
 */
#include "audio/EngineUnit.h"

#include "audio/UploadStream.h"

#include "speech/CaptionFeeding.h"

#include "core/Log.h"

#include "platform/time/Clock.h"

#include <cmath>

TapSession::TapSession(std::unique_ptr<audio::WavFileWriter> file, double sampleRate, LevelHandler levelHandler,
                       std::shared_ptr<CaptionFeeding> caption, std::shared_ptr<UploadStream> upload,
                       double reference, QString engineLabel, std::uint32_t bufferFrames)
    : file(std::move(file)), analyzer(float(sampleRate)), levelHandler(std::move(levelHandler)),
      caption(std::move(caption)), upload(std::move(upload)), reference(reference),
      engineLabel(std::move(engineLabel)), sampleRate(sampleRate), samples(bufferFrames)
{
    // The mono buffer stays empty when no standard format exists for this rate, so its users must
    // check it.
    if (const std::optional<PCMFormat> format = PCMFormat::standard(sampleRate, 1))
        mono = PCMBuffer::make(*format, bufferFrames);
}

void TapSession::noteBuffer(std::size_t frameCount, const audio::TimeStamp &time)
{
    // An empty buffer leaves the count at zero, so the next one can still be logged as the first.
    if (frames == 0 && frameCount >= 1) {
        const double now = Clock::shared().uptimeSeconds();
        const qint64 firstFrame = qint64((now - reference) * 1000);
        qint64 captured = -1;
        if (time.hostTimeValid) {
            // With reference 100 s, now 100.25 s and an age of 0.125 s, the log shows
            // captured=125ms and firstFrame=250ms. A missing host time, or one later than now,
            // leaves captured at -1.
            const double age = now - audio::HostTime::seconds(time.hostTime);
            if (std::isfinite(age) && age >= 0)
                captured = qint64((now - age - reference) * 1000);
        }
        qCInfo(lcRecorder).noquote() << QStringLiteral("MAC-START captured=%1ms firstFrame=%2ms frames=%3 engine=%4")
                                            .arg(captured)
                                            .arg(firstFrame)
                                            .arg(qint64(frameCount))
                                            .arg(engineLabel);
    }
    frames += std::int64_t(frameCount);
}

EngineUnit::EngineUnit(std::unique_ptr<audio::CaptureEngine> engine, std::optional<QString> preferredMicrophoneID,
                       QString deviceKey, bool voiceProcessing)
    : preferredMicrophoneID(std::move(preferredMicrophoneID)), deviceKey(std::move(deviceKey)),
      voiceProcessing(voiceProcessing), m_engine(std::move(engine))
{
}

EngineUnit::~EngineUnit() = default;

void EngineUnit::observeConfigurationChanges(std::function<void(const std::shared_ptr<EngineUnit> &)> handler)
{
    // The unit owns the engine and the engine holds this handler, so a strong pointer would form a
    // cycle. The unit must already be owned by a shared_ptr, or the weak pointer stays empty.
    std::weak_ptr<EngineUnit> weak = weak_from_this();
    m_engine->setConfigurationChangeHandler([weak, handler = std::move(handler)] {
        std::shared_ptr<EngineUnit> unit = weak.lock();
        if (!unit)
            return;
        {
            // Released before the handler runs, so the handler may call methods that take this
            // lock.
            std::lock_guard locker(unit->lock);
            unit->invalidated = true;
        }
        qCInfo(lcRecorder).noquote() << "MAC-REC engine configuration changed → this engine will not be kept / reused";
        if (handler)
            handler(unit);
    });
    std::lock_guard locker(lock);
    observing = true;
}

void EngineUnit::stopEngine()
{
    m_engine->removeTap();
    {
        std::lock_guard locker(lock);
        tapFormats.reset();
    }
    m_engine->stop();
    std::lock_guard locker(lock);
    startedAt.reset();
}

void EngineUnit::teardown()
{
    bool wasObserving = false;
    {
        std::lock_guard locker(lock);
        // Exchanging the flag lets a repeated teardown skip the observer step.
        wasObserving = std::exchange(observing, false);
    }
    if (wasObserving)
        m_engine->setConfigurationChangeHandler(nullptr);
    std::unique_ptr<TapSession> detached;
    {
        std::lock_guard locker(sink->lock);
        // Taking the sink's lock waits out a buffer in progress; the session is then destroyed
        // after the lock is released, and later buffers find none.
        detached = std::move(sink->session);
    }
    detached.reset();
    stopEngine();
}

bool EngineUnit::isInvalidated()
{
    std::lock_guard locker(lock);
    return invalidated;
}

std::optional<EngineUnit::TapFormats> EngineUnit::tapFormatsNow()
{
    std::lock_guard locker(lock);
    return tapFormats;
}
