/*
 * Queues sample buffers in a ring and reports each one once the output has played it. schedule()
 * copies samples in, render() copies them out and stamps each finished buffer with its output
 * position, and notePlayed() compares that stamp with what was heard. The counters only grow; the
 * modulo is applied when indexing.
 */
#include "platform/audio/ScheduledPlayer.h"

#include <algorithm>

namespace audio {

ScheduledPlayer::ScheduledPlayer(std::size_t capacityFrames, std::size_t maxBuffers)
    : m_samples(std::max<std::size_t>(capacityFrames, 1)), m_entries(std::max<std::size_t>(maxBuffers, 1))
{
}

bool ScheduledPlayer::schedule(const float *samples, std::uint32_t frames, std::uint64_t tag)
{
    if (frames == 0 || !samples)
        return false;
    // Rendering frees sample room, but an entry stays taken until its notice is given, so either
    // limit can refuse a buffer.
    const std::uint64_t queued = m_sampleWrite - m_sampleRead;
    if (queued + frames > m_samples.size() || m_entryTail - m_entryHead >= m_entries.size())
        return false;
    const std::size_t capacity = m_samples.size();
    for (std::uint32_t i = 0; i < frames; ++i)
        m_samples[(m_sampleWrite + i) % capacity] = samples[i];
    m_sampleWrite += frames;
    Entry &entry = m_entries[m_entryTail % m_entries.size()];
    entry = Entry{m_sampleWrite, 0, tag};
    ++m_entryTail;
    return true;
}

void ScheduledPlayer::stop()
{
    m_playing = false;
    m_sampleRead = m_sampleWrite;
    // Moving both heads to the tail also forgets buffers already written but not yet heard.
    m_entryHead = m_entryRender = m_entryTail;
}

void ScheduledPlayer::resetPosition()
{
    m_written = 0;
    // Buffers written to the old stream but not yet heard never will be: they count as played.
    for (std::uint64_t i = m_entryHead; i < m_entryRender; ++i)
        m_entries[i % m_entries.size()].endFrame = 0;
}

void ScheduledPlayer::render(float *out, std::uint32_t frames)
{
    const std::size_t capacity = m_samples.size();
    for (std::uint32_t i = 0; i < frames; ++i) {
        if (!m_playing || m_sampleRead == m_sampleWrite) {
            out[i] = 0.0f;
            continue;
        }
        out[i] = m_samples[m_sampleRead % capacity];
        ++m_sampleRead;
        while (m_entryRender < m_entryTail && m_entries[m_entryRender % m_entries.size()].endSample <= m_sampleRead) {
            // With m_written at 512 and the last sample at i = 9, endFrame is 522, so
            // notePlayed(522) reports the buffer and notePlayed(521) does not.
            m_entries[m_entryRender % m_entries.size()].endFrame = m_written + i + 1;
            ++m_entryRender;
        }
    }
    m_written += frames;
}

void ScheduledPlayer::notePlayed(std::uint64_t frame, const PlayedBack &playedBack)
{
    while (m_entryHead < m_entryRender) {
        const Entry &entry = m_entries[m_entryHead % m_entries.size()];
        if (entry.endFrame > frame)
            break;
        // Advanced before the handler runs, so pendingBuffers() no longer counts this buffer
        // inside it.
        ++m_entryHead;
        if (playedBack)
            playedBack(entry.tag);
    }
}

} // namespace audio
