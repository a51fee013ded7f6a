#pragma once

#include "audio/AudioRecorderError.h"
#include "session/SessionRecording.h"

#include <QFile>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

// A microphone whose starts and stops the test settles: every call is written into the shared log
// ("recorder.start micFirst automatic gate=1" …). A start completes when the test calls
// completeStart() / failStart() (or at once with `autoStart`); a stop yields a WAV-named file the
// double writes into `folder`, or the error the test set.
class ScriptedSessionRecorder final : public SessionRecording {
public:
    explicit ScriptedSessionRecorder(QStringList &log) : m_log(log) {}

    SharedTask<AudioStartReport> start(const QString &microphoneID, std::shared_ptr<ListenGate> listenGate,
                                          std::shared_ptr<CaptionFeeding> captionFeed, BeforeStart beforeStart,
                                          double issuedAt) override
    {
        m_log << QStringLiteral("recorder.start %1 gate=%2").arg(microphoneID).arg(listenGate ? 1 : 0);
        gate = std::move(listenGate);
        feed = std::move(captionFeed);
        this->beforeStart = std::move(beforeStart);
        lastIssuedAt = issuedAt;
        ++starts;
        auto created = SharedTask<AudioStartReport>::create();
        pendingStart = created.second;
        if (autoStart)
            completeStart();
        return created.first;
    }
    void completeStart(AudioStartReport report = {})
    {
        running = true;
        if (writesWhileRecording)
            writeFile(nextFile());
        pendingStart.setValue(report);
    }
    // With `writesWhileRecording`, the file being written while the capture runs.
    [[nodiscard]] std::optional<QString> recordingPath() const override
    {
        if (!writesWhileRecording || !running)
            return std::nullopt;
        return nextFile();
    }
    void failStart(AudioRecorderError::Code code) { pendingStart.setError(std::make_exception_ptr(AudioRecorderError(code))); }

    [[nodiscard]] std::optional<qint64> recordedMilliseconds() const override
    {
        return running ? std::optional<qint64>(recordedMs) : std::nullopt;
    }
    [[nodiscard]] bool hasHeardSignal() const override { return heardSignal; }
    SharedTask<AudioRecording> stop() override
    {
        m_log << QStringLiteral("recorder.stop");
        running = false;
        auto created = SharedTask<AudioRecording>::create();
        pendingStop = created.second;
        if (autoStop)
            completeStop();
        return created.first;
    }
    // Writes the recording's file (none without a folder) and hands it over.
    void completeStop()
    {
        const QString path = nextFile();
        ++files;
        writeFile(path);
        lastFile = path;
        pendingStop.setValue(AudioRecording{QUrl::fromLocalFile(path), recordedMs, std::nullopt});
    }
    void failStop() { pendingStop.setError(std::make_exception_ptr(AudioRecorderError(AudioRecorderError::Code::captureFailed))); }

    void cancel() override
    {
        m_log << QStringLiteral("recorder.cancel");
        running = false;
        ++cancels;
    }
    void dropKeptEngine(const QString &why) override { m_log << QStringLiteral("recorder.dropKeptEngine ") + why; }
    // Settles at once, or when the test completes `teardown` (set it with SharedTask<void>::create()).
    QCoro::Task<> engineTeardownSettled() override
    {
        m_log << QStringLiteral("recorder.engineTeardownSettled");
        if (teardown.isValid())
            co_await teardown.completion();
    }
    [[nodiscard]] double audioLevel() const override { return level; }
    [[nodiscard]] QList<double> audioBands() const override { return bands; }
    [[nodiscard]] std::optional<bool> microphoneAuthorized() const override { return authorized; }
    void prewarm(const QString &microphoneID) override { prewarmed = microphoneID; }
    [[nodiscard]] QStringList localInputDeviceUIDs() const override
    {
        ++inputReads;
        return localInputs;
    }

    void emitLevel(double value)
    {
        level = value;
        Q_EMIT audioLevelChanged(value);
    }

    QString folder;
    // The file is there from the start of the capture (as the real recorder's), not only once it
    // stopped.
    bool writesWhileRecording = false;
    bool autoStart = false;
    bool autoStop = true;
    bool running = false;
    qint64 recordedMs = 1500;
    bool heardSignal = true;
    std::optional<bool> authorized;
    double level = 0;
    QList<double> bands = QList<double>(13, 0.5);
    QStringList localInputs;
    mutable std::atomic<int> inputReads{0}; // read off the GUI thread
    std::optional<QString> prewarmed;
    std::shared_ptr<ListenGate> gate;
    std::shared_ptr<CaptionFeeding> feed;
    BeforeStart beforeStart;
    double lastIssuedAt = 0;
    int starts = 0;
    int cancels = 0;
    int files = 0;
    QString lastFile;
    SharedTask<AudioStartReport>::Promise pendingStart;
    SharedTask<AudioRecording>::Promise pendingStop;
    SharedTask<void> teardown;

private:
    [[nodiscard]] QString nextFile() const { return folder + QStringLiteral("/velor-%1.wav").arg(files + 1); }
    void writeFile(const QString &path) const
    {
        QFile file(path);
        if (!folder.isEmpty() && file.open(QIODevice::WriteOnly))
            file.write(QByteArray(4096, '\0'));
    }

    QStringList &m_log;
};
