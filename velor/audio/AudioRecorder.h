#pragma once

#include "audio/EngineUnit.h"
#include "audio/LevelMailbox.h"
#include "audio/AudioQueueCapture.h"
#include "audio/AudioRecording.h"
#include "audio/AudioStartReport.h"
#include "shortcuts/ListenGate.h"
#include "audio/MicrophoneDevice.h"
#include "audio/PCMBufferView.h"

#include "core/CancelToken.h"
#include "core/SharedTask.h"

#include "platform/audio/AudioTypes.h"
#include "platform/audio/DuplexEngine.h"
#include "platform/audio/FileRecorder.h"
#include "platform/time/Scheduler.h"

#include <QList>
#include <QObject>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class CaptionFeeding;
class UploadStream;

// The file recorder of the last-resort capture path.
struct LegacyRecorder {
    std::unique_ptr<audio::FileRecorder> recorder;
};

// What the capture path came back with (see AudioRecorder::startCapture).
struct EngineStartOutcome {
    enum class Kind { queueStarted, started, legacy, failed, microphoneNotAuthorized };
    Kind kind = Kind::failed;
    std::shared_ptr<AudioQueueCapture> queue;
    std::shared_ptr<EngineUnit> unit;
    std::shared_ptr<LegacyRecorder> legacy;
    QString url; // the capture file of this start
    AudioStartReport report;
    std::exception_ptr error; // failed: the last path's error
};

// The one microphone recorder of the dictation round. The voice session controller starts one
// capture per round, reads the elapsed time while it runs, and stops it (a AudioRecording, the
// round's WAV file) or cancels it. A capture runs on one of three paths: the input queue, an input
// engine kept warm between rounds, or the file recorder; whatever the path, the recorder
// publishes a level and 13 spectrum bands, writes a 16-bit mono WAV file in the private temporary
// folder and feeds the upload stream and the live-caption feed.
//
// Threads: every instance member runs on the GUI thread. Capture work runs on the background
// pool; buffers arrive on the sound server's thread and reach the GUI thread only through the
// level mailbox. Every start carries a UUID; work that finishes late compares it with the pending
// and active ids and cleans up after itself when its start is no longer current. All waits are
// bounded (6 s for a start, 1 s for the previous teardown) and run on the scheduler.
class AudioRecorder : public QObject {
    Q_OBJECT
    Q_PROPERTY(double audioLevel READ audioLevel NOTIFY audioLevelChanged)
    Q_PROPERTY(QList<double> audioBands READ audioBands NOTIFY audioBandsChanged)

public:
    using BeforeStart = std::function<QCoro::Task<>()>;

    static constexpr auto kStartTimeout = std::chrono::milliseconds(6000);
    static constexpr auto kTeardownSettleBound = std::chrono::milliseconds(1000);
    static constexpr auto kBeforeStartBound = std::chrono::milliseconds(300);
    static constexpr auto kPreviousStopBound = std::chrono::milliseconds(1000);
    static constexpr auto kKeptEngineLifetime = std::chrono::seconds(600);
    static constexpr double kBluetoothCooldownSeconds = 180;

    explicit AudioRecorder(QObject *parent = nullptr);
    ~AudioRecorder() override;

    // ---- Starting -----------------------------------------------------------------------------
    // Returns at once; the task completes with the report once the capture runs, or fails with a
    // AudioRecorderError, a PlatformCallException or the capture path's own error. `issuedAt` is
    // when the user asked, in Clock::shared() uptime seconds (now when absent).
    SharedTask<AudioStartReport> start(std::optional<QString> microphoneID,
                                          std::shared_ptr<ListenGate> listenGate = {},
                                          std::shared_ptr<CaptionFeeding> captionFeed = {},
                                          BeforeStart beforeStart = {}, std::optional<double> issuedAt = {});
    // Milliseconds since the running capture was adopted; none without one. Never negative.
    [[nodiscard]] std::optional<qint64> recordedMilliseconds() const;
    // The WAV file the running recording is written to; empty when none.
    [[nodiscard]] QString currentRecordingPath() const { return m_currentURL; }
    // Waits (at most 1 s) until the start in flight and all background teardown have finished.
    QCoro::Task<> engineTeardownSettled();
    // A start is pending or a capture runs.
    [[nodiscard]] bool isBusy() const;

