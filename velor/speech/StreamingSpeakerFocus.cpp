/*
 * Follows a growing WAV file and feeds its samples, converted, to an engine stream while a running
 * SHA-256 records what was fed. feedWhileRecording opens everything once, then alternates between
 * feedAvailable rounds on the background pool and short waits until it is cancelled or a step
 * fails. Cancelling is the normal way to end: it yields the Prefix reached so far, while a failure
 * yields an empty handle. The finishing code can then ask Prefix::matches whether that progress
 * fits the finished recording.
 */
#include "speech/StreamingSpeakerFocus.h"

#include "audio/AudioConverter.h"
#include "core/Async.h"
#include "core/Background.h"
#include "speech/VoiceFocusPack.h"

#include <QFile>
#include <QtEndian>

#include <openssl/evp.h>

#include <stdexcept>

namespace {

quint16 le16(const char *p) { return qFromLittleEndian<quint16>(p); }
quint32 le32(const char *p) { return qFromLittleEndian<quint32>(p); }

// One round of the pass on the background pool: feeds every full block there is.
enum class Round { waiting, cancelled, failed };

// Shared by the coroutine and its background rounds without a lock, because each round is awaited
// before the next begins.
struct PassState {
    QString recording;
    qint64 position = 0;
    std::unique_ptr<AudioConverter> converter;
    std::optional<PCMBuffer> input;
    StreamingSpeakerFocus::PrefixHandle prefix;
};

Round feedAvailable(PassState &state, const CancelToken &cancel)
{
    QFile file(state.recording);
    if (!file.open(QIODevice::ReadOnly))
        return Round::failed;
    for (;;) {
        // Checked between blocks only, so a block is either fed whole or not at all.
        if (cancel.isCancelled())
            return Round::cancelled;
        if (!file.seek(state.position))
            return Round::failed;
        const QByteArray block = file.read(StreamingSpeakerFocus::kBlockBytes);
        // A partial block is left unread: the position does not move, and the next round reads it
        // again from its start. A tail shorter than 16,384 bytes therefore never enters the
        // prefix.
        if (block.size() < StreamingSpeakerFocus::kBlockBytes)
            return Round::waiting;
        float *samples = state.input->floatChannel(0);
        // Scales 16-bit samples into -1 up to just below 1: -32768 becomes -1.0 and 16384 becomes
        // 0.5.
        for (qint64 i = 0; i < StreamingSpeakerFocus::kBlockFrames; ++i)
            samples[i] = float(qint16(le16(block.constData() + 2 * i))) * (1.0f / 32768.0f);
        state.input->setFrameLength(state.input->frameCapacity());
        const std::optional<PCMBuffer> output = state.converter->convert(*state.input, false);
        if (!output || !output->int16Channel(0))
            return Round::failed;
        // A conversion may give no frames; the block still counts as consumed and the position
        // moves on.
        if (output->frameLength() > 0) {
            const QByteArray pcm(reinterpret_cast<const char *>(output->int16Channel(0)), qsizetype(output->frameLength()) * 2);
            if (!state.prefix->append(pcm))
                return Round::failed;
        }
        state.position += StreamingSpeakerFocus::kBlockBytes;
    }
}

} // namespace

std::optional<WavLayout> WavLayout::parse(const QByteArray &header)
{
    if (header.size() < 12 || !header.startsWith("RIFF") || header.mid(8, 4) != "WAVE")
        return std::nullopt;
    WavLayout layout;
    bool haveFormat = false;
    qint64 at = 12;
    // Each turn needs the 8 bytes of chunk id and size. With a 16-byte "fmt " chunk first, its
    // body starts at 20, the next chunk at 36, and samples at 44 if that is "data".
    while (at + 8 <= header.size()) {
        const QByteArray id = header.mid(at, 4);
        const quint32 size = le32(header.constData() + at + 4);
        const qint64 body = at + 8;
        if (id == "data") {
            // The format must come before the data, since the layout is returned as soon as the
            // data chunk is found; that chunk's size is ignored.
            if (!haveFormat)
                return std::nullopt;
            layout.dataOffset = body;
            return layout;
        }
        if (id == "fmt ") {
            if (size < 16 || body + 16 > header.size())
                return std::nullopt;
            const char *p = header.constData() + body;
            layout.formatTag = le16(p);
            layout.channels = le16(p + 2);
            layout.sampleRate = le32(p + 4);
            layout.bitsPerSample = le16(p + 14);
            constexpr quint16 kExtensible = 0xFFFE;
            if (layout.formatTag == kExtensible) {
                // The chunk must declare the full 40 bytes, but only its first 26 have to be in
                // the header, as nothing beyond them is read.
                if (size < 40 || body + 26 > header.size())
                    return std::nullopt;
                layout.formatTag = le16(p + 24); // the sub-format's leading code
            }
            haveFormat = true;
        }
        // Chunks are padded to an even length, so a size of 5 moves on by 6. The sum is 64-bit, so
        // a huge size ends the loop instead of wrapping round.
        at = body + qint64(size) + (size & 1);
    }
    return std::nullopt;
}

