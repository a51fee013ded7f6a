/*
 * Converts PCM to 16 kHz mono 16-bit samples chunk by chunk, keeping the stream's state in the
 * object between calls. Channel 0 is gathered as floats, goes through a soxr resampler or, at
 * equal rates, a queue, and is quantised on the way out. convert() takes whole buffers and adds
 * output buffers as needed, while convertInto() fills the caller's array; both use pull() for
 * samples still waiting. Draining at end of input closes the stream for good, so it must come
 * last, as loadPCM16() does for a file.
 */
#include "audio/AudioConverter.h"

#include "audio/AudioFileReader.h"
#include "audio/FileReadError.h"
#include "audio/SampleQuantization.h"

#include <soxr.h>

#include <cmath>
#include <cstring>

std::unique_ptr<AudioConverter> AudioConverter::create(const PCMFormat &inputFormat)
{
    // Checked before construction, because the constructor divides by the input rate.
    if (!inputFormat.isValid())
        return nullptr;
    std::unique_ptr<AudioConverter> converter(new AudioConverter(inputFormat));
    if (inputFormat.sampleRate != converter->m_outputFormat.sampleRate) {
        soxr_error_t error = nullptr;
        // With a single channel, soxr's interleaved layout is just a plain array of floats.
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        // One thread: a mono stream gains nothing from more, and it keeps OpenMP out of the picture.
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        converter->m_resampler = soxr_create(inputFormat.sampleRate, converter->m_outputFormat.sampleRate, 1,
                                             &error, &io, &quality, &runtime);
        // Leaving here destroys the converter, whose destructor frees a resampler that was made.
        if (error || !converter->m_resampler)
            return nullptr;
    }
    return converter;
}

// m_ratio is output frames per input frame, 1/3 for 48000 Hz input. Its initialiser reads
// m_outputFormat, so that member must stay declared before it.
AudioConverter::AudioConverter(const PCMFormat &inputFormat)
    : m_inputFormat(inputFormat)
    , m_outputFormat(PCMFormat::int16Mono16k())
    , m_ratio(m_outputFormat.sampleRate / inputFormat.sampleRate)
{
}

AudioConverter::~AudioConverter()
{
    if (m_resampler)
        soxr_delete(m_resampler);
}

std::optional<quint32> AudioConverter::outputCapacity(quint32 frames) const
{
    if (frames == 0)
        return 512;
    // 1000 frames at 48000 Hz give 333 after truncation, plus 16, so 349.
    const double capacity = std::trunc(double(frames) * m_ratio) + 16;
    // The negated comparison also catches NaN, which a plain greater-than test would let through
    // to the cast.
    if (!(capacity <= double(UINT32_MAX)))
        return std::nullopt;
    return quint32(capacity);
}

// Fetches samples already fed in, without adding input. flush matters only to the resampler, as
// the queue has no filter tail.
quint32 AudioConverter::pull(float *out, quint32 capacity, bool flush)
{
    if (capacity == 0)
        return 0;
    if (!m_resampler) {
        const std::size_t available = m_passthrough.size() - m_passthroughRead;
        const std::size_t count = std::min<std::size_t>(available, capacity);
        std::memcpy(out, m_passthrough.data() + m_passthroughRead, count * sizeof(float));
        m_passthroughRead += count;
        // Once read to its end, the queue is emptied but keeps its memory, so later chunks reuse
        // it.
        if (m_passthroughRead == m_passthrough.size()) {
            m_passthrough.clear();
            m_passthroughRead = 0;
        }
        return quint32(count);
    }
    size_t done = 0;
    // A null input asks soxr for its tail; an empty non-null input only collects what is ready.
    static const float nothing = 0;
    soxr_process(m_resampler, flush ? nullptr : &nothing, 0, nullptr, out, capacity, &done);
    return quint32(done);
}