    // ---- Stopping -----------------------------------------------------------------------------
    // Ends the running capture; returns at once. The task yields the recording, or fails with
    // notRecording / captureFailed.
    SharedTask<AudioRecording> stop();
    // Abandons a pending start or a running capture and deletes its file.
    void cancel();
    // Drops the warm engine (`unit` absent: whichever is kept), for example "voice-dialog".
    void dropKeptEngine(std::shared_ptr<EngineUnit> unit, const QString &why);
    // Appends teardown work to the background-stop chain.
    void chainBackgroundStop(SharedTask<void> work);

    // ---- Published ----------------------------------------------------------------------------
    [[nodiscard]] double audioLevel() const { return m_audioLevel; }
    [[nodiscard]] QList<double> audioBands() const { return m_audioBands; }
    [[nodiscard]] bool hasHeardSignal() const { return m_hasHeardSignal; }
    // Any thread: publishes on the GUI thread while `startID` is pending or active.
    void deliverLevel(double level, const FrequencyBands::Values &bands, const QUuid &startID);
    // GUI thread: clamps and publishes (bands first, then the level).
    void applyLevel(double level, const QList<double> &bands);

    // For tests and diagnostics.
    [[nodiscard]] bool hasKeptEngine() const { return m_keptUnit != nullptr; }
    [[nodiscard]] std::shared_ptr<EngineUnit> keptUnit() const { return m_keptUnit; }
    [[nodiscard]] SharedTask<void> backgroundStop() const { return m_backgroundStop; }

    // ---- Devices and microphone choice (any thread; they ask the sound server) ----------------
    struct InputResolution {
        std::optional<QString> microphoneID; // what to capture from; none or "automatic": the default
        QString reason; // "selected", "default", "builtin-not-bluetooth", "builtin-cooldown", "local-unavailable-input"
        friend bool operator==(const InputResolution &, const InputResolution &) = default;
    };
    struct LocalInput {
        std::uint32_t deviceID = 0;
        QString uid;
        friend bool operator==(const LocalInput &, const LocalInput &) = default;
    };

    static InputResolution resolveInput(std::optional<QString> microphoneID);
    static InputResolution resolveInput(const audio::DeviceSnapshot &devices, std::optional<QString> microphoneID);
    static std::optional<std::uint32_t> inputDeviceID(std::optional<QString> microphoneID);
    static std::optional<std::uint32_t> inputDeviceID(const audio::DeviceSnapshot &devices,
                                                      const std::optional<QString> &microphoneID);
    static std::optional<std::uint32_t> deviceID(const audio::DeviceSnapshot &devices, const QString &uid);
    static bool isUsableInput(const audio::DeviceSnapshot &devices, std::uint32_t deviceID);
    static std::optional<LocalInput> bestLocalInput(const audio::DeviceSnapshot &devices,
                                                    const std::optional<QString> &excludingUID);
    static void rememberLocalInput(const audio::DeviceSnapshot &devices, std::uint32_t deviceID);
    static void startBluetoothCooldown(const QString &uid);
    static AutomaticMicrophoneStatus automaticMicrophoneStatus();
    static AutomaticMicrophoneStatus automaticMicrophoneStatus(const audio::DeviceSnapshot &devices);
    // Physical inputs (Bluetooth included) for the microphone hint.
    static QStringList localInputDeviceUIDs();
    static QStringList localInputDeviceUIDs(const audio::DeviceSnapshot &devices);
    static bool applyInputDevice(const std::optional<QString> &microphoneID, audio::CaptureEngine &engine);
    static bool applyInputDevice(const std::optional<QString> &microphoneID, audio::DuplexEngine &engine);
    static bool applyVoiceProcessing(audio::CaptureEngine &engine, const std::optional<QString> &microphoneID);
    static QString deviceKey(const std::optional<QString> &microphoneID);
    static QString deviceKey(const audio::DeviceSnapshot &devices, const std::optional<QString> &microphoneID);
    static std::optional<bool> processInputRunning();
    // Asks for microphone access when it is not known yet (GUI thread).
    static QCoro::Task<bool> requestMicrophoneAccess();
    // Whether microphone access was granted when last looked at.
    [[nodiscard]] static bool microphoneAuthorized();
    // The same, none until the authorisation has been read once.
    [[nodiscard]] static std::optional<bool> cachedMicrophoneAuthorized();
    static void setMicrophoneAuthorized(bool authorized);
    // Where a meter for this microphone id records from: (UID, rate, channels).
    struct MeterInput {
        QString uid;
        double sampleRate = 0;
        std::uint32_t channels = 0;
    };
    static std::optional<MeterInput> levelMeterInput(const QString &microphoneID);

