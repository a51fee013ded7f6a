#pragma once

#include "core/CancelToken.h"
#include "platform/time/Scheduler.h"
#include "speech/EnrollmentWaveform.h"

#include <QCoroTask>
#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <memory>
#include <optional>

class Preferences;

// The speaker-focus row of the settings page and its voice-print sheet: the switch, recording a
// voice print by reading a passage for 15 seconds (with level bars and progress), recording it
// again, deleting it, and installing the model pack when the switch is first turned on. It keeps
// no copy of the speaker-focus state: the switch and the voice print are read from SpeakerFocus
// each time, and `revision` rises after each change made here so the view reads them again. Every
// failure becomes one short sentence in the interface language. GUI thread.
class SpeakerFocusSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(qint64 revision READ revision NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(bool showsEnrollment READ showsEnrollment NOTIFY stateChanged)
    Q_PROPERTY(bool confirmsDeletion READ confirmsDeletion WRITE setConfirmsDeletion NOTIFY stateChanged)
    Q_PROPERTY(bool recording READ recording NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool focusOn READ focusOn NOTIFY stateChanged)
    Q_PROPERTY(EnrollmentWaveform *waveform READ waveform CONSTANT)

public:
    // `defaults`: where the per-account switch lives (default: the standard preferences).
    explicit SpeakerFocusSettings(QObject *parent = nullptr, Preferences *defaults = nullptr);
    ~SpeakerFocusSettings() override;

    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] qint64 revision() const { return m_revision; }
    [[nodiscard]] QString error() const { return m_error.value_or(QString()); }
    [[nodiscard]] bool hasError() const { return m_error.has_value(); }
    [[nodiscard]] bool showsEnrollment() const { return m_showsEnrollment; }
    [[nodiscard]] bool confirmsDeletion() const { return m_confirmsDeletion; }
    void setConfirmsDeletion(bool shown);
    [[nodiscard]] bool recording() const { return m_startedAtMs.has_value(); }
    // Seconds since the recording started / 15, in 0...1, on the last 0.1 s tick.
    [[nodiscard]] double progress() const { return m_progress; }
    // The switch as drawn: a voice print exists and speaker focus is on.
    [[nodiscard]] bool focusOn() const;
    [[nodiscard]] EnrollmentWaveform *waveform() { return &m_waveform; }

    // The switch's setter.
    Q_INVOKABLE void setFocusEnabled(bool on);
    // "重新录入声纹": clears the sentence and opens the sheet.
    Q_INVOKABLE void rerecord();
    // The destructive action of the delete confirmation.
    Q_INVOKABLE void deleteVoicePrint();
    // "录入声纹" in the sheet: a first voice print also turns speaker focus on.
    Q_INVOKABLE void enrollPressed();
    // Any dismissal of the sheet ("取消", Escape): closes it and cancels the running task.
    Q_INVOKABLE void dismissEnrollment();
    // The page went away: cancels the running task.
    Q_INVOKABLE void cancelEnrollment();
    // The microphone picture: the remote theme's active image tinted `color` (a data URL), or
    // empty for the built-in "CapsuleMicActive" drawing.
    Q_INVOKABLE QString microphoneImageSource(const QColor &color) const;

    // The sentence for a failure of an enrollment run (untranslated key).
    [[nodiscard]] static QString enrollmentFailureText(const std::exception_ptr &error);
    // (now − startedAt) / 15 s, negative taken as 0, at most 1.
    [[nodiscard]] static double progressAt(qint64 startedAtMs, qint64 nowMs);

    // How long the recorder records, and how long a run waits for it to stop by itself.
    static constexpr double kRecordingSeconds = 15.25;
    static constexpr std::chrono::seconds kDeadline{25};

Q_SIGNALS:
    void stateChanged();
    void progressChanged();

private:
    void installModels();
    void startEnrollment(bool enablesAfterSaving);
    QCoro::Task<> runInstallation(std::shared_ptr<CancelSource> cancel);
    QCoro::Task<> runEnrollment(QString account, bool enablesAfterSaving, std::shared_ptr<CancelSource> cancel);
    void setError(const std::optional<QString> &key);
    void endRun();
    void raiseRevision();
    void tickProgress();
    [[nodiscard]] std::shared_ptr<CancelSource> replaceTask();

    Preferences *m_defaults;
    bool m_busy = false;
    qint64 m_revision = 0;
    std::optional<QString> m_error;
    bool m_showsEnrollment = false;
    bool m_confirmsDeletion = false;
    std::optional<qint64> m_startedAtMs;
    double m_progress = 0;
    ScheduledCall m_progressTimer;
    EnrollmentWaveform m_waveform;
    std::shared_ptr<CancelSource> m_enrollment; // the running installation or enrollment
};
