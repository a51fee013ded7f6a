#pragma once

#include "platform/audio/CueMixer.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace audio {

// One playback stream kept open on the default output, so that a cue sounds without the start-up
// delay of the output; between cues it rests (the sound server mixes nothing for it). It plays
// decoded cues in a few slots, each with its own level, once or looping; a newer cue in a slot
// replaces the older one. Reusable for any short sounds an area plays.
class CuePlayback {
public:
    virtual ~CuePlayback() = default;

    // Connects the stream and waits until it plays; true when it runs. `error` says why not.
    virtual bool start(QString *error) = 0;
    virtual void stop() = 0;
    [[nodiscard]] virtual bool isRunning() = 0;

    // Plays `cue` in `slot` (0 ≤ slot < CueMixer::kSlots) at `level`; `generation` comes back
    // with the played-back notice. False when not running or the slot is out of range.
    virtual bool play(int slot, std::shared_ptr<const PcmCue> cue, float level, bool looping,
                      std::uint64_t generation) = 0;
    // Silences the slot at once; no played-back notice follows.
    virtual void stopSlot(int slot) = 0;
    // How many frames (at PcmCue::kSampleRate) of the slot's cue have been heard so far; 0 for an
    // idle slot.
    [[nodiscard]] virtual std::uint64_t heardFrames(int slot) = 0;

    // Called, on the playback thread, once the last frame of a cue played once has been heard.
    // It must not block or allocate.
    virtual void setPlayedBackHandler(CueMixer::PlayedBack handler) = 0;
    // Called (any thread) when a running stream ended by itself: its output went away or the
    // sound server did.
    virtual void setEndedHandler(std::function<void()> handler) = 0;
};

} // namespace audio
