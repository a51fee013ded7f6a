#pragma once

#include "speech/CaptionFeeding.h"
#include "speech/VeskLiveCaptionSession.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>

// Connects one recording to on-device live captions. The recorder appends every captured buffer
// on its capture thread; the first non-empty buffer creates the caption session at that buffer's
// rate, and every buffer's first channel is offered to it. The voice session stops the feed when
// it leaves recording: the session's worker is cancelled, then its input closed, and later
// buffers are ignored. Caption text reaches `update` on the GUI thread. A feed is never
// restarted.
class CaptionFeed final : public CaptionFeeding {
public:
    using Update = std::function<void(const QString &)>;

    // `locale`: the speech locale of the session ("en-US"). `updateContext`: the object on whose
    // thread `update` runs (default: the application object); no update once it is gone.
    CaptionFeed(QString locale, Update update, QObject *updateContext = nullptr);
    ~CaptionFeed() override;
    CaptionFeed(const CaptionFeed &) = delete;
    CaptionFeed &operator=(const CaptionFeed &) = delete;

    void append(const PCMBuffer &buffer) override;
    void stop();

    [[nodiscard]] bool ended() const;
    // The caption session, once the first buffer created it.
    [[nodiscard]] std::shared_ptr<VeskLiveCaptionSession> session() const;

private:
    void feedLocked(const PCMBuffer &buffer);

    mutable std::mutex m_lock; // guards m_ended and m_session
    const QString m_locale;
    const Update m_update;
    QObject *const m_updateContext;
    bool m_ended = false;
    std::shared_ptr<VeskLiveCaptionSession> m_session;
};
