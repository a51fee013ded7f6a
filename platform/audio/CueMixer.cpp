/*
 * Turns WAV bytes into stereo float cues and sums the cues of several slots into one output
 * buffer. Two frame counters tie the playback half together: render() advances the written one,
 * notePlayed() raises the played one, and a cue's start and end are kept as written positions so
 * that both can be compared. A cue played once goes from playing to draining in render() when its
 * samples run out, and to idle in notePlayed() once the output has passed its end. A looping cue
 * stays playing until it is stopped or replaced.
 */
#include "platform/audio/CueMixer.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace audio {

float PcmCue::peak() const
{
    float peak = 0;
    for (const float sample : samples)
        peak = std::max(peak, std::fabs(sample));
    return peak;
}

std::shared_ptr<const PcmCue> decodeWavCue(const QByteArray &data, QString *error)
{
    auto fail = [error](const char *why) -> std::shared_ptr<const PcmCue> {
        if (error)
            *error = QString::fromLatin1(why);
        return nullptr;
    };
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    const qsizetype size = data.size();
    if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return fail("not a WAV file");
    std::uint16_t format = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    const uchar *pcm = nullptr;
    std::uint32_t pcmBytes = 0;
    qsizetype offset = 12;
    while (offset + 8 <= size) {
        const uchar *chunk = bytes + offset;
        const std::uint32_t length = qFromLittleEndian<std::uint32_t>(chunk + 4);
        const qsizetype body = offset + 8;
        // The loop condition keeps `size - body` from going negative, so this one check bounds
        // every later read from the chunk.
        if (std::uint64_t(length) > std::uint64_t(size - body))
            return fail("truncated chunk");
        if (std::memcmp(chunk, "fmt ", 4) == 0 && length >= 16) {
            format = qFromLittleEndian<std::uint16_t>(bytes + body);
            channels = qFromLittleEndian<std::uint16_t>(bytes + body + 2);
            rate = qFromLittleEndian<std::uint32_t>(bytes + body + 4);
            bits = qFromLittleEndian<std::uint16_t>(bytes + body + 14);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            pcm = bytes + body;
            pcmBytes = length;
        }
        // RIFF pads chunks to an even size without counting the pad byte in the length: a 5-byte
        // body advances by 6.
        offset = body + length + (length & 1);
    }
    // Without a usable "fmt " chunk these fields are still 0 and fail here, which also keeps the
    // divisions by `channels` and by `step` below from seeing zero.
    if (format != 1 || bits != 16 || (channels != 1 && channels != 2) || rate < 8000 || rate > 192000)
        return fail("not 16-bit PCM, mono or stereo");
    if (!pcm)
        return fail("no audio data");
    // Rounds down, so an incomplete frame at the end of the data is dropped.
    const std::uint64_t inFrames = pcmBytes / (2u * channels);
    if (inFrames == 0)
        return fail("no audio data");
    auto sampleAt = [&](std::uint64_t frame, int channel) {
        // Mono input feeds both output channels from its single one.
        const int source = channels == 1 ? 0 : channel;
        return float(qFromLittleEndian<qint16>(pcm + (frame * channels + source) * 2)) / 32768.0f;
    };
    // Linear interpolation is plenty for clicks of a few milliseconds.
    // As many output frames as the input lasts, so that the cue keeps its length.
    const double step = double(rate) / PcmCue::kSampleRate;
    // 441 frames at 44100 Hz give a step of 0.91875 and so 480 output frames, 10 ms in both cases.
    // The minimum of 1 keeps a very short cue from rounding to nothing.
    const auto outFrames = std::max<std::uint64_t>(1, std::uint64_t(std::llround(double(inFrames) / step)));
    auto cue = std::make_shared<PcmCue>();
    cue->samples.resize(outFrames * PcmCue::kChannels);
    for (std::uint64_t frame = 0; frame < outFrames; ++frame) {
        const double at = double(frame) * step;
        const auto index = std::min<std::uint64_t>(std::uint64_t(at), inFrames - 1);
        const double fraction = at - double(index);
        for (int channel = 0; channel < int(PcmCue::kChannels); ++channel) {
            const float a = sampleAt(index, channel);
            // The last input frame has no successor and is held instead: a single frame at 8000 Hz
            // becomes 6 equal ones.
            const float b = index + 1 < inFrames ? sampleAt(index + 1, channel) : a;
            cue->samples[frame * PcmCue::kChannels + channel] = float(a + (b - a) * fraction);
        }
    }
    return cue;
}

