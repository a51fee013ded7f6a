#include "audio/UploadStream.h"

#include "core/Log.h"
#include "audio/AudioConverter.h"
#include "audio/AudioFileReader.h"
#include "audio/DictationDenoiser.h"
#include "audio/FileReadError.h"
#include "audio/OpusStreamEncoder.h"
#include "audio/SampleQuantization.h"
#include "platform/time/Clock.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <unistd.h>

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "16-bit samples are kept as little-endian bytes");

// Encodes 16 kHz Int16 mono into records of the Opus packet stream at the upload bit rate. Input
// that does not fill a packet waits for the next call; finish() pads the last partial packet with
// silence, so even a recording shorter than one packet yields one.
class UploadOpusEncoder {
public:
    static std::unique_ptr<UploadOpusEncoder> create()
    {
        auto encoder = OpusStreamEncoder::create(OpusFormat::uploadBitRate);
        if (!encoder)
            return nullptr;
        return std::unique_ptr<UploadOpusEncoder>(new UploadOpusEncoder(std::move(encoder)));
    }

    // Appends the records of every packet completed by `samples`; false when the codec failed.
    bool append(const std::int16_t *samples, std::size_t count, QByteArray &records)
    {
        constexpr std::size_t packetSamples = OpusFormat::samplesPerPacket;
        std::size_t offset = 0;
        if (!m_pending.empty()) {
            const std::size_t taken = std::min(packetSamples - m_pending.size(), count);
            m_pending.insert(m_pending.end(), samples, samples + taken);
            offset = taken;
            if (m_pending.size() < packetSamples)
                return true;
            if (!encode(m_pending.data(), records))
                return false;
            m_pending.clear();
        }
        for (; count - offset >= packetSamples; offset += packetSamples) {
            if (!encode(samples + offset, records))
                return false;
        }
        m_pending.assign(samples + offset, samples + count);
        return true;
    }

    // Encodes what is pending as the last packet, padded with silence; false when the codec failed.
    bool finish(QByteArray &records)
    {
        if (m_pending.empty())
            return true;
        m_pending.resize(OpusFormat::samplesPerPacket, 0);
        const bool encoded = encode(m_pending.data(), records);
        m_pending.clear();
        return encoded;
    }

    // The whole of `samples` as a packet stream; none when the codec failed.
    std::optional<QByteArray> encode(const std::vector<std::int16_t> &samples)
    {
        QByteArray records;
        if (!append(samples.data(), samples.size(), records) || !finish(records))
            return std::nullopt;
        return records;
    }

private:
    explicit UploadOpusEncoder(std::unique_ptr<OpusStreamEncoder> encoder) : m_encoder(std::move(encoder)) {}

    bool encode(const std::int16_t *packetSamples, QByteArray &records)
    {
        const auto packet = m_encoder->encodePacket(packetSamples);
        if (!packet)
            return false;
        // 1…1500 bytes: the big-endian 16-bit length never overflows and is never 0.
        const auto size = quint16(packet->size());
        records.append(char(size >> 8));
        records.append(char(size & 0xFF));
        records.append(*packet);
        return true;
    }

    std::unique_ptr<OpusStreamEncoder> m_encoder;
    std::vector<std::int16_t> m_pending;
};

namespace {

struct RegistryEntry {
    std::shared_ptr<UploadStream> stream;
    std::chrono::nanoseconds registeredAt;
};

std::mutex registryLock;
std::map<QString, RegistryEntry> &registry()
{
    static std::map<QString, RegistryEntry> entries;
    return entries;
}

// The same file under any spelling of its path ("./", "..", relative) gives the same key.
QString registryKey(const QString &filePath)
{
    return QDir::cleanPath(QFileInfo(filePath).absoluteFilePath());
}

QByteArray readWholeFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw FileReadError::fromErrno(errno);
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw FileReadError(FileReadError::Kind::unreadable);
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileReadError(FileReadError::Kind::unreadable);
    return bytes;
}