std::optional<PCMBuffer> AudioConverter::convert(const PCMBuffer &buffer, bool endOfInput)
{
    if (!(buffer.format() == m_inputFormat))
        return std::nullopt;
    const quint32 frames = buffer.frameLength();
    const auto capacity = outputCapacity(frames);
    if (!capacity)
        return std::nullopt;

    bool consumed = frames == 0;
    std::vector<PCMBuffer> kept;
    // The first round feeds the input and later rounds only pull. A full buffer may mean more is
    // waiting, so another round follows; a short one ends the loop. With a capacity of 349, rounds
    // of 349 and 20 leave two parts to join.
    for (;;) {
        auto out = PCMBuffer::make(m_outputFormat, *capacity);
        if (!out)
            return std::nullopt;
        m_output.resize(*capacity);
        quint32 produced = 0;
        if (m_ended) {
            // The stream is over: nothing more comes out, whatever goes in.
        } else if (!consumed) {
            consumed = true;
            m_input.resize(frames);
            // Stepping by the stride picks out channel 0: a stride of 2 reads samples 0, 2, 4. The
            // index is widened first so the product cannot wrap at 32 bits.
            const quint32 stride = buffer.stride();
            if (m_inputFormat.sampleFormat == PCMSampleFormat::Float32) {
                const float *samples = buffer.floatChannel(0);
                for (quint32 i = 0; i < frames; ++i)
                    m_input[i] = samples[std::size_t(i) * stride];
            } else {
                const std::int16_t *samples = buffer.int16Channel(0);
                for (quint32 i = 0; i < frames; ++i)
                    m_input[i] = SampleQuantization::toFloat(samples[std::size_t(i) * stride]);
            }
            if (m_resampler) {
                size_t done = 0;
                // No consumed count is requested, so soxr takes the whole input and holds back
                // what does not fit; the next rounds fetch it.
                soxr_process(m_resampler, m_input.data(), frames, nullptr, m_output.data(), *capacity, &done);
                produced = quint32(done);
            } else {
                m_passthrough.insert(m_passthrough.end(), m_input.begin(), m_input.end());
                produced = pull(m_output.data(), *capacity, false);
            }
            if (produced < *capacity && endOfInput) {
                produced += pull(m_output.data() + produced, *capacity - produced, true);
                m_ended = true;
            }
        } else {
            produced = pull(m_output.data(), *capacity, endOfInput);
            // Only a short drain shows that the tail is finished; after a full one the next round
            // asks again.
            if (endOfInput && produced < *capacity)
                m_ended = true;
        }
        SampleQuantization::toInt16(m_output.data(), out->int16Channel(0), produced);
        out->setFrameLength(produced);
        const bool full = produced == *capacity;
        kept.push_back(std::move(*out));
        if (!full)
            break;
    }
    // The usual case: the single part is moved out without copying samples.
    if (kept.size() == 1)
        return std::move(kept.front());

    // Summed in 64 bits, since parts that each fit a 32-bit frame count may not fit one together.
    quint64 total = 0;
    for (const PCMBuffer &part : kept)
        total += part.frameLength();
    if (total > UINT32_MAX)
        return std::nullopt;
    auto joined = PCMBuffer::make(m_outputFormat, total == 0 ? 1 : quint32(total));
    if (!joined)
        return std::nullopt;
    std::int16_t *target = joined->int16Channel(0);
    for (const PCMBuffer &part : kept) {
        std::memcpy(target, part.int16Channel(0), part.frameLength() * sizeof(std::int16_t));
        target += part.frameLength();
    }
    joined->setFrameLength(quint32(total));
    return joined;
}

std::optional<quint32> AudioConverter::convertInto(const float *samples, quint32 frames, std::int16_t *out,
                                                  quint32 capacity)
{
    if (m_inputFormat.sampleFormat != PCMSampleFormat::Float32 || (frames > 0 && !samples) || !out)
        return std::nullopt;
    // Frames passed to a closed stream or with no output room are dropped, not queued.
    if (m_ended || capacity == 0)
        return 0;
    if (m_output.size() < capacity)
        m_output.resize(capacity);
    quint32 produced = 0;
    if (m_resampler) {
        size_t done = 0;
        soxr_process(m_resampler, samples, frames, nullptr, m_output.data(), capacity, &done);
        produced = quint32(done);
    } else {
        m_passthrough.insert(m_passthrough.end(), samples, samples + frames);
    }
    // Collects what is ready until the array is full. It does not flush, so the filter's tail
    // stays inside until convert() is called with end of input.
    while (produced < capacity) {
        const quint32 more = pull(m_output.data() + produced, capacity - produced, false);
        if (more == 0)
            break;
        produced += more;
    }
    SampleQuantization::toInt16(m_output.data(), out, produced);
    return produced;
}

QByteArray AudioConverter::loadPCM16(const QString &path)
{
    constexpr quint32 blockFrames = 8192;
    const auto corrupt = [] { return FileReadError(FileReadError::Kind::corruptFile); };
    auto reader = AudioFileReader::open(path);
    auto converter = create(reader->processingFormat());
    auto block = PCMBuffer::make(reader->processingFormat(), blockFrames);
    if (!converter || !block)
        throw corrupt();

    QByteArray result;
    const auto append = [&](const std::optional<PCMBuffer> &out) {
        if (!out || !out->int16Channel(0))
            throw corrupt();
        // Little-endian on every machine we build for; the samples are copied as they are.
        static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
        // One 16-bit channel makes two bytes a frame: 160 frames append 320 bytes.
        result.append(reinterpret_cast<const char *>(out->int16Channel(0)), qsizetype(out->frameLength()) * 2);
        return out->frameLength();
    };
    while (reader->framePosition() < reader->length()) {
        // A read of nothing leaves the position where it was, so without this throw the loop would
        // not end.
        if (reader->read(*block, blockFrames) == 0)
            throw corrupt();
        append(converter->convert(*block, false));
    }
    // Passes end of input until a call adds no frames. A closed converter returns zero frames,
    // which ends the loop.
    for (;;) {
        auto empty = PCMBuffer::make(reader->processingFormat(), 1);
        if (!empty)
            throw corrupt();
        if (append(converter->convert(*empty, true)) == 0)
            break;
    }
    return result;
}
