/*
 * Removes echo from captured sound with the WebRTC audio processing module. The factory function
 * configures and initialises the module for fixed formats and hands it to the adapter class.
 * There, analyzeRender() shows the module what is being played, and processCapture() cleans the
 * microphone frame in place, converting between interleaved samples and the one block per channel
 * that the module expects.
 */
#include "platform/audio/linux/WebRtcEchoCanceller.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <vector>

namespace {

class WebRtcEchoCanceller final : public audio::EchoCanceller {
public:
    WebRtcEchoCanceller(std::unique_ptr<webrtc::AudioProcessing> processing, std::uint32_t captureRate,
                        std::uint32_t captureChannels, std::uint32_t renderRate)
        : EchoCanceller(captureRate, captureChannels, renderRate)
        , m_processing(std::move(processing))
        , m_planes(std::size_t(captureFrames()) * captureChannels)
    {
    }

    // The played signal is mono, so the caller's samples already form the single plane and need no
    // copy. They must hold renderFrames() values.
    void analyzeRender(const float *samples) override
    {
        const float *planes[1] = {samples};
        m_processing->AnalyzeReverseStream(planes, renderFrames(), int(m_renderRate), webrtc::AudioProcessing::kMono);
    }

    bool processCapture(float *interleaved) override
    {
        const std::uint32_t frames = captureFrames();
        // Room for two channels at most. With 480 stereo frames, the right channel starts at index
        // 480, so interleaved sample 3 (frame 1, right) goes to index 481. For mono the second
        // pointer is not used.
        float *planes[2] = {m_planes.data(), m_planes.data() + frames};
        for (std::uint32_t frame = 0; frame < frames; ++frame)
            for (std::uint32_t channel = 0; channel < m_channels; ++channel)
                planes[channel][frame] = interleaved[std::size_t(frame) * m_channels + channel];
        // The module wants the delay set anew before each capture frame while echo cancellation is
        // on; without it ProcessStream() returns an error.
        m_processing->set_stream_delay_ms(m_delayMs);
        const webrtc::StreamConfig capture(int(m_captureRate), int(m_channels), false);
        // Input and output are the same planes. On failure the caller's buffer is still untouched,
        // because results are copied back only afterwards.
        if (m_processing->ProcessStream(planes, capture, capture, planes) != webrtc::AudioProcessing::kNoError)
            return false;
        for (std::uint32_t frame = 0; frame < frames; ++frame)
            for (std::uint32_t channel = 0; channel < m_channels; ++channel)
                interleaved[std::size_t(frame) * m_channels + channel] = planes[channel][frame];
        return true;
    }

private:
    std::unique_ptr<webrtc::AudioProcessing> m_processing;
    std::vector<float> m_planes; // the capture frame, one block per channel
};

} // namespace

audio::EchoCanceller *velorMakeEchoCanceller(std::uint32_t captureRate, std::uint32_t captureChannels,
                                             std::uint32_t renderRate, QString *error)
{
    // The return type is spelled out because nullptr alone would make it std::nullptr_t, which
    // does not convert to the pointer this function returns.
    auto fail = [error](const QString &why) -> audio::EchoCanceller * {
        if (error)
            *error = why;
        return nullptr;
    };
    webrtc::Config config;
    // The configuration takes ownership of the options it is given. Both are set before Create(),
    // which reads them: the longer filter copes with longer echoes, and the delay-agnostic mode
    // estimates the delay itself instead of relying on the reported one.
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    std::unique_ptr<webrtc::AudioProcessing> processing(webrtc::AudioProcessing::Create(config));
    if (!processing)
        return fail(QStringLiteral("the audio processing module cannot be made"));

    const webrtc::StreamConfig capture(int(captureRate), int(captureChannels), false);
    const webrtc::StreamConfig render(int(renderRate), 1, false);
    webrtc::ProcessingConfig streams;
    // Input and output share a format in each direction, so the module returns as many frames as
    // it gets and processCapture() can work in place.
    streams.input_stream() = capture;
    streams.output_stream() = capture;
    streams.reverse_input_stream() = render;
    streams.reverse_output_stream() = render;
    if (const int status = processing->Initialize(streams); status != webrtc::AudioProcessing::kNoError)
        return fail(QStringLiteral("the audio processing module refused %1 Hz (%2)").arg(captureRate).arg(status));
    // The chain stops at the first refusal. Drift compensation is off, so no drift figure has to
    // be supplied with each frame.
    if (processing->high_pass_filter()->Enable(true) != webrtc::AudioProcessing::kNoError
        || processing->echo_cancellation()->enable_drift_compensation(false) != webrtc::AudioProcessing::kNoError
        || processing->echo_cancellation()->Enable(true) != webrtc::AudioProcessing::kNoError)
        return fail(QStringLiteral("echo cancellation cannot be switched on"));
    return new WebRtcEchoCanceller(std::move(processing), captureRate, captureChannels, renderRate);
}
