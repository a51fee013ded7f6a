/*
 * Carries captured float audio from a blocking queue to the speech analyzer as 16-bit samples.
 * Each next() call pops a chunk, applies the gain, runs it through the converter and updates the
 * shared trace, looping until there are bytes to return or the input has ended. The queue's mutex
 * guards its chunks and both end flags, so producers and the waiting reader may be on different
 * threads.
 */
#include "speech/AnalyzerFeed.h"

#include "audio/AudioConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void SampleQueue::push(VeskLiveCaptionSession::Samples chunk)
{
    std::lock_guard lock(m_mutex);
    if (m_closed || m_interrupted)
        return; // the input has ended: later offers are dropped
    m_chunks.push_back(std::move(chunk));
    m_changed.notify_one();
}

void SampleQueue::close()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_changed.notify_all();
}

void SampleQueue::interrupt()
{
    std::lock_guard lock(m_mutex);
    m_interrupted = true;
    // Discarding the backlog is what sets this apart from close(), which leaves queued chunks to
    // be read.
    m_chunks.clear();
    m_changed.notify_all();
}

std::optional<VeskLiveCaptionSession::Samples> SampleQueue::pop()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_interrupted || m_closed || !m_chunks.empty(); });
    // Being closed is not enough to stop here: with two chunks queued before close(), two pops
    // still deliver and the third returns none.
    if (m_interrupted || m_chunks.empty())
        return std::nullopt;
    VeskLiveCaptionSession::Samples chunk = std::move(m_chunks.front());
    m_chunks.pop_front();
    return chunk;
}

AnalyzerFeed::AnalyzerFeed(std::shared_ptr<SampleQueue> input, float gain, std::unique_ptr<AudioConverter> converter,
                           std::shared_ptr<VeskLiveCaptionSession::Trace> trace,
                           std::shared_ptr<VeskLiveCaptionSession::EndSignal> ended)
    : m_input(std::move(input))
    , m_gain(gain)
    , m_converter(std::move(converter))
    , m_trace(std::move(trace))
    , m_ended(std::move(ended))
{
}

AnalyzerFeed::~AnalyzerFeed() = default;

std::optional<QByteArray> AnalyzerFeed::next()
{
    // An empty result means end of input to the caller, so a chunk that fails or yields no frames
    // yet moves on to the next one instead of returning.
    for (;;) {
        std::optional<VeskLiveCaptionSession::Samples> chunk = m_input->pop();
        if (!chunk) {
            m_ended->finish();
            return std::nullopt;
        }
        const qint64 frames = VeskLiveCaptionSession::frameCount(*chunk);
        std::optional<QByteArray> converted = convert(*chunk);
        m_trace->with([&](VeskLiveCaptionSession::Diagnostics &d) {
            // The frames are subtracted even when conversion failed, otherwise dropped chunks
            // would count as pending forever.
            d.pendingFrames -= frames;
            if (!converted)
                ++d.convertFailed;
        });
        if (converted && !converted->isEmpty())
            return converted;
    }
}

void AnalyzerFeed::interrupt()
{
    m_input->interrupt();
}

std::optional<QByteArray> AnalyzerFeed::convert(const VeskLiveCaptionSession::Samples &chunk)
{
    const qint64 frames = VeskLiveCaptionSession::frameCount(chunk);
    // The buffer's length is a quint32, so a larger count would wrap in the casts below.
    if (frames <= 0 || frames > qint64(std::numeric_limits<quint32>::max()))
        return std::nullopt;
    const PCMFormat &inputFormat = m_converter->inputFormat();
    std::optional<PCMBuffer> buffer = PCMBuffer::make(inputFormat, quint32(frames));
    if (!buffer || !buffer->floatChannel(0))
        return std::nullopt;
    buffer->setFrameLength(quint32(frames));
    copySamples(chunk, buffer->floatChannel(0), m_gain);
    std::optional<PCMBuffer> output = m_converter->convert(*buffer, false);
    if (!output || !output->int16Channel(0))
        return std::nullopt;
    // The resampler holds back its filter's delay at first: no frames yet is not a failure.
    if (output->frameLength() == 0)
        return QByteArray();
    // 4800 frames from 48000 to 16000 Hz give 1600 + 32 = 1632, so 3264 bytes are reserved. This
    // only avoids regrowth; the length appended comes from the output's real frame count.
    const qint64 capacity = outputCapacity(frames, inputFormat.sampleRate, m_converter->outputFormat().sampleRate);
    QByteArray bytes;
    bytes.reserve(std::max<qint64>(capacity, output->frameLength()) * 2);
    bytes.append(reinterpret_cast<const char *>(output->int16Channel(0)), qsizetype(output->frameLength()) * 2);
    return bytes;
}

qint64 AnalyzerFeed::outputCapacity(qint64 frames, double inputRate, double outputRate)
{
    return qint64(std::ceil(double(frames) * outputRate / inputRate)) + 32;
}

void AnalyzerFeed::copySamples(const VeskLiveCaptionSession::Samples &chunk, float *destination, float gain)
{
    const qint64 frames = VeskLiveCaptionSession::frameCount(chunk);
    const float *source = nullptr;
    if (const auto *floats = std::get_if<std::vector<float>>(&chunk))
        source = floats->data();
    // This path copies bit for bit, so out-of-range values and NaN pass through unclamped.
    if (gain == 1.0f) {
        if (source)
            std::memcpy(destination, source, std::size_t(frames) * sizeof(float));
        else
            std::memcpy(destination, std::get<QByteArray>(chunk).constData(), std::size_t(frames) * sizeof(float));
        return;
    }
    // Samples held as raw bytes are read through memcpy because a byte array's data need not be
    // aligned for float.
    const auto at = [&](qint64 i) {
        if (source)
            return source[i];
        float x;
        std::memcpy(&x, std::get<QByteArray>(chunk).constData() + i * 4, sizeof(float));
        return x;
    };
    for (qint64 i = 0; i < frames; ++i) {
        const float x = at(i) * gain;
        // NaN is tested first because std::clamp would hand it back unchanged. A sample of 0.6
        // with gain 2 becomes 1.2 and is stored as 1.
        destination[i] = std::isnan(x) ? -1.0f : std::clamp(x, -1.0f, 1.0f);
    }
}
