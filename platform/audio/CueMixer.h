#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace audio {

// A decoded cue in the mixer's format: interleaved 32-bit float stereo at 48 kHz.
struct PcmCue {
    static constexpr std::uint32_t kSampleRate = 48000;
    static constexpr std::uint32_t kChannels = 2;
    std::vector<float> samples;
    [[nodiscard]] std::uint64_t frames() const { return samples.size() / kChannels; }
    [[nodiscard]] float peak() const;
};

// Decodes a 16-bit PCM WAV (mono or stereo, any rate) into the mixer's format; none and a reason
// in `error` when the data is not such a file.
[[nodiscard]] std::shared_ptr<const PcmCue> decodeWavCue(const QByteArray &data, QString *error);

// Mixes the cues of a few slots into an output buffer. Not thread-safe: the owner serialises
// render() with the other calls. render() neither allocates nor frees.
class CueMixer {
public:
    static constexpr int kSlots = 4;
    using PlayedBack = std::function<void(int slot, std::uint64_t generation)>;

    // Replaces the slot's cue (the previous one stops, without a played-back notice).
    bool play(int slot, std::shared_ptr<const PcmCue> cue, float level, bool looping, std::uint64_t generation);
    void stop(int slot);
    void stopAll();
    // Whether the slot still sounds or waits for its last frame to be heard.
    [[nodiscard]] bool isActive(int slot) const;
    [[nodiscard]] bool anyActive() const;
    // How many frames have been heard (as far as notePlayed() was told).
    [[nodiscard]] std::uint64_t playedFrames() const { return m_played; }
    // How many frames of the slot's cue have been heard (as far as notePlayed() was told), 0 for
    // an idle slot. A looping cue counts within its current pass.
    [[nodiscard]] std::uint64_t heardFrames(int slot) const;

    // Writes `frames` frames of the mix to `out` (interleaved stereo) and advances the write
    // position. Frames from a cue's end on are silence.
    void render(float *out, std::uint32_t frames);
    // The output has played up to `frame` (counted like the write position): cues whose last
    // frame lies before it are reported to `playedBack` and the slot is freed.
    void notePlayed(std::uint64_t frame, const PlayedBack &playedBack);
    [[nodiscard]] std::uint64_t writtenFrames() const { return m_written; }
    void resetPosition()
    {
        m_written = 0;
        m_played = 0;
    }

private:
    enum class State { idle, playing, draining };
    static constexpr std::uint64_t kNotStarted = ~std::uint64_t(0);
    struct Slot {
        std::shared_ptr<const PcmCue> cue; // released outside render()
        State state = State::idle;
        std::uint64_t position = 0;
        std::uint64_t endFrame = 0; // write position just after the last frame (draining)
        std::uint64_t startFrame = kNotStarted; // write position of the cue's first frame
        float level = 0;
        bool looping = false;
        std::uint64_t generation = 0;
    };
    std::array<Slot, kSlots> m_slots;
    std::uint64_t m_written = 0;
    std::uint64_t m_played = 0; // every frame before it has been heard
};

} // namespace audio
