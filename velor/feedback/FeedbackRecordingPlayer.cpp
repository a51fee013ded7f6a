/*
 * Plays one recording at a time and mirrors its state into the properties. toggle() either stops
 * or spawns play(), which waits for the loader, starts the sound, keeps it in m_player and spawns
 * tick(). The ticker polls that sound, publishes its progress and calls stop() once it has ended.
 * stop() brings sound, ticker and progress back to idle together.
 */
#include "feedback/FeedbackRecordingPlayer.h"

#include "audio/HistoryRecording.h"
#include "core/Async.h"

#include "platform/audio/MemoryWavPlayer.h"

#include <QCoroFuture>
#include <QFile>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

FeedbackRecordingPlayer::FeedbackRecordingPlayer(QObject *parent) : QObject(parent), m_loader(&loadOffThread) {}

// The sound and the ticker go with the player; the ticker, which only holds a guarded pointer,
// ends at its next wake-up.
FeedbackRecordingPlayer::~FeedbackRecordingPlayer()
{
    if (m_ticker)
        m_ticker->cancel();
}

std::optional<QByteArray> FeedbackRecordingPlayer::loadPlayableData(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    // The content decides, not the file name: bytes that are not a WAV are taken for an Opus
    // packet stream.
    if (HistoryRecording::isWAV(bytes))
        return bytes;
    // An exception from the conversion and an empty result both count as not playable.
    try {
        QByteArray wav = HistoryRecording::wavDataFromOpusStream(bytes);
        if (wav.isEmpty())
            return std::nullopt;
        return wav;
    } catch (...) {
        return std::nullopt;
    }
}

QCoro::Task<std::shared_ptr<audio::MemoryWavPlayer>> FeedbackRecordingPlayer::loadOffThread(QString path)
{
    co_return co_await QtConcurrent::run([path]() -> std::shared_ptr<audio::MemoryWavPlayer> {
        const std::optional<QByteArray> data = loadPlayableData(path);
        if (!data)
            return nullptr;
        return audio::MemoryWavPlayer::create(*data);
    });
}

void FeedbackRecordingPlayer::toggle(const QString &path)
{
    if (m_isPlaying) {
        stop();
        return;
    }
    Async::spawn(play(path), "feedback recording play");
}

QCoro::Task<> FeedbackRecordingPlayer::play(QString path)
{
    // The form may delete this object during the load, so no member may be touched after the wait
    // until the guarded pointer is checked.
    QPointer<FeedbackRecordingPlayer> self(this);
    std::shared_ptr<audio::MemoryWavPlayer> player = co_await m_loader(path);
    // A failed load or start returns before any member changes, so no signal is emitted.
    if (!self || !player || !player->play())
        co_return;
    // A play that finished loading later replaces the one before it.
    if (m_player && m_player != player)
        m_player->stop();
    m_player = std::move(player);
    if (m_duration != m_player->duration()) {
        m_duration = m_player->duration();
        Q_EMIT durationChanged();
    }
    // When one sound replaces another the state is already playing, and no second signal goes out.
    if (!m_isPlaying) {
        m_isPlaying = true;
        Q_EMIT isPlayingChanged();
    }
    // The old ticker must end here, or two would publish progress for the same player.
    if (m_ticker)
        m_ticker->cancel();
    m_ticker = std::make_unique<CancelSource>();
    Async::spawn(tick(m_ticker->token()), "feedback recording ticker");
}

void FeedbackRecordingPlayer::stop()
{
    if (m_ticker) {
        m_ticker->cancel();
        m_ticker.reset();
    }
    if (m_player) {
        m_player->stop();
        m_player.reset();
    }
    if (m_isPlaying) {
        // Set before the signal, so a handler that reads isPlaying sees the new state.
        m_isPlaying = false;
        Q_EMIT isPlayingChanged();
    }
    setProgress(0);
}

QCoro::Task<> FeedbackRecordingPlayer::tick(CancelToken token)
{
    // stop() destroys m_ticker and the object can go during a sleep, so the loop relies on its own
    // token and a guarded pointer.
    QPointer<FeedbackRecordingPlayer> self(this);
    while (!token.isCancelled()) {
        try {
            co_await Async::sleepFor(kTick, token);
        } catch (const CancelledError &) {
            // Woken early: the checks below decide.
        }
        if (!self || !self->m_player)
            co_return;
        if (!self->m_player->isPlaying()) {
            self->stop();
            co_return;
        }
        const double length = self->m_player->duration();
        // 3 s into a 12 s recording gives 0.25; a length of 0 gives 0 instead of a division by
        // zero.
        self->setProgress(length > 0 ? self->m_player->currentTime() / length : 0);
    }
}

void FeedbackRecordingPlayer::setProgress(double progress)
{
    if (m_progress == progress)
        return;
    m_progress = progress;
    Q_EMIT progressChanged();
}
