#pragma once

#include "audio/FFTAnalyzer.h"
#include "audio/PCMBuffer.h"
#include "audio/PCMBufferView.h"
#include "audio/FrequencyBands.h"

#include "core/CancelToken.h"
#include "core/SharedTask.h"

#include "platform/audio/CaptureEngine.h"
#include "platform/audio/WavFileWriter.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class CaptionFeeding;
class UploadStream;

// Level (0…1) and 13 bands of one buffer, from the capture thread.
using LevelHandler = std::function<void(double level, const FrequencyBands::Values &bands)>;

// The state of one capture on an engine unit, shared with the engine's tap thread through the
// unit's TapSinkBox: its file, analyser and consumers, and a work buffer for the mono copy.
class TapSession {
public:
    TapSession(std::unique_ptr<audio::WavFileWriter> file, double sampleRate, LevelHandler levelHandler,
               std::shared_ptr<CaptionFeeding> caption, std::shared_ptr<UploadStream> upload,
               double reference, QString engineLabel, std::uint32_t bufferFrames);

    // Counts the frames of a buffer; the first buffer with frames logs when it was captured and
    // when it reached the tap, relative to `reference` (the round's issue time).
    void noteBuffer(std::size_t frameCount, const audio::TimeStamp &time);

    std::unique_ptr<audio::WavFileWriter> file;
    FFTAnalyzer analyzer;
    LevelHandler levelHandler;
    std::shared_ptr<CaptionFeeding> caption;
    std::shared_ptr<UploadStream> upload;
    double reference;
    QString engineLabel;
    std::int64_t frames = 0;
    double sampleRate;
    std::optional<PCMBuffer> mono;     // the mono copy of each buffer, made once
    std::vector<std::int16_t> samples; // the same, quantised for the file
};

// Where the tap hands buffers to the running capture, if any. The tap holds `lock` for the whole
// handling of a buffer, so a session is never detached halfway through one.
struct TapSinkBox {
    std::mutex lock;
    std::unique_ptr<TapSession> session;
};

// One input engine with its tap, which can outlive a capture and be reused warm by the next.
class EngineUnit : public std::enable_shared_from_this<EngineUnit> {
public:
    struct TapFormats {
        audio::StreamFormat input; // what the tap delivers
        double monoSampleRate = 0; // the mono copy: one float channel at the same rate
    };
    // The task that readies a kept unit for its next capture, and how to call it off.
    struct Refit {
        SharedTask<void> task;
        std::shared_ptr<CancelSource> cancel;
    };

    EngineUnit(std::unique_ptr<audio::CaptureEngine> engine, std::optional<QString> preferredMicrophoneID,
               QString deviceKey, bool voiceProcessing);
    ~EngineUnit();

    [[nodiscard]] audio::CaptureEngine &engine() { return *m_engine; }

    // When the engine reports a configuration change: marks the unit invalidated, logs, and calls
    // `handler` with the unit (on the engine's thread). Does nothing once the unit is gone.
    void observeConfigurationChanges(std::function<void(const std::shared_ptr<EngineUnit> &)> handler);
    // Removes the tap, forgets the tap formats, stops the engine. Blocking.
    void stopEngine();
    // Undoes everything: observer, tap session, tap, engine. Blocking; may be repeated.
    void teardown();

    [[nodiscard]] bool isInvalidated();
    [[nodiscard]] std::optional<TapFormats> tapFormatsNow();

    const std::optional<QString> preferredMicrophoneID;
    const QString deviceKey;
    const bool voiceProcessing;
    const std::shared_ptr<TapSinkBox> sink = std::make_shared<TapSinkBox>();

    // Guarded by `lock`.
    std::mutex lock;
    bool invalidated = false;
    std::optional<TapFormats> tapFormats;
    std::optional<std::chrono::nanoseconds> startedAt; // Clock uptime when the engine started
    bool observing = false;

    // GUI thread only.
    std::optional<Refit> refit;

private:
    std::unique_ptr<audio::CaptureEngine> m_engine;
};