    // Pays the first-use costs (authorisation, device queries, a throw-away input queue) before
    // the user's first dictation. Blocking: call it off the GUI thread.
    static void prewarm(std::optional<QString> microphoneID);

    // ---- Per-buffer processing (capture thread; never allocates) -------------------------------
    // 0 at −56 dBFS or quieter, 1 at 0 dBFS or louder, linear in dB between.
    static double level(const PCMBufferView &buffer);
    // The same for `count` (> 0) samples, all channels alike, and for a power already in dB.
    static double level(const float *samples, std::size_t count);
    static double levelOfDecibels(double dB);
    // Keeps the loudest channel per frame (clamped); a single channel is copied unchanged. Writes
    // into `out` (room for `capacity` frames); returns the frames written, 0 when it cannot.
    static std::size_t monoCopy(const PCMBufferView &buffer, float *out, std::size_t capacity);
    // The channel average, right-aligned in a 1024-sample window, through the analyser.
    static FrequencyBands::Values bufferBands(const PCMBufferView &buffer, FFTAnalyzer &analyzer);
    // The engine tap's pipeline for one buffer: mono copy, file, upload, caption, first-buffer
    // log, level, bands, level handler. A buffer the mono copy cannot take (no float data, more
    // frames than the tap's size) is only counted and metered.
    static void handleTapBuffer(const PCMBufferView &buffer, TapSession &session, const audio::TimeStamp &time);
    // The queue's per-buffer handler (the file is written by the queue's sink).
    struct QueueBufferConsumers {
        double reference = 0;
        std::shared_ptr<UploadStream> upload;
        std::shared_ptr<CaptionFeeding> caption;
        LevelHandler levelHandler;
        std::shared_ptr<FFTAnalyzer> analyzer;
    };
    static void handleQueueBuffer(const QueueBufferConsumers &consumers, const PCMBuffer &mono,
                                  const audio::TimeStamp &time, bool first);

    // ---- The capture path ---------------------------------------------------------------------
    struct StartCaptureParameters {
        std::optional<QString> microphoneID;
        double issuedAt = 0;
        std::shared_ptr<ListenGate> listenGate;
        LevelHandler levelHandler;
        std::shared_ptr<CaptionFeeding> captionFeed;
        std::function<void(const std::shared_ptr<EngineUnit> &)> configurationChanged;
        std::shared_ptr<EngineUnit> keptUnit;
        SharedTask<void> keptRefit;
        BeforeStart beforeStart;
        SharedTask<void> backgroundStop;
    };
    // Tries the queue, then the kept or a fresh engine, then the file recorder; never throws.
    static QCoro::Task<EngineStartOutcome> startCapture(StartCaptureParameters parameters);
    // Installs the tap when needed, attaches a new session and starts the engine. Blocking.
    // False when the unit has no usable input format; throws when the file cannot be created or
    // the engine cannot be prepared or started.
    static bool startUnit(EngineUnit &unit, const QString &url, const QString &label, const LevelHandler &levelHandler,
                          const std::shared_ptr<CaptionFeeding> &caption, double reference,
                          AudioStartReport &report, double &mark);
    static std::optional<EngineUnit::TapFormats> installTap(EngineUnit &unit);
    // The capture file of a start: "velor-" + UUID + ".wav" in the private temporary folder.
    static QString makeCaptureFileURL();
    // True for a name this recorder gives its capture files.
    static bool isCaptureFileName(const QString &fileName);

Q_SIGNALS:
    void audioLevelChanged(double level);
    void audioBandsChanged();

private:
    template<typename Engine>
    static bool applyInputDeviceTo(const std::optional<QString> &microphoneID, Engine &engine);
    struct StartContext;

