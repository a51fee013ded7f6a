#pragma once

#include "platform/audio/AudioTypes.h"
#include "platform/audio/CaptureEngine.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace audio {

// Capture and playback at once, for a spoken conversation: the microphone goes to an input tap
// (echo-cancelled when voice processing is on), and a player plays mono float buffers at
// kPlaybackRate on the default output, reporting each buffer once it has been heard. A player tap
// sees what is played, block by block.
//
// Calls that cannot be carried out at all throw PlatformException. Threads: every method from
// one thread at a time, never from a tap or handler. The input tap, the player tap, the
// played-back handler and the configuration-change handler run on the engine's own threads; none
// of them may block.
class DuplexEngine {
public:
    static constexpr std::uint32_t kPlaybackRate = 16000;
    using InputTap = CaptureEngine::TapBlock;
    // Mono float samples at kPlaybackRate, as they are played.
    using PlayerTap = std::function<void(const float *samples, std::uint32_t frames)>;
    // The tag a buffer was scheduled with.
    using PlayedBack = std::function<void(std::uint64_t tag)>;

    virtual ~DuplexEngine() = default;

    // The input's own format (rate and channels); zero when there is no usable input.
    [[nodiscard]] virtual StreamFormat inputFormat() = 0;
    // Records from the device with this UID; false when there is no such device.
    virtual bool setInputDevice(const QString &uid) = 0;
    // Echo cancellation on the input, against what the player plays. None when it is on,
    // otherwise why it could not be switched on (the input then stays as it is).
    [[nodiscard]] virtual std::optional<QString> enableVoiceProcessing() = 0;

    // Replace any installed tap. Raise when the format is unusable.
    virtual void installInputTap(std::uint32_t bufferFrames, const StreamFormat &format, InputTap tap) = 0;
    virtual void removeInputTap() = 0;
    virtual void installPlayerTap(std::uint32_t bufferFrames, PlayerTap tap) = 0;
    virtual void removePlayerTap() = 0;

    // Raises when the engine cannot start: no input in the tap's format, no server.
    virtual void prepare() = 0;
    // Starts capture and playback; raises with the reason when either does not run.
    virtual void start() = 0;
    virtual void stop() = 0;
    // Both directions run.
    [[nodiscard]] virtual bool isRunning() = 0;

    // Queues a buffer behind those scheduled; false when it cannot be queued.
    virtual bool schedule(const float *samples, std::uint32_t frames, std::uint64_t tag) = 0;
    // Lets the queue play; raises when the engine does not run.
    virtual void play() = 0;
    // Drops everything queued (no played-back notice follows) and halts the player.
    virtual void stopPlayer() = 0;
    [[nodiscard]] virtual bool isPlaying() = 0;
    virtual void setPlayedBackHandler(PlayedBack handler) = 0;

    // Called when a direction stopped by itself (its stream was killed or suspended, the chosen
    // device went away) or the input moved.
    virtual void setConfigurationChangeHandler(std::function<void()> handler) = 0;
};

} // namespace audio
