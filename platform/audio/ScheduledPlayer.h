#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace audio {

// Buffers of mono float samples played one after another, like a player node: schedule() queues
// a buffer with a tag, play() lets the queue run, stop() drops everything queued and halts. The
// owner's stream pulls samples with render() (silence while stopped or empty) and reports how far
// the output has really played with notePlayed(); a buffer's tag is handed to the played-back
// handler once its last frame lies before that position, never when it was merely written.
//
// All memory is taken at construction: render() and notePlayed() neither allocate nor free. Not
// thread-safe: the owner serialises every call.
class ScheduledPlayer {
public:
    using PlayedBack = std::function<void(std::uint64_t tag)>;

    // Room for `capacityFrames` queued samples in at most `maxBuffers` buffers.
    ScheduledPlayer(std::size_t capacityFrames, std::size_t maxBuffers);

    // False (nothing queued) when the buffer is empty or does not fit.
    bool schedule(const float *samples, std::uint32_t frames, std::uint64_t tag);
    void play() { m_playing = true; }
    // Drops every queued buffer (no played-back notice follows for them) and halts.
    void stop();
    [[nodiscard]] bool isPlaying() const { return m_playing; }
    // Buffers queued whose played-back notice has not been given.
    [[nodiscard]] std::size_t pendingBuffers() const { return std::size_t(m_entryTail - m_entryHead); }

    // Writes `frames` samples of the output and advances the write position.
    void render(float *out, std::uint32_t frames);
    // The output has played every frame before `frame` (counted like the write position).
    void notePlayed(std::uint64_t frame, const PlayedBack &playedBack);
    [[nodiscard]] std::uint64_t writtenFrames() const { return m_written; }
    // A new stream starts counting from zero; queued buffers stay queued.
    void resetPosition();

private:
    struct Entry {
        std::uint64_t endSample = 0; // sample sequence number just after its last sample
        std::uint64_t endFrame = 0;  // write position just after its last frame, once written
        std::uint64_t tag = 0;
    };
    std::vector<float> m_samples;
    std::vector<Entry> m_entries;
    std::uint64_t m_sampleWrite = 0; // samples queued so far
    std::uint64_t m_sampleRead = 0;  // samples rendered so far
    std::uint64_t m_entryHead = 0;   // oldest buffer without its notice
    std::uint64_t m_entryRender = 0; // first buffer not completely written
    std::uint64_t m_entryTail = 0;   // next free entry
    std::uint64_t m_written = 0;
    bool m_playing = false;
};

} // namespace audio