StreamingSpeakerFocus::Prefix::Prefix(std::unique_ptr<VelorVoiceFocusStream> stream, QByteArray profile, QString models)
    : m_stream(std::move(stream)), m_profile(std::move(profile)), m_models(std::move(models)), m_digest(EVP_MD_CTX_new())
{
    if (!m_digest || EVP_DigestInit_ex(m_digest, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

StreamingSpeakerFocus::Prefix::~Prefix() { EVP_MD_CTX_free(m_digest); }

bool StreamingSpeakerFocus::Prefix::append(const QByteArray &pcm)
{
    // The stream goes first, so the digest never covers bytes it refused. After a false result the
    // pass drops the whole Prefix.
    if (!m_stream || !m_stream->appendPCM(pcm, nullptr))
        return false;
    if (EVP_DigestUpdate(m_digest, pcm.constData(), size_t(pcm.size())) != 1)
        return false;
    m_byteCount += pcm.size();
    return true;
}

bool StreamingSpeakerFocus::Prefix::matches(const QByteArray &recording, const QByteArray &profile,
                                               const QString &models) const
{
    // Also false once takeStream has moved the stream out. The length check keeps the hash below
    // within the recording.
    if (m_byteCount <= 0 || !m_stream || m_profile != profile || m_models != models || recording.size() < m_byteCount)
        return false;
    unsigned char streamed[EVP_MAX_MD_SIZE];
    unsigned char recorded[EVP_MAX_MD_SIZE];
    unsigned int streamedLength = 0;
    unsigned int recordedLength = 0;
    EVP_MD_CTX *copy = EVP_MD_CTX_new();
    // Finalising ends a digest context, so a copy is finalised and the running one can still take
    // more bytes.
    const bool finalised = copy && EVP_MD_CTX_copy_ex(copy, m_digest) == 1
                           && EVP_DigestFinal_ex(copy, streamed, &streamedLength) == 1;
    EVP_MD_CTX_free(copy);
    if (!finalised
        || EVP_Digest(recording.constData(), size_t(m_byteCount), recorded, &recordedLength, EVP_sha256(), nullptr) != 1)
        return false;
    return streamedLength == recordedLength && std::equal(streamed, streamed + streamedLength, recorded);
}

// The token comes from m_cancel, which must stay declared before m_work so that it exists when the
// pass is launched.
StreamingSpeakerFocus::StreamingSpeakerFocus(QString recording, QByteArray profile, QString models,
                                                   std::optional<Entitlements::VoiceFocusConfig> config)
    : m_work(SharedTask<PrefixHandle>::launch(feedWhileRecording(std::move(recording), std::move(profile),
                                                                 std::move(models), std::move(config), m_cancel.token())))
{
}

StreamingSpeakerFocus::~StreamingSpeakerFocus() { m_cancel.cancel(); }

QCoro::Task<StreamingSpeakerFocus::PrefixHandle> StreamingSpeakerFocus::stop()
{
    // Without the cancel, the wait below would not end unless the pass failed, as the pass has no
    // end of its own.
    m_cancel.cancel();
    // The coroutine awaits its own copy and does not need the member again after it is suspended.
    const SharedTask<PrefixHandle> work = m_work;
    co_return co_await work.value();
}

QCoro::Task<StreamingSpeakerFocus::PrefixHandle>
StreamingSpeakerFocus::feedWhileRecording(QString recording, QByteArray profile, QString models,
                                             std::optional<Entitlements::VoiceFocusConfig> config, CancelToken cancel)
{
    if (cancel.isCancelled())
        co_return PrefixHandle{};
    // Opening: the header, the converter and the engine stream, off the GUI thread.
    auto state = std::make_shared<PassState>();
    state->recording = recording;
    // A cancel during opening is noticed in the first round, which then returns a Prefix with no
    // bytes; matches rejects that one.
    const bool opened = co_await Background::run([state, profile, models, config] {
        QFile file(state->recording);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const std::optional<WavLayout> layout = WavLayout::parse(file.read(4096));
        if (!layout || !layout->isInt16Mono())
            return false;
        const std::optional<PCMFormat> format = PCMFormat::standard(double(layout->sampleRate), 1);
        if (!format)
            return false;
        state->converter = AudioConverter::create(*format);
        // One buffer of a block's size is reused for all rounds; a missing converter also leaves
        // it empty, so the check below covers both.
        state->input = state->converter ? PCMBuffer::make(*format, quint32(kBlockFrames)) : std::nullopt;
        if (!state->input)
            return false;
        try {
            state->prefix = std::make_shared<Prefix>(VoiceFocusPack::openStream(profile, models, config), profile, models);
        } catch (const std::exception &) {
            return false;
        }
        state->position = layout->dataOffset;
        return true;
    }).value();
    if (!opened)
        co_return PrefixHandle{};
    for (;;) {
        const Round round = co_await Background::run([state, cancel] { return feedAvailable(*state, cancel); }).value();
        if (round == Round::failed)
            co_return PrefixHandle{};
        if (round == Round::cancelled)
            co_return state->prefix;
        try {
            // A cancel cuts the wait short by throwing, and the progress made so far is still
            // returned.
            co_await Async::sleepFor(kWait, cancel);
        } catch (const CancelledError &) {
            co_return state->prefix;
        }
    }
}
