#pragma once

#include <QString>

#include <cstdint>
#include <memory>

namespace audio {

// Acoustic echo cancellation for a capture stream: the far end (what the machine plays) goes in
// with analyzeRender(), the microphone with processCapture(), which removes the far end's echo
// in place. It runs the WebRTC audio processing module the way the sound server's own
// echo-cancel module sets it up: echo cancellation with the extended filter and delay-agnostic
// mode, drift compensation off, the high-pass filter on. Both streams go in 10 ms frames.
//
// Not thread-safe: the owner serialises the calls. No call allocates after create().
class EchoCanceller {
public:
    // None, and the reason in `error`, when the module cannot be made or refuses the formats
    // (capture: `captureRate` Hz with 1 or 2 interleaved channels; render: `renderRate` Hz mono),
    // or when the echo canceller's module (the program's "echo-webrtc") is not installed.
    [[nodiscard]] static std::unique_ptr<EchoCanceller> create(std::uint32_t captureRate, std::uint32_t captureChannels,
                                                               std::uint32_t renderRate, QString *error);
    virtual ~EchoCanceller() = default;
    EchoCanceller(const EchoCanceller &) = delete;
    EchoCanceller &operator=(const EchoCanceller &) = delete;

    [[nodiscard]] std::uint32_t captureFrames() const { return m_captureRate / 100; }
    [[nodiscard]] std::uint32_t renderFrames() const { return m_renderRate / 100; }
    [[nodiscard]] std::uint32_t captureChannels() const { return m_channels; }

    // One 10 ms frame (renderFrames() samples) of the far end, in the order it is played.
    virtual void analyzeRender(const float *samples) = 0;
    // The time from a far-end frame entering analyzeRender() to its echo entering processCapture().
    void setDelayMilliseconds(int delay) { m_delayMs = delay; }
    // One 10 ms frame (captureFrames() frames, interleaved) of the microphone, echo removed in
    // place. False when the module failed on it (the frame is then left as it was).
    virtual bool processCapture(float *interleaved) = 0;

protected:
    EchoCanceller(std::uint32_t captureRate, std::uint32_t captureChannels, std::uint32_t renderRate)
        : m_captureRate(captureRate), m_renderRate(renderRate), m_channels(captureChannels)
    {
    }

    const std::uint32_t m_captureRate;
    const std::uint32_t m_renderRate;
    const std::uint32_t m_channels;
    int m_delayMs = 0;
};

} // namespace audio
