// What happens to every captured buffer: the level, the mono copy, the spectrum front end and the
// engine tap's pipeline. Runs on the capture thread; nothing here allocates.
#include "audio/AudioRecorder.h"

#include "audio/UploadStream.h"
#include "audio/SampleQuantization.h"

#include "speech/CaptionFeeding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

double AudioRecorder::level(const PCMBufferView &buffer)
{
    if (!buffer.hasFloatData() || buffer.frameLength == 0)
        return 0;
    return level(buffer.samples, std::size_t(buffer.stride()) * buffer.frameLength);
}

double AudioRecorder::levelOfDecibels(double dB)
{
    return dB < 0 ? (std::max(dB, -56.0) + 56.0) / 56.0 : 1.0;
}

double AudioRecorder::level(const float *samples, std::size_t count)
{
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double sample = samples[i];
        sum += sample * sample;
    }
    const double rms = std::sqrt(sum / double(count));
    return levelOfDecibels(20.0 * std::log10(std::max(rms, 0.00001)));
}

std::size_t AudioRecorder::monoCopy(const PCMBufferView &buffer, float *out, std::size_t capacity)
{
    if (!buffer.hasFloatData() || buffer.frameLength == 0 || !out || capacity < buffer.frameLength)
        return 0;
    const int channels = buffer.stride();
    if (channels == 1) {
        std::memcpy(out, buffer.samples, buffer.frameLength * sizeof(float));
        return buffer.frameLength;
    }
    // The loudest channel per frame; among equal magnitudes the lowest channel wins.
    for (std::size_t frame = 0; frame < buffer.frameLength; ++frame) {
        float chosen = 0.0f;
        for (int channel = 0; channel < channels; ++channel) {
            const float sample = buffer.sample(channel, frame);
            if (std::fabs(sample) > std::fabs(chosen))
                chosen = sample;
        }
        out[frame] = std::clamp(chosen, -1.0f, 1.0f);
    }
    return buffer.frameLength;
}

FrequencyBands::Values AudioRecorder::bufferBands(const PCMBufferView &buffer, FFTAnalyzer &analyzer)
{
    if (!buffer.hasFloatData() || buffer.frameLength == 0)
        return {};
    // The channel average, right-aligned: a short buffer is zero-padded at the front, a long one
    // contributes only its last 1024 frames (all the analyser looks at).
    constexpr std::size_t size = FFTAnalyzer::fftSize;
    std::array<float, size> window{};
    const int channels = buffer.stride();
    const std::size_t used = std::min(buffer.frameLength, size);
    const std::size_t first = buffer.frameLength - used;
    const float divisor = float(channels);
    for (int channel = 0; channel < channels; ++channel) {
        for (std::size_t j = 0; j < used; ++j)
            window[size - used + j] += buffer.sample(channel, first + j) / divisor;
    }
    return analyzer.bands(window.data(), size);
}

void AudioRecorder::handleTapBuffer(const PCMBufferView &buffer, TapSession &session, const audio::TimeStamp &time)
{
    std::size_t copied = 0;
    if (session.mono) {
        copied = monoCopy(buffer, session.mono->floatChannel(0), session.mono->frameCapacity());
        session.mono->setFrameLength(std::uint32_t(copied));
    }
    const PCMBufferView mono = copied > 0 ? viewOf(*session.mono) : buffer;

    if (copied > 0) {
        // A failed write drops this buffer's audio from the file; the rest still gets it.
        if (session.file && copied <= session.samples.size()) {
            SampleQuantization::toInt16(mono.samples, session.samples.data(), copied);
            session.file->write(session.samples.data(), copied);
        }
        if (session.upload)
            session.upload->append(*session.mono);
        if (session.caption)
            session.caption->append(*session.mono);
    }
    session.noteBuffer(mono.frameLength, time);
    const double bufferLevel = level(mono);
    const FrequencyBands::Values bands = bufferBands(mono, session.analyzer);
    if (session.levelHandler)
        session.levelHandler(bufferLevel, bands);
}
