#pragma once

#include "audio/AudioRecording.h"
#include "audio/AudioStartReport.h"
#include "core/SharedTask.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class CaptionFeeding;
class ListenGate;

// The microphone as the voice session uses it: one capture per round, started, read, stopped or
// abandoned (SessionAudioRecorder over AudioRecorder; tests use a scripted double). GUI
// thread, except where a member says otherwise.
class SessionRecording : public QObject {
    Q_OBJECT

public:
    using BeforeStart = std::function<QCoro::Task<>()>;
    using QObject::QObject;

    // Returns at once; the task yields the report once capture runs, or fails (for example with
    // AudioRecorderError). `issuedAt` is the round's issue time in Clock::shared() uptime seconds.
    virtual SharedTask<AudioStartReport> start(const QString &microphoneID, std::shared_ptr<ListenGate> listenGate,
                                                  std::shared_ptr<CaptionFeeding> captionFeed, BeforeStart beforeStart,
                                                  double issuedAt) = 0;
    // Milliseconds of the running capture; none without one.
    // The file the running recording is being written to; none when not recording or unknown.
    [[nodiscard]] virtual std::optional<QString> recordingPath() const { return std::nullopt; }
    [[nodiscard]] virtual std::optional<qint64> recordedMilliseconds() const = 0;
    // The running capture has delivered sound above silence at least once.
    [[nodiscard]] virtual bool hasHeardSignal() const = 0;
    // Ends the running capture; returns at once. The task yields the finished recording or fails.
    virtual SharedTask<AudioRecording> stop() = 0;
    // Abandons the pending or running capture and deletes its file.
    virtual void cancel() = 0;
    // Tears down the engine kept warm between rounds (the voice dialog wants the microphone).
    virtual void dropKeptEngine(const QString &why) = 0;
    // Returns once an earlier teardown has finished.
    virtual QCoro::Task<> engineTeardownSettled() = 0;

    [[nodiscard]] virtual double audioLevel() const = 0;
    [[nodiscard]] virtual QList<double> audioBands() const = 0;
    // Microphone access as last read: none until it has been read.
    [[nodiscard]] virtual std::optional<bool> microphoneAuthorized() const = 0;

    // Blocking; called off the GUI thread.
    virtual void prewarm(const QString &microphoneID) = 0;
    // The physical inputs for the microphone hint. Any thread.
    [[nodiscard]] virtual QStringList localInputDeviceUIDs() const = 0;

Q_SIGNALS:
    void audioLevelChanged(double level);
};
