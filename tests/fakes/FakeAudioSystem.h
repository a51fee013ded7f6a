#pragma once

#include "platform/audio/AudioSystem.h"
#include "platform/audio/WavFileWriter.h"

#include <QHash>
#include <QList>
#include <QString>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// A gate a fake call can be held at, to play a sound server that does not answer.
class FakeGate {
public:
    void close();
    void open();
    // Holds only the next caller, until open(); those after it pass (a call that hangs once).
    void holdNext();
    void passThrough(); // blocks while closed
    [[nodiscard]] int waiting() const;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_closed = false;
    bool m_holdNext = false;
    int m_openings = 0;
    int m_waiting = 0;
};

// One input queue the fake made, and what the test can do with it.
class FakeInputQueue final : public audio::InputQueue {
public:
    struct Script {
        std::int32_t deviceStatus = 0;
        std::int32_t readbackStatus = 0;
        std::optional<QString> readback; // what the device reads back as; default: what was set
        std::int32_t bufferStatus = 0;
        std::int32_t startStatus = 0;
        // Deliver one buffer as soon as the queue starts (a live microphone).
        bool deliverOnStart = true;
        float startLevel = 0.1f;
    };

    // `scriptFor` gives the script of a device once the queue is bound to one.
    FakeInputQueue(audio::StreamFormat format, Callback callback, Script script,
                   std::function<std::optional<Script>(const QString &uid)> scriptFor);
    ~FakeInputQueue() override;

    std::int32_t setCurrentDevice(const QString &uid) override;
    std::int32_t currentDevice(QString *uid) override;
    std::int32_t allocateBuffer(std::uint32_t byteSize, audio::QueueBuffer **buffer) override;
    std::int32_t enqueueBuffer(audio::QueueBuffer *buffer) override;
    std::int32_t start() override;
    std::int32_t stop() override;
    void setInterruptionHandler(InterruptionHandler handler) override;

    // Fills the next enqueued buffer with `value` in every sample (or `samples` interleaved, which
    // must fill it) stamped at `hostTime` (none: no valid host time) and hands it to the callback
    // on this thread. False when no buffer is enqueued (the queue ran dry) or it is not running.
    bool deliver(float value, std::optional<std::uint64_t> hostTime);
    bool deliverSamples(const std::vector<float> &samples, std::optional<std::uint64_t> hostTime);
    void interrupt(const audio::InterruptionEvent &event);

    [[nodiscard]] audio::StreamFormat format() const { return m_format; }
    [[nodiscard]] QString device() const;
    [[nodiscard]] bool isDisposed() const;
    void markDisposed();
    [[nodiscard]] bool isRunning() const;
    [[nodiscard]] bool wasStopped() const;
    [[nodiscard]] int enqueuedCount() const;
    [[nodiscard]] std::uint32_t bufferBytes() const;

private:
    const audio::StreamFormat m_format;
    const Callback m_callback;
    Script m_script;
    std::function<std::optional<Script>(const QString &uid)> m_scriptFor;
    mutable std::recursive_mutex m_lock;
    QString m_device;
    bool m_running = false;
    bool m_stopped = false;
    bool m_disposed = false;
    InterruptionHandler m_interruption;
    std::vector<std::unique_ptr<std::vector<std::uint8_t>>> m_storage;
    std::vector<std::unique_ptr<audio::QueueBuffer>> m_buffers;
    std::vector<audio::QueueBuffer *> m_enqueued;
};

// One input engine the fake made.
class FakeCaptureEngine final : public audio::CaptureEngine {
public:
    struct Script {
        std::optional<audio::StreamFormat> inputFormat; // default: the device's, from the snapshot
        bool installTapRaises = false;
        bool prepareRaises = false;
        std::int32_t startStatus = 0;
        bool startRaises = false;
        bool voiceProcessingRaises = false;
        bool keepsRunningAfterStop = false;
        bool inputDeviceRefused = false;
    };

    FakeCaptureEngine(class FakeAudioSystem &system, Script script);
    ~FakeCaptureEngine() override;

    audio::StreamFormat inputFormat() override;
    bool setInputDevice(const QString &uid) override;
    void setVoiceProcessingEnabled(bool enabled) override;
    void installTap(std::uint32_t bufferFrames, const audio::StreamFormat &format, TapBlock block) override;
    void removeTap() override;
    void prepare() override;
    std::int32_t start() override;
    void stop() override;
    bool isRunning() override;
    void setConfigurationChangeHandler(std::function<void()> handler) override;

    // Hands the tap a buffer of `frames` frames with `value` in every sample, on this thread.
    bool deliver(std::uint32_t frames, float value, std::optional<std::uint64_t> hostTime = std::nullopt);
    void fireConfigurationChange();
    // The input went away under a running engine.
    void stopBySelf();

    [[nodiscard]] QString device() const;
    [[nodiscard]] bool voiceProcessing() const;
    [[nodiscard]] bool hasTap() const;
    [[nodiscard]] int installTapCount() const;
    [[nodiscard]] int startCount() const;
    [[nodiscard]] int prepareCount() const;

private:
    FakeAudioSystem &m_system;
    Script m_script;
    mutable std::recursive_mutex m_lock;
    QString m_device;
    bool m_voiceProcessing = false;
    TapBlock m_tap;
    audio::StreamFormat m_tapFormat;
    bool m_running = false;
    int m_installTapCount = 0;
    int m_startCount = 0;
    int m_prepareCount = 0;
    std::function<void()> m_configurationChanged;
};