    SharedTask<EngineStartOutcome> makeCaptureTask(const QUuid &id, std::optional<QString> microphoneID,
                                                   double issuedAt, std::shared_ptr<CaptionFeeding> captionFeed);
    static QCoro::Task<AudioStartReport> runStartCompletion(QPointer<AudioRecorder> recorder,
                                                               std::shared_ptr<StartContext> context);
    QCoro::Task<std::optional<EngineStartOutcome>> awaitStart(SharedTask<EngineStartOutcome> task, QUuid startID);
    static QCoro::Task<> lateCleanup(QPointer<AudioRecorder> recorder, SharedTask<EngineStartOutcome> task,
                                     QUuid startID);
    AudioStartReport adopt(const EngineStartOutcome &outcome, const QUuid &startID);
    void clearPendingStart(const QUuid &startID);

    void resetMeters();
    void retire(std::shared_ptr<EngineUnit> unit, const QString &why, bool forceDestroy);
    void keepEngine(std::shared_ptr<EngineUnit> unit);
    std::shared_ptr<EngineUnit> takeKeptUnit();
    static QCoro::Task<> runRefit(QPointer<AudioRecorder> recorder, std::shared_ptr<EngineUnit> unit,
                                  SharedTask<void> stopTask, CancelToken token);
    static QCoro::Task<> runKeptExpiry(QPointer<AudioRecorder> recorder, std::shared_ptr<EngineUnit> unit,
                                       CancelToken token);
    struct RefitResult {
        int milliseconds = 0;
        bool stale = false;
    };
    static RefitResult refitKeptEngine(EngineUnit &unit);
    void installLifecycleObservers();
    void engineConfigurationChanged(const std::shared_ptr<EngineUnit> &unit);
    void discardLegacyRecorder(std::shared_ptr<LegacyRecorder> legacy, const QString &url);
    void startMeteringTimer();
    void handleMeteringTimer();
    void applyMailboxUpdate(const LevelMailbox::Update &update);

    // Published state.
    bool m_hasHeardSignal = false;
    double m_audioLevel = 0;
    QList<double> m_audioBands;

    // The running capture and the start in flight.
    std::shared_ptr<LegacyRecorder> m_recorder;
    std::optional<std::chrono::nanoseconds> m_startDate; // uptime at adoption
    QString m_currentURL;
    ScheduledCall m_meteringTimer;
    std::optional<QUuid> m_pendingStartID;
    SharedTask<AudioStartReport> m_startCompletion;
    std::optional<QUuid> m_startCompletionID;
    std::optional<QUuid> m_activeCaptureID;
    std::shared_ptr<EngineUnit> m_activeUnit;
    std::shared_ptr<AudioQueueCapture> m_activeQueue;
    std::shared_ptr<ListenGate> m_pendingListenGate;
    BeforeStart m_pendingBeforeStart;

    // The warm engine and the background work.
    std::shared_ptr<EngineUnit> m_keptUnit;
    std::shared_ptr<CancelSource> m_keptExpiry;
    bool m_lifecycleObserved = false; // the four session observers are installed once
    SharedTask<void> m_backgroundStop;

    std::shared_ptr<LevelMailbox> m_mailbox = std::make_shared<LevelMailbox>();
};
