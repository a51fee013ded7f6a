#pragma once

#include "platform/audio/AudioTypes.h"

#include <cstdint>
#include <functional>

namespace audio {

// An input engine that can be kept between recordings: a tap is installed once and receives
// fixed-size buffers whenever the engine runs; prepare() makes sure a start can follow (and
// raises when it cannot), start() and stop() switch delivery on and off. Calls that cannot be
// carried out at all throw PlatformException ("raise"); start() reports an ordinary failure
// through its status.
//
// Threads: every method from any one thread at a time, never from the tap block. The tap block
// and the configuration-change handler run on the engine's own thread.
class CaptureEngine {
public:
    // Interleaved float samples of `channels` channels; `frames` is the tap's buffer size except,
    // perhaps, for a last short buffer.
    using TapBlock = std::function<void(const float *samples, std::uint32_t frames, std::uint32_t channels,
                                        const TimeStamp &time)>;

    virtual ~CaptureEngine() = default;

    // The format the input delivers in: the input device's rate and channel count. Zero rate and
    // channels when there is no usable input.
    virtual StreamFormat inputFormat() = 0;
    // Records from the device with this UID; false when there is no such device.
    virtual bool setInputDevice(const QString &uid) = 0;
    // Asks the server to run echo cancellation and noise suppression on this input (best effort).
    virtual void setVoiceProcessingEnabled(bool enabled) = 0;

    // Replaces any installed tap. Raises when the format is unusable.
    virtual void installTap(std::uint32_t bufferFrames, const StreamFormat &format, TapBlock block) = 0;
    virtual void removeTap() = 0;

    // Makes sure the engine can start: its input is there, in the tap's format. Raises when not.
    virtual void prepare() = 0;
    virtual std::int32_t start() = 0;
    virtual void stop() = 0;
    [[nodiscard]] virtual bool isRunning() = 0;

    // Called when the input under the engine changed (device gone, moved, default changed while
    // the engine follows it). Such an engine should not be reused.
    virtual void setConfigurationChangeHandler(std::function<void()> handler) = 0;
};

} // namespace audio
