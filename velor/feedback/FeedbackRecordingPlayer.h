#pragma once

#include "core/CancelToken.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace audio {
class MemoryWavPlayer;
}

// Plays the recording of the record attached to a feedback, one per feedback form. The file is
// read and turned into a WAV off the GUI thread (a WAV as it is, an Opus packet stream converted);
// while it plays a ticker on the scheduler publishes the progress every 0.1 s and notices the end
// within one tick. A later play replaces an earlier one. Every failure is silent and leaves the
// player idle. GUI thread.
class FeedbackRecordingPlayer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the feedback form owns its player")
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)

public:
    static constexpr std::chrono::milliseconds kTick{100};

    // What a play loads: a player ready to start, or none. By default read, converted and decoded
    // on a worker thread.
    using Loader = std::function<QCoro::Task<std::shared_ptr<audio::MemoryWavPlayer>>(QString path)>;

    explicit FeedbackRecordingPlayer(QObject *parent = nullptr);
    ~FeedbackRecordingPlayer() override;

    [[nodiscard]] bool isPlaying() const { return m_isPlaying; }
    // The played fraction 0…1 of the current recording.
    [[nodiscard]] double progress() const { return m_progress; }
    // The length in seconds of the last recording that started; kept after it stopped.
    [[nodiscard]] double duration() const { return m_duration; }

    // The play/pause button: stops while playing, else starts playing `path` and returns at once.
    Q_INVOKABLE void toggle(const QString &path);
    QCoro::Task<> play(QString path);
    Q_INVOKABLE void stop();

    // The bytes to play for a kept recording: a WAV as stored, else the Opus packet stream as a
    // WAV; none when unreadable or not convertible. Any thread.
    [[nodiscard]] static std::optional<QByteArray> loadPlayableData(const QString &path);
    // The default Loader.
    [[nodiscard]] static QCoro::Task<std::shared_ptr<audio::MemoryWavPlayer>> loadOffThread(QString path);
    void setLoader(Loader loader) { m_loader = std::move(loader); }

Q_SIGNALS:
    void isPlayingChanged();
    void progressChanged();
    void durationChanged();

private:
    QCoro::Task<> tick(CancelToken token);
    void setProgress(double progress);

    bool m_isPlaying = false;
    double m_progress = 0;
    double m_duration = 0;
    std::shared_ptr<audio::MemoryWavPlayer> m_player;
    std::unique_ptr<CancelSource> m_ticker;
    Loader m_loader;
};
