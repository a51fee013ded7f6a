#pragma once

#include "platform/audio/AudioTypes.h"
#include "platform/audio/CuePlayback.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace audio {

// The properties of an output the chimes and the output ducking read, write and observe. The
// codes follow the ones the callers' rules are written in.
namespace OutputProperty {
inline constexpr std::uint32_t defaultOutputDevice = fourCharCode("dOut"); // system
inline constexpr std::uint32_t devices = fourCharCode("dev#");             // system: outputs came or went
inline constexpr std::uint32_t nominalSampleRate = fourCharCode("nsrt");   // device
inline constexpr std::uint32_t deviceIsAlive = fourCharCode("livn");       // device: it went away
// The output's level as the desktop's slider shows it (loudest channel, 1 = 100 %, may exceed 1).
inline constexpr std::uint32_t virtualMainVolume = fourCharCode("vmvc");
// A second, per-device volume control. Sound servers on Linux have none: it reads as unavailable.
inline constexpr std::uint32_t volumeScalar = fourCharCode("volm");
inline constexpr std::uint32_t mute = fourCharCode("mute");
} // namespace OutputProperty

// The object id that stands for the sound server itself in listener registrations (no device
// ever has it).
inline constexpr std::uint32_t kSystemObject = 0xFFFFFFFF;

// Removes one listener registration.
using ListenerToken = std::uint64_t;

// The machine's audio outputs: device facts, the default output's volume and mute, change
// listeners, and the short-latency cue playback. Device ids are the server's sink indexes (stable
// while the sink exists), UIDs its sink names. Reads that fail give none, writes that fail give
// false; nothing throws. Calls are synchronous and may talk to the server: never make them on a
// listener's own thread. The real one speaks to PulseAudio; tests install a scripted double.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    [[nodiscard]] static AudioOutput &shared();
    static void setShared(AudioOutput *output);

    [[nodiscard]] virtual std::optional<std::uint32_t> defaultOutputDevice() = 0;
    [[nodiscard]] virtual std::optional<std::uint32_t> deviceForUID(const QString &uid) = 0;
    [[nodiscard]] virtual std::optional<QString> deviceUID(std::uint32_t device) = 0;
    // A `Transport` code; none when unreadable or for virtual outputs.
    [[nodiscard]] virtual std::optional<std::uint32_t> transportType(std::uint32_t device) = 0;
    // Whether any stream is playing through it right now.
    [[nodiscard]] virtual std::optional<bool> isRunningSomewhere(std::uint32_t device) = 0;
    [[nodiscard]] virtual std::optional<double> nominalSampleRate(std::uint32_t device) = 0;
    // How far behind the write position the output plays, and the extra margin it keeps, in frames
    // of its nominal rate.
    [[nodiscard]] virtual std::optional<std::uint32_t> latencyFrames(std::uint32_t device) = 0;
    [[nodiscard]] virtual std::optional<std::uint32_t> safetyOffsetFrames(std::uint32_t device) = 0;

    // `selector`: OutputProperty::virtualMainVolume or volumeScalar.
    [[nodiscard]] virtual std::optional<float> volume(std::uint32_t device, std::uint32_t selector) = 0;
    virtual bool setVolume(std::uint32_t device, std::uint32_t selector, float value) = 0;
    // 1: muted, 0: not.
    [[nodiscard]] virtual std::optional<std::uint32_t> mute(std::uint32_t device) = 0;
    virtual bool setMute(std::uint32_t device, std::uint32_t value) = 0;

    // Calls `changed` (on any thread, never inside the caller's own call) when `property` of
    // `device` (kSystemObject for defaultOutputDevice and devices) really changes. Status 0 and a
    // token, or a failing status.
    virtual std::int32_t addListener(std::uint32_t device, std::uint32_t property, std::function<void()> changed,
                                     ListenerToken *token) = 0;
    virtual void removeListener(ListenerToken token) = 0;

    // A new, stopped cue playback on the default output.
    [[nodiscard]] virtual std::unique_ptr<CuePlayback> createCuePlayback() = 0;
};

} // namespace audio