bool CueMixer::play(int slot, std::shared_ptr<const PcmCue> cue, float level, bool looping, std::uint64_t generation)
{
    // An empty cue must be refused: looping, it would never advance `done` in render() and the
    // loop there would not end.
    if (slot < 0 || slot >= kSlots || !cue || cue->frames() == 0)
        return false;
    Slot &target = m_slots[std::size_t(slot)];
    target.cue = std::move(cue);
    target.state = State::playing;
    target.position = 0;
    target.endFrame = 0;
    target.startFrame = kNotStarted;
    target.level = level;
    target.looping = looping;
    target.generation = generation;
    return true;
}

void CueMixer::stop(int slot)
{
    if (slot < 0 || slot >= kSlots)
        return;
    Slot &target = m_slots[std::size_t(slot)];
    // notePlayed() reports draining slots only, so going idle here is what suppresses the notice.
    target.state = State::idle;
    target.cue.reset();
}

void CueMixer::stopAll()
{
    for (int slot = 0; slot < kSlots; ++slot)
        stop(slot);
}

bool CueMixer::isActive(int slot) const
{
    return slot >= 0 && slot < kSlots && m_slots[std::size_t(slot)].state != State::idle;
}

bool CueMixer::anyActive() const
{
    return std::any_of(m_slots.cbegin(), m_slots.cend(), [](const Slot &slot) { return slot.state != State::idle; });
}

std::uint64_t CueMixer::heardFrames(int slot) const
{
    if (!isActive(slot))
        return 0;
    const Slot &target = m_slots[std::size_t(slot)];
    if (target.startFrame == kNotStarted || m_played <= target.startFrame)
        return 0;
    const std::uint64_t length = target.cue->frames();
    const std::uint64_t heard = m_played - target.startFrame;
    // With a start at 1000, a 480-frame cue and 1600 frames played, 600 have passed: a looping cue
    // reports 120, one played once 480.
    return target.looping ? heard % length : std::min(heard, length);
}

void CueMixer::render(float *out, std::uint32_t frames)
{
    std::fill(out, out + std::size_t(frames) * PcmCue::kChannels, 0.0f);
    for (Slot &slot : m_slots) {
        if (slot.state != State::playing)
            continue;
        const float *samples = slot.cue->samples.data();
        const std::uint64_t length = slot.cue->frames();
        // The start is fixed by the first block that contains the cue, not by play(), which cannot
        // know when the next block is rendered.
        if (slot.startFrame == kNotStarted)
            slot.startFrame = m_written;
        std::uint32_t done = 0;
        while (done < frames) {
            const auto take = std::uint32_t(std::min<std::uint64_t>(frames - done, length - slot.position));
            const float *from = samples + slot.position * PcmCue::kChannels;
            float *to = out + std::size_t(done) * PcmCue::kChannels;
            // Adds to the zeroed buffer, so cues in different slots overlap instead of overwriting
            // each other.
            for (std::uint32_t i = 0; i < take * PcmCue::kChannels; ++i)
                to[i] += from[i] * slot.level;
            done += take;
            slot.position += take;
            if (slot.position < length)
                continue;
            if (slot.looping) {
                slot.position = 0;
                continue;
            }
            slot.state = State::draining;
            // `m_written` still marks the start of this block: a 480-frame cue started at 1000 in
            // 256-frame blocks ends 224 frames into the block at 1256, giving 1480.
            slot.endFrame = m_written + done;
            break;
        }
    }
    // Advances only after the last slot, because every slot in the block measures from the same
    // base, and also for silent blocks.
    m_written += frames;
}

void CueMixer::notePlayed(std::uint64_t frame, const PlayedBack &playedBack)
{
    // A report lower than an earlier one does not move the played position back.
    m_played = std::max(m_played, frame);
    for (int index = 0; index < kSlots; ++index) {
        Slot &slot = m_slots[std::size_t(index)];
        if (slot.state != State::draining || frame < slot.endFrame)
            continue;
        // The cue itself is released by the next play() or stop() of the slot, outside the
        // audio callback.
        slot.state = State::idle;
        if (playedBack)
            playedBack(index, slot.generation);
    }
}

} // namespace audio