// One file recorder the fake made.
class FakeFileRecorder final : public audio::FileRecorder {
public:
    FakeFileRecorder(class FakeAudioSystem &system, std::unique_ptr<audio::WavFileWriter> writer, float averagePower);
    ~FakeFileRecorder() override;

    void setMeteringEnabled(bool enabled) override;
    bool prepareToRecord() override { return true; }
    bool record() override;
    // Starts like record() and notes the duration; the test ends it (completeDuration).
    bool recordForDuration(double seconds) override;
    [[nodiscard]] std::optional<double> requestedDuration() const;
    bool isRecording() override;
    void stop() override;
    void updateMeters() override {}
    float averagePower(int channel) override;

    void writeFrames(std::size_t frames, float value);
    void stopBySelf();
    // A recording for a duration reached its end: the file is closed, then it stops.
    void completeDuration();
    void setAveragePower(float power);
    [[nodiscard]] bool meteringEnabled() const;

private:
    FakeAudioSystem &m_system;
    mutable std::mutex m_lock;
    std::unique_ptr<audio::WavFileWriter> m_writer;
    bool m_recording = false;
    bool m_metering = false;
    std::optional<double> m_duration;
    float m_power;
};

// The scripted audio system: a device table, the permission, and queues, engines and file
// recorders that do what the test says. Installs itself as the shared system while it exists.
class FakeAudioSystem final : public audio::AudioSystem {
public:
    FakeAudioSystem();
    ~FakeAudioSystem() override;

    // ---- Scripting ----
    void setDevices(audio::DeviceSnapshot devices);
    void setAuthorization(audio::MicrophoneAuthorization authorization);
    // What a permission request answers (none: it never answers).
    void setAccessAnswer(std::optional<bool> granted);
    void setProcessInputRunning(std::optional<bool> running);
    // Per device UID, or "*" for every queue (a device's own script wins once it is bound).
    void setQueueScript(const QString &uid, FakeInputQueue::Script script);
    void setQueueCreateStatus(std::int32_t status);
    void setEngineScript(FakeCaptureEngine::Script script);
    void setFileRecorderFails(bool fails);
    FakeGate queueCreateGate;
    FakeGate devicesGate;

    // ---- What happened ----
    [[nodiscard]] QList<std::shared_ptr<FakeInputQueue>> queues() const;
    [[nodiscard]] std::shared_ptr<FakeInputQueue> lastQueue() const;
    [[nodiscard]] QList<FakeCaptureEngine *> engines() const; // engines alive now
    [[nodiscard]] FakeCaptureEngine *lastEngine() const;
    [[nodiscard]] int enginesCreated() const;
    [[nodiscard]] QList<FakeFileRecorder *> fileRecorders() const;
    [[nodiscard]] int accessRequests() const;
    void fireDeviceChange();

    // ---- audio::AudioSystem ----
    audio::DeviceSnapshot devices() override;
    std::optional<bool> processInputRunning() override;
    audio::MicrophoneAuthorization microphoneAuthorization() override;
    void requestMicrophoneAccess(std::function<void(bool)> completion) override;
    std::int32_t createInputQueue(const audio::StreamFormat &format, audio::InputQueue::Callback callback,
                                  std::unique_ptr<audio::InputQueue> *queue) override;
    std::unique_ptr<audio::CaptureEngine> createEngine() override;
    std::unique_ptr<audio::FileRecorder> createFileRecorder(const QString &path, double sampleRate,
                                                            QString *error) override;
    audio::DeviceObservation observeDeviceChanges(std::function<void()> changed) override;

    // Used by the fake engines.
    void engineDestroyed(FakeCaptureEngine *engine);
    void fileRecorderDestroyed(FakeFileRecorder *recorder);

private:
    mutable std::recursive_mutex m_lock;
    audio::DeviceSnapshot m_devices;
    audio::MicrophoneAuthorization m_authorization = audio::MicrophoneAuthorization::authorized;
    std::optional<bool> m_accessAnswer = true;
    std::optional<bool> m_processInputRunning = false;
    std::map<QString, FakeInputQueue::Script> m_queueScripts;
    std::int32_t m_queueCreateStatus = 0;
    FakeCaptureEngine::Script m_engineScript;
    bool m_fileRecorderFails = false;
    QList<std::shared_ptr<FakeInputQueue>> m_queues;
    QList<FakeCaptureEngine *> m_engines;
    int m_enginesCreated = 0;
    QList<FakeFileRecorder *> m_fileRecorders;
    int m_accessRequests = 0;
    std::map<int, std::function<void()>> m_deviceObservers;
    int m_nextObserver = 1;
};

// Builds device tables for tests.
namespace FakeDevices {
audio::InputDevice input(std::uint32_t id, const QString &uid, const QString &name,
                         std::optional<std::uint32_t> transport, double rate = 48000, std::uint32_t channels = 1);
}
