/*
 * Passes recorded audio to a live caption session that is created lazily from the first usable
 * buffer. One mutex covers creation, feeding and stopping, so a buffer is either offered
 * completely before the stop or ignored after it.
 */
#include "speech/CaptionFeed.h"

CaptionFeed::CaptionFeed(QString locale, Update update, QObject *updateContext)
    : m_locale(std::move(locale)), m_update(std::move(update)), m_updateContext(updateContext)
{
}

CaptionFeed::~CaptionFeed() { stop(); }

void CaptionFeed::append(const PCMBuffer &buffer)
{
    if (!buffer.floatChannel(0) || buffer.frameLength() == 0)
        return;
    std::lock_guard lock(m_lock);
    feedLocked(buffer);
}

void CaptionFeed::feedLocked(const PCMBuffer &buffer)
{
    // Checked under the lock before creation, so a late buffer cannot open a new session after
    // stop().
    if (m_ended)
        return;
    if (!m_session) {
        VeskLiveCaptionSession::Options options;
        options.locale = m_locale;
        options.generation = 0;
        options.source = QStringLiteral("mac-recording");
        options.collectsTranscript = false;
        options.sampleRate = buffer.format().sampleRate;
        options.gain = 1.0f;
        options.fullTranscript = false;
        options.noAssetInstall = false;
        options.hints = [] { return QStringList(); };
        options.onUpdate = m_update;
        options.updateContext = m_updateContext;
        // Audio whose rate gives no session is offered nothing; a later buffer may try again.
        m_session = VeskLiveCaptionSession::create(std::move(options));
        if (!m_session)
            return;
    }
    const float *first = buffer.floatChannel(0);
    const quint32 stride = buffer.stride();
    std::vector<float> samples(buffer.frameLength());
    // The stride steps over other channels' samples: with a stride of 2, indices 0, 2, 4 are read.
    for (quint32 i = 0; i < buffer.frameLength(); ++i)
        samples[i] = first[std::size_t(i) * stride];
    (void)m_session->feed(std::move(samples)); // a refused chunk is dropped
}

void CaptionFeed::stop()
{
    std::lock_guard lock(m_lock);
    // Set even when no session exists yet, so stopping before the first buffer also holds.
    m_ended = true;
    if (m_session)
        m_session->stop(); // cancels the worker, then closes the input
    m_session.reset();
}

bool CaptionFeed::ended() const
{
    std::lock_guard lock(m_lock);
    return m_ended;
}

std::shared_ptr<VeskLiveCaptionSession> CaptionFeed::session() const
{
    std::lock_guard lock(m_lock);
    // The caller shares ownership, so the session outlives a concurrent stop(); null before
    // creation and after stopping.
    return m_session;
}
