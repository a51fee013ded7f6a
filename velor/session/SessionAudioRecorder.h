#pragma once

#include "session/MacSessionRecording.h"

#include <memory>

class MacAudioRecorder;

// The voice session's microphone over the application's recorder.
class MacSessionAudioRecorder final : public MacSessionRecording {
    Q_OBJECT

public:
    explicit MacSessionAudioRecorder(QObject *parent = nullptr);
    ~MacSessionAudioRecorder() override;

    SharedTask<MacAudioStartReport> start(const QString &microphoneID, std::shared_ptr<MacListenGate> listenGate,
                                          std::shared_ptr<MacCaptionFeeding> captionFeed, BeforeStart beforeStart,
                                          double issuedAt) override;
    [[nodiscard]] std::optional<qint64> recordedMilliseconds() const override;
    [[nodiscard]] std::optional<QString> recordingPath() const override;
    [[nodiscard]] bool hasHeardSignal() const override;
    SharedTask<MacAudioRecording> stop() override;
    void cancel() override;
    void dropKeptEngine(const QString &why) override;
    QCoro::Task<> engineTeardownSettled() override;
    [[nodiscard]] double audioLevel() const override;
    [[nodiscard]] QList<double> audioBands() const override;
    [[nodiscard]] std::optional<bool> microphoneAuthorized() const override;
    void prewarm(const QString &microphoneID) override;
    [[nodiscard]] QStringList localInputDeviceUIDs() const override;

    [[nodiscard]] MacAudioRecorder &recorder() { return *m_recorder; }

private:
    std::unique_ptr<MacAudioRecorder> m_recorder;
};