// The whole file at 16 kHz Int16 mono, converted block by block through one converter (the same
// samples a single conversion of the whole file gives, without holding the file in memory as
// floats). None when a conversion fails; read errors are thrown.
std::optional<std::vector<std::int16_t>> convertWholeFile(AudioFileReader &reader)
{
    constexpr quint32 blockFrames = 8192;
    auto converter = AudioConverter::create(reader.processingFormat());
    auto block = PCMBuffer::make(reader.processingFormat(), blockFrames);
    if (!converter || !block)
        return std::nullopt;
    std::vector<std::int16_t> samples;
    samples.reserve(std::size_t(double(reader.length()) * 16000.0 / reader.processingFormat().sampleRate) + 1024);
    const auto append = [&](const std::optional<PCMBuffer> &out) {
        if (!out || !out->int16Channel(0))
            return false;
        samples.insert(samples.end(), out->int16Channel(0), out->int16Channel(0) + out->frameLength());
        return true;
    };
    while (reader.framePosition() < reader.length()) {
        if (reader.read(*block, blockFrames) == 0)
            break; // the file was cut short under us: take what it held
        if (!append(converter->convert(*block, false)))
            return std::nullopt;
    }
    auto empty = PCMBuffer::make(reader.processingFormat(), 1);
    if (!empty || !append(converter->convert(*empty, true)))
        return std::nullopt;
    return samples;
}

AudioUploadPart prepareAudioPart(const QString &filePath)
{
    // A recording that already is an Opus packet stream goes as it is.
    if (QFileInfo(filePath).suffix() == QLatin1String("opus")) {
        try {
            QByteArray bytes = readWholeFile(filePath);
            if (!bytes.isEmpty())
                return {std::move(bytes), QStringLiteral("clip.opus"), QStringLiteral("audio/opus")};
        } catch (const FileReadError &) {
            // Handled like any recording below.
        }
    }
    std::shared_ptr<UploadStream> stream = UploadStream::take(filePath);
    try {
        std::optional<QByteArray> opus = UploadStream::opusData(filePath, std::move(stream));
        if (opus && !opus->isEmpty())
            return {std::move(*opus), QStringLiteral("clip.opus"), QStringLiteral("audio/opus")};
    } catch (const std::exception &) {
        // Not readable as audio (or no memory for it): the backend gets the bytes as they are.
    }
    return {readWholeFile(filePath), QStringLiteral("clip.wav"), QStringLiteral("audio/wav")};
}

} // namespace

std::shared_ptr<UploadStream> UploadStream::create(double sampleRate)
{
    const auto format = PCMFormat::standard(sampleRate, 1);
    if (!format)
        return nullptr;
    std::shared_ptr<UploadStream> stream(new UploadStream(*format));
    if (!stream->m_resampler || !stream->m_opusConverter)
        return nullptr;
    return stream;
}

UploadStream::UploadStream(const PCMFormat &format)
    : m_format(format)
    , m_resampler(AudioConverter::create(format))
    , m_opusConverter(UploadOpusEncoder::create())
    , m_queue(QStringLiteral("ai.velor.mac.upload-stream"))
{
}

UploadStream::~UploadStream()
{
    m_discarded = true;
}

void UploadStream::registerStream(std::shared_ptr<UploadStream> stream, const QString &filePath)
{
    const std::chrono::nanoseconds now = Clock::shared().uptime();
    const std::chrono::nanoseconds cutoff = now - std::chrono::seconds(registryLifetimeSeconds);
    const QString key = registryKey(filePath);
    // Dropped streams are released after the lock: releasing one waits for its queue.
    std::map<QString, RegistryEntry> dropped;
    std::lock_guard locker(registryLock);
    auto &entries = registry();
    // Of the entries younger than 900 s only the newest stays, so streams of abandoned recordings
    // do not pile up.
    auto newest = entries.end();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->second.registeredAt > cutoff
            && (newest == entries.end() || it->second.registeredAt > newest->second.registeredAt))
            newest = it;
    }
    std::map<QString, RegistryEntry> kept;
    if (newest != entries.end())
        kept.insert(std::move(*newest));
    kept[key] = RegistryEntry{std::move(stream), now};
    entries.swap(kept);
    dropped.swap(kept);
}

std::shared_ptr<UploadStream> UploadStream::take(const QString &filePath)
{
    std::lock_guard locker(registryLock);
    auto &entries = registry();
    const auto it = entries.find(registryKey(filePath));
    if (it == entries.end())
        return nullptr;
    std::shared_ptr<UploadStream> stream = std::move(it->second.stream);
    entries.erase(it);
    return stream;
}

void UploadStream::append(const PCMBuffer &buffer)
{
    const float *samples = buffer.floatChannel(0);
    const quint32 frames = buffer.frameLength();
    if (!samples || frames == 0)
        return;
    auto copy = PCMBuffer::make(m_format, frames);
    if (!copy) {
        m_queue.async([this] { m_failed = true; });
        return;
    }
    // The samples the WAV file will hold, back as floats: the stream must see exactly those.
    float *target = copy->floatChannel(0);
    const quint32 stride = buffer.stride();
    for (quint32 i = 0; i < frames; ++i)
        target[i] = SampleQuantization::snapToInt16Grid(samples[std::size_t(i) * stride]);
    copy->setFrameLength(frames);
    m_queue.async([this, copy = std::move(*copy)] { ingest(copy); });
}

