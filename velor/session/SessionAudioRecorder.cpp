#include "session/MacSessionAudioRecorder.h"

#include "audio/MacAudioRecorder.h"
#include "speech/MacCaptionFeeding.h"

MacSessionAudioRecorder::MacSessionAudioRecorder(QObject *parent)
    : MacSessionRecording(parent), m_recorder(std::make_unique<MacAudioRecorder>())
{
    connect(m_recorder.get(), &MacAudioRecorder::audioLevelChanged, this, &MacSessionRecording::audioLevelChanged);
}

MacSessionAudioRecorder::~MacSessionAudioRecorder() = default;

SharedTask<MacAudioStartReport> MacSessionAudioRecorder::start(const QString &microphoneID,
                                                               std::shared_ptr<MacListenGate> listenGate,
                                                               std::shared_ptr<MacCaptionFeeding> captionFeed,
                                                               BeforeStart beforeStart, double issuedAt)
{
    return m_recorder->start(microphoneID, std::move(listenGate), std::move(captionFeed), std::move(beforeStart), issuedAt);
}

std::optional<qint64> MacSessionAudioRecorder::recordedMilliseconds() const { return m_recorder->recordedMilliseconds(); }
bool MacSessionAudioRecorder::hasHeardSignal() const { return m_recorder->hasHeardSignal(); }
SharedTask<MacAudioRecording> MacSessionAudioRecorder::stop() { return m_recorder->stop(); }
void MacSessionAudioRecorder::cancel() { m_recorder->cancel(); }
void MacSessionAudioRecorder::dropKeptEngine(const QString &why) { m_recorder->dropKeptEngine({}, why); }
QCoro::Task<> MacSessionAudioRecorder::engineTeardownSettled() { return m_recorder->engineTeardownSettled(); }
double MacSessionAudioRecorder::audioLevel() const { return m_recorder->audioLevel(); }
QList<double> MacSessionAudioRecorder::audioBands() const { return m_recorder->audioBands(); }
std::optional<bool> MacSessionAudioRecorder::microphoneAuthorized() const { return MacAudioRecorder::cachedMicrophoneAuthorized(); }
void MacSessionAudioRecorder::prewarm(const QString &microphoneID) { MacAudioRecorder::prewarm(microphoneID); }
QStringList MacSessionAudioRecorder::localInputDeviceUIDs() const { return MacAudioRecorder::localInputDeviceUIDs(); }

std::optional<QString> MacSessionAudioRecorder::recordingPath() const
{
    const QString path = m_recorder->currentRecordingPath();
    if (path.isEmpty())
        return std::nullopt;
    return path;
}
