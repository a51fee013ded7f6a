#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// Plain facts about the machine's audio devices and captured audio, shared by every part of the
// audio layer. Nothing here depends on the sound server behind it.
namespace audio {

// A four-character code as the recorder's device rules spell transport types: the first
// character in the most significant byte ("blue" is 0x626C7565).
constexpr std::uint32_t fourCharCode(const char (&text)[5])
{
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i)
        code = (code << 8) | std::uint32_t(static_cast<unsigned char>(text[i]));
    return code;
}

// How a device is attached. The layer reports one of these codes, or none for virtual devices
// (loopbacks, network and test sources), which are then never treated as local microphones.
namespace Transport {
inline constexpr std::uint32_t builtIn = fourCharCode("bltn");
inline constexpr std::uint32_t usb = fourCharCode("usb ");
inline constexpr std::uint32_t thunderbolt = fourCharCode("thun");
inline constexpr std::uint32_t pci = fourCharCode("pci ");
inline constexpr std::uint32_t fireWire = fourCharCode("1394");
inline constexpr std::uint32_t avb = fourCharCode("eavb");
inline constexpr std::uint32_t hdmi = fourCharCode("hdmi");
inline constexpr std::uint32_t displayPort = fourCharCode("dprt");
inline constexpr std::uint32_t bluetooth = fourCharCode("blue");
inline constexpr std::uint32_t bluetoothLE = fourCharCode("blea");
} // namespace Transport

// One capture device. `id` is the server's index (stable while the device is present), `uid` the
// persistent name a user's choice is stored under, `name` what people read.
struct InputDevice {
    std::uint32_t id = 0;
    QString uid;
    QString name;
    double nominalSampleRate = 0; // 0: unknown
    std::uint32_t inputChannels = 0;
    std::optional<std::uint32_t> transport; // none: virtual, or unknown
    // False only when the device says it is unplugged (its active port reports unavailable).
    bool alive = true;

    friend bool operator==(const InputDevice &, const InputDevice &) = default;
};

struct OutputDevice {
    std::uint32_t id = 0;
    double nominalSampleRate = 0;
    friend bool operator==(const OutputDevice &, const OutputDevice &) = default;
};

// Everything the device rules read, taken in one go so a decision sees one consistent picture.
// `listReadable` is false when the server could not be asked; the lists are empty then.
struct DeviceSnapshot {
    bool listReadable = false;
    std::vector<InputDevice> inputs;
    std::optional<std::uint32_t> defaultInput;
    std::optional<OutputDevice> defaultOutput;

    [[nodiscard]] const InputDevice *input(std::uint32_t id) const
    {
        for (const InputDevice &device : inputs)
            if (device.id == id)
                return &device;
        return nullptr;
    }
    [[nodiscard]] const InputDevice *inputWithUID(const QString &uid) const
    {
        for (const InputDevice &device : inputs)
            if (device.uid == uid)
                return &device;
        return nullptr;
    }
};

// When a buffer's first sample was taken: host time is nanoseconds of the monotonic clock (the
// clock of std::chrono::steady_clock and of Clock::shared().uptime()).
struct TimeStamp {
    std::uint64_t hostTime = 0;
    bool hostTimeValid = false;
};

namespace HostTime {
[[nodiscard]] inline double seconds(std::uint64_t hostTime) { return double(hostTime) / 1e9; }
[[nodiscard]] inline std::uint64_t fromSeconds(double seconds)
{
    return seconds <= 0 ? 0 : std::uint64_t(seconds * 1e9);
}
} // namespace HostTime

// Interleaved 32-bit float PCM.
struct StreamFormat {
    double sampleRate = 0;
    std::uint32_t channels = 0;
    [[nodiscard]] std::uint32_t bytesPerFrame() const { return 4 * channels; }
};

enum class MicrophoneAuthorization { notDetermined, restricted, denied, authorized };

// Why the server cut a running capture short. The codes follow the audio-session reasons the
// recorder's interruption causes are mapped from: `routeChange` carries a route-change reason
// (2: the device went away, 8: its configuration changed), `interruption` an interruption reason,
// `servicesReset` means the sound server itself went away.
struct InterruptionEvent {
    enum class Kind { interruption, routeChange, servicesReset };
    Kind kind = Kind::routeChange;
    std::uint32_t code = 0;
};

// Status codes of the layer's calls, besides 0 (success) and the server's own negative codes.
namespace Status {
inline constexpr std::int32_t ok = 0;
inline constexpr std::int32_t parameter = -50;   // a value the call cannot work with
inline constexpr std::int32_t memory = -108;     // a buffer could not be made
inline constexpr std::int32_t unavailable = -10; // the sound server cannot be reached
inline constexpr std::int32_t timedOut = -11;    // the server did not answer in time
} // namespace Status

} // namespace audio
