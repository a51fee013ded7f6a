/*
 * Declares the recording interface's implementation that owns an AudioRecorder for its whole life
 * and forwards to it, so session code can depend on the interface alone.
 */
#pragma once

#include "session/SessionRecording.h"

#include <memory>

// A forward declaration is enough for the pointer and the reference below, but it requires the
// constructor and destructor to be defined in the source file.
class AudioRecorder;

// The voice session's microphone over the application's recorder.
class SessionAudioRecorder final : public SessionRecording {
    Q_OBJECT

public:
    explicit SessionAudioRecorder(QObject *parent = nullptr);
    ~SessionAudioRecorder() override;

    SharedTask<AudioStartReport> start(const QString &microphoneID, std::shared_ptr<ListenGate> listenGate,
                                          std::shared_ptr<CaptionFeeding> captionFeed, BeforeStart beforeStart,
                                          double issuedAt) override;
    [[nodiscard]] std::optional<qint64> recordedMilliseconds() const override;
    [[nodiscard]] std::optional<QString> recordingPath() const override;
    [[nodiscard]] bool hasHeardSignal() const override;
    SharedTask<AudioRecording> stop() override;
    void cancel() override;
    void dropKeptEngine(const QString &why) override;
    QCoro::Task<> engineTeardownSettled() override;
    [[nodiscard]] double audioLevel() const override;
    [[nodiscard]] QList<double> audioBands() const override;
    [[nodiscard]] std::optional<bool> microphoneAuthorized() const override;
    void prewarm(const QString &microphoneID) override;
    [[nodiscard]] QStringList localInputDeviceUIDs() const override;

    // The reference is valid only while this object lives; ownership stays here.
    [[nodiscard]] AudioRecorder &recorder() { return *m_recorder; }

private:
    // Created in the constructor and not replaced afterwards, so the forwarding methods use it
    // without a null check.
    std::unique_ptr<AudioRecorder> m_recorder;
};