void UploadStream::ingest(const PCMBuffer &buffer)
{
    if (m_failed || m_finished || m_discarded)
        return;
    const auto out = m_resampler->convert(buffer, false);
    if (!out) {
        m_failed = true;
        return;
    }
    encodePending(*out, false);
}

void UploadStream::encodePending(const PCMBuffer &buffer, bool endOfInput)
{
    const std::int16_t *samples = buffer.int16Channel(0);
    if (samples && buffer.frameLength() > 0) {
        m_pcm16.append(reinterpret_cast<const char *>(samples), qsizetype(buffer.frameLength()) * 2);
        if (!m_opusConverter->append(samples, buffer.frameLength(), m_opus))
            m_failed = true;
    }
    if (endOfInput && !m_failed && !m_opusConverter->finish(m_opus))
        m_failed = true;
}

std::optional<UploadStream::Output> UploadStream::finish()
{
    if (m_queue.isCurrent())
        return finishOnQueue();
    std::optional<Output> output;
    m_queue.sync([&] { output = finishOnQueue(); });
    return output;
}

std::optional<UploadStream::Output> UploadStream::finishOnQueue()
{
    if (m_failed || m_finished)
        return std::nullopt;
    m_finished = true;
    auto empty = PCMBuffer::make(m_resampler->inputFormat(), 1);
    const auto tail = empty ? m_resampler->convert(*empty, true) : std::nullopt;
    if (!tail) {
        m_failed = true;
        return std::nullopt;
    }
    encodePending(*tail, true);
    if (m_failed || m_pcm16.isEmpty())
        return std::nullopt;
    return Output{m_pcm16, m_opus};
}

std::optional<QByteArray> UploadStream::opusData(const QString &filePath, std::shared_ptr<UploadStream> stream)
{
    const std::chrono::nanoseconds t0 = Clock::shared().uptime();
    auto reader = AudioFileReader::open(filePath);
    if (reader->length() == 0)
        return std::nullopt;
    const auto samples = convertWholeFile(*reader);
    if (!samples)
        return std::nullopt;
    auto pcm = PCMBuffer::make(PCMFormat::int16Mono16k(), quint32(std::max<std::size_t>(samples->size(), 1)));
    auto encoder = UploadOpusEncoder::create();
    if (!pcm || !encoder)
        return std::nullopt;
    std::copy(samples->begin(), samples->end(), pcm->int16Channel(0));
    pcm->setFrameLength(quint32(samples->size()));
    const auto currentSamples = [&] {
        return std::vector<std::int16_t>(pcm->int16Channel(0), pcm->int16Channel(0) + pcm->frameLength());
    };

    std::optional<QByteArray> data;
    const char *label = nullptr;
    std::optional<Output> output = stream ? stream->finish() : std::nullopt;
    // Compared before the denoiser may rewrite the samples.
    const bool same = output && output->pcm16.size() == qsizetype(samples->size()) * 2
                      && std::memcmp(output->pcm16.constData(), samples->data(), samples->size() * 2) == 0;
    const bool denoised = DictationDenoiser::process(*pcm, -18, 20);
    if (output) {
        data = same && !denoised ? std::optional<QByteArray>(output->opus) : encoder->encode(currentSamples());
        label = denoised ? "denoised" : same ? "streamed" : "whole";
    } else {
        data = encoder->encode(currentSamples());
        label = denoised ? "denoised" : "whole";
    }
    if (stream) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::shared().uptime() - t0);
        qCInfo(lcUpload).noquote() << QStringLiteral("MAC-UPLOAD audio %1 %2ms frames=%3")
                                          .arg(QLatin1String(label))
                                          .arg(elapsed.count())
                                          .arg(pcm->frameLength());
    }
    return data;
}

QCoro::Task<AudioUploadPart> UploadStream::audioPart(QString filePath)
{
    struct Prepared {
        std::optional<AudioUploadPart> part;
        std::exception_ptr error;
    };
    // The work runs to its end on a worker thread even when the caller goes away.
    const Prepared prepared = co_await QtConcurrent::run([filePath] {
        Prepared result;
        try {
            result.part = prepareAudioPart(filePath);
        } catch (...) {
            result.error = std::current_exception();
        }
        return result;
    });
    if (prepared.error)
        std::rethrow_exception(prepared.error);
    co_return *prepared.part;
}
