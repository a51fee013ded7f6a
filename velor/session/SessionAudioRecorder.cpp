/*
 * Adapts the application's AudioRecorder to the recording interface of the voice session. Calls
 * about a running capture go to the one recorder owned here, and its level signal is passed on as
 * the interface's own. Microphone access, prewarming and the device list use static functions of
 * AudioRecorder, so they work without touching that recorder.
 */
#include "session/SessionAudioRecorder.h"

#include "audio/AudioRecorder.h"
#include "speech/CaptionFeeding.h"

SessionAudioRecorder::SessionAudioRecorder(QObject *parent)
    : SessionRecording(parent), m_recorder(std::make_unique<AudioRecorder>())
{
    connect(m_recorder.get(), &AudioRecorder::audioLevelChanged, this, &SessionRecording::audioLevelChanged);
}

// Defined here, where AudioRecorder is a complete type, because the unique_ptr must be able to
// delete it.
SessionAudioRecorder::~SessionAudioRecorder() = default;

SharedTask<AudioStartReport> SessionAudioRecorder::start(const QString &microphoneID,
                                                               std::shared_ptr<ListenGate> listenGate,
                                                               std::shared_ptr<CaptionFeeding> captionFeed,
                                                               BeforeStart beforeStart, double issuedAt)
{
    return m_recorder->start(microphoneID, std::move(listenGate), std::move(captionFeed), std::move(beforeStart), issuedAt);
}

std::optional<qint64> SessionAudioRecorder::recordedMilliseconds() const { return m_recorder->recordedMilliseconds(); }
bool SessionAudioRecorder::hasHeardSignal() const { return m_recorder->hasHeardSignal(); }
SharedTask<AudioRecording> SessionAudioRecorder::stop() { return m_recorder->stop(); }
void SessionAudioRecorder::cancel() { m_recorder->cancel(); }
void SessionAudioRecorder::dropKeptEngine(const QString &why) { m_recorder->dropKeptEngine({}, why); }
QCoro::Task<> SessionAudioRecorder::engineTeardownSettled() { return m_recorder->engineTeardownSettled(); }
double SessionAudioRecorder::audioLevel() const { return m_recorder->audioLevel(); }
QList<double> SessionAudioRecorder::audioBands() const { return m_recorder->audioBands(); }
// These last three do not read m_recorder, which matters for prewarm and localInputDeviceUIDs: the
// interface lets them be called off the GUI thread.
std::optional<bool> SessionAudioRecorder::microphoneAuthorized() const { return AudioRecorder::cachedMicrophoneAuthorized(); }
void SessionAudioRecorder::prewarm(const QString &microphoneID) { AudioRecorder::prewarm(microphoneID); }
QStringList SessionAudioRecorder::localInputDeviceUIDs() const { return AudioRecorder::localInputDeviceUIDs(); }

std::optional<QString> SessionAudioRecorder::recordingPath() const
{
    const QString path = m_recorder->currentRecordingPath();
    // The recorder reports "no file" as an empty path, while the interface promises an empty
    // optional, so callers never receive an empty path.
    if (path.isEmpty())
        return std::nullopt;
    return path;
}
