/*
 * Keeps a fixed-length window of recorder levels that moves on by one at each tick, until a tick
 * finds the recorder no longer recording.
 */
#include "speech/EnrollmentWaveform.h"

#include "platform/audio/FileRecorder.h"

#include <chrono>
#include <cmath>

EnrollmentWaveform::EnrollmentWaveform(int bars, QObject *parent) : QObject(parent), m_levels(qMax(bars, 1), 0.0) {}

double EnrollmentWaveform::level(float power)
{
    // Puts -60 dB at 0 and 0 dB at 1: a power of -15 gives 45 / 60 = 0.75.
    const float value = (power + 60.0f) / 60.0f;
    if (std::isnan(value) || value < 0)
        return 0;
    return value > 1 ? 1 : double(value);
}

void EnrollmentWaveform::follow(audio::FileRecorder *recorder)
{
    stop();
    m_levels = QList<qreal>(m_levels.size(), 0.0);
    Q_EMIT levelsChanged();
    m_recorder = recorder;
    if (!m_recorder)
        return;
    tick();
    // The first tick clears m_recorder when nothing is being recorded, and then no timer is
    // needed.
    if (m_recorder)
        m_timer = Scheduler::shared().every(std::chrono::milliseconds(100), this, [this] { tick(); });
}

void EnrollmentWaveform::stop()
{
    m_timer.cancel();
    m_recorder = nullptr;
}

void EnrollmentWaveform::tick()
{
    if (!m_recorder || !m_recorder->isRecording()) {
        stop(); // the bars keep their last values
        return;
    }
    m_recorder->updateMeters();
    m_levels.removeFirst();
    m_levels.append(level(m_recorder->averagePower(0)));
    Q_EMIT levelsChanged();
}
