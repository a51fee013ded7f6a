#include "platform/audio/EchoCanceller.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

namespace audio {

std::unique_ptr<EchoCanceller> EchoCanceller::create(std::uint32_t captureRate, std::uint32_t captureChannels,
                                                     std::uint32_t renderRate, QString *error)
{
    auto fail = [error](const QString &why) -> std::unique_ptr<EchoCanceller> {
        if (error)
            *error = why;
        return nullptr;
    };
    if (captureChannels < 1 || captureChannels > 2)
        return fail(QStringLiteral("echo cancellation takes one or two channels, not %1").arg(captureChannels));
    if (captureRate < 8000 || captureRate > 48000 || captureRate % 100 != 0 || renderRate < 8000
        || renderRate > 48000 || renderRate % 100 != 0)
        return fail(QStringLiteral("echo cancellation cannot run at %1 Hz").arg(captureRate));

    webrtc::Config config;
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    std::unique_ptr<webrtc::AudioProcessing> processing(webrtc::AudioProcessing::Create(config));
    if (!processing)
        return fail(QStringLiteral("the audio processing module cannot be made"));

    const webrtc::StreamConfig capture(int(captureRate), int(captureChannels), false);
    const webrtc::StreamConfig render(int(renderRate), 1, false);
    webrtc::ProcessingConfig streams;
    streams.input_stream() = capture;
    streams.output_stream() = capture;
    streams.reverse_input_stream() = render;
    streams.reverse_output_stream() = render;
    if (const int status = processing->Initialize(streams); status != webrtc::AudioProcessing::kNoError)
        return fail(QStringLiteral("the audio processing module refused %1 Hz (%2)").arg(captureRate).arg(status));
    if (processing->high_pass_filter()->Enable(true) != webrtc::AudioProcessing::kNoError
        || processing->echo_cancellation()->enable_drift_compensation(false) != webrtc::AudioProcessing::kNoError
        || processing->echo_cancellation()->Enable(true) != webrtc::AudioProcessing::kNoError)
        return fail(QStringLiteral("echo cancellation cannot be switched on"));

    std::unique_ptr<EchoCanceller> canceller(new EchoCanceller);
    canceller->m_processing = std::move(processing);
    canceller->m_captureRate = captureRate;
    canceller->m_renderRate = renderRate;
    canceller->m_channels = captureChannels;
    canceller->m_captureFrames = captureRate / 100;
    canceller->m_renderFrames = renderRate / 100;
    canceller->m_planes.resize(std::size_t(canceller->m_captureFrames) * captureChannels);
    return canceller;
}

EchoCanceller::~EchoCanceller() = default;

void EchoCanceller::analyzeRender(const float *samples)
{
    const float *planes[1] = {samples};
    m_processing->AnalyzeReverseStream(planes, m_renderFrames, int(m_renderRate), webrtc::AudioProcessing::kMono);
}

bool EchoCanceller::processCapture(float *interleaved)
{
    float *planes[2] = {m_planes.data(), m_planes.data() + m_captureFrames};
    for (std::uint32_t frame = 0; frame < m_captureFrames; ++frame)
        for (std::uint32_t channel = 0; channel < m_channels; ++channel)
            planes[channel][frame] = interleaved[std::size_t(frame) * m_channels + channel];
    m_processing->set_stream_delay_ms(m_delayMs);
    const webrtc::StreamConfig capture(int(m_captureRate), int(m_channels), false);
    if (m_processing->ProcessStream(planes, capture, capture, planes) != webrtc::AudioProcessing::kNoError)
        return false;
    for (std::uint32_t frame = 0; frame < m_captureFrames; ++frame)
        for (std::uint32_t channel = 0; channel < m_channels; ++channel)
            interleaved[std::size_t(frame) * m_channels + channel] = planes[channel][frame];
    return true;
}

} // namespace audio
