#pragma once

#include "platform/time/Scheduler.h"

#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace audio {
class FileRecorder;
}

// The level bars of a voice-print recording: ten times a second the recorder's average input
// power is read and scrolls in as the newest bar on the right; the bars freeze when the recorder
// stops. Ticks on the shared scheduler. GUI thread.
class EnrollmentWaveform : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the speaker-focus settings")
    Q_PROPERTY(QList<qreal> levels READ levels NOTIFY levelsChanged)

public:
    static constexpr int kBars = 24;

    explicit EnrollmentWaveform(int bars = kBars, QObject *parent = nullptr);

    [[nodiscard]] QList<qreal> levels() const { return m_levels; }

    // Resets the bars to zero and follows `recorder` (metering enabled by its creator) until it
    // stops or stop() is called; none stops following.
    void follow(audio::FileRecorder *recorder);
    void stop();

    // (power + 60) / 60 in 0...1; NaN and anything below -60 dB give 0.
    [[nodiscard]] static double level(float power);
    // The height of a bar in points: (level × 26 + 2) × scale.
    Q_INVOKABLE static double barHeight(double level, double scale = 1) { return (level * 26 + 2) * scale; }

Q_SIGNALS:
    void levelsChanged();

private:
    void tick();

    QList<qreal> m_levels;
    audio::FileRecorder *m_recorder = nullptr;
    ScheduledCall m_timer;
};
