/*
 * Wraps a mono Opus encoder and decoder in objects that own them. Samples of arbitrary length go
 * in through append(), which cuts them into packets of fixed size and holds the remainder for the
 * next call. Both codecs carry state from packet to packet, so one object serves one stream, fed
 * in order. A codec that cannot be set up gives a null pointer, and a packet that fails gives no
 * value.
 */
#include "audio/OpusStreamEncoder.h"

#include <opus.h>

std::unique_ptr<OpusStreamEncoder> OpusStreamEncoder::create(int bitRate)
{
    int error = OPUS_OK;
    // Speech from a microphone: the VoIP mode favours intelligibility at these low rates.
    OpusEncoder *encoder = opus_encoder_create(OpusFormat::sampleRate, 1, OPUS_APPLICATION_VOIP, &error);
    if (error != OPUS_OK || !encoder)
        return nullptr;
    // No OpusStreamEncoder owns the encoder yet, so this path must free it itself.
    if (opus_encoder_ctl(encoder, OPUS_SET_BITRATE(bitRate)) != OPUS_OK) {
        opus_encoder_destroy(encoder);
        return nullptr;
    }
    return std::unique_ptr<OpusStreamEncoder>(new OpusStreamEncoder(encoder));
}

OpusStreamEncoder::~OpusStreamEncoder()
{
    opus_encoder_destroy(m_encoder);
}

std::optional<QByteArray> OpusStreamEncoder::encodePacket(const std::int16_t *samples)
{
    unsigned char packet[OpusFormat::maxPacketBytes];
    const opus_int32 size = opus_encode(m_encoder, samples, OpusFormat::samplesPerPacket, packet, sizeof packet);
    if (size <= 0)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char *>(packet), size);
}

std::vector<QByteArray> OpusStreamEncoder::append(std::span<const std::int16_t> samples)
{
    std::vector<QByteArray> packets;
    std::size_t offset = 0;
    // Complete the pending packet first, then encode whole packets straight from the input.
    if (!m_pending.empty()) {
        // With packets of N samples, N − 10 pending and 2N + 15 arriving, 10 complete the pending
        // packet, two more are encoded in place and 5 stay pending.
        const std::size_t missing = OpusFormat::samplesPerPacket - m_pending.size();
        const std::size_t taken = std::min(missing, samples.size());
        m_pending.insert(m_pending.end(), samples.begin(), samples.begin() + std::ptrdiff_t(taken));
        offset = taken;
        if (m_pending.size() < std::size_t(OpusFormat::samplesPerPacket))
            return packets;
        if (auto packet = encodePacket(m_pending.data()))
            packets.push_back(std::move(*packet));
        m_pending.clear();
    }
    while (samples.size() - offset >= std::size_t(OpusFormat::samplesPerPacket)) {
        if (auto packet = encodePacket(samples.data() + offset))
            packets.push_back(std::move(*packet));
        offset += OpusFormat::samplesPerPacket;
    }
    // Fewer samples than one packet remain, which keeps `missing` above zero in the next call.
    m_pending.assign(samples.begin() + std::ptrdiff_t(offset), samples.end());
    return packets;
}

std::unique_ptr<OpusStreamDecoder> OpusStreamDecoder::create()
{
    int error = OPUS_OK;
    OpusDecoder *decoder = opus_decoder_create(OpusFormat::sampleRate, 1, &error);
    if (error != OPUS_OK || !decoder)
        return nullptr;
    return std::unique_ptr<OpusStreamDecoder>(new OpusStreamDecoder(decoder));
}

OpusStreamDecoder::~OpusStreamDecoder()
{
    opus_decoder_destroy(m_decoder);
}

std::optional<std::vector<std::int16_t>> OpusStreamDecoder::decode(std::span<const char> packet)
{
    // libopus takes an empty packet as a lost one and would make up sound for it, so it is refused
    // here.
    if (packet.empty() || packet.size() > std::size_t(OpusFormat::maxPacketBytes))
        return std::nullopt;
    // Room for one packet's samples: a packet holding more makes opus_decode return a negative
    // error, and a shorter one is trimmed to its count below.
    std::vector<std::int16_t> samples(OpusFormat::samplesPerPacket);
    const int count = opus_decode(m_decoder, reinterpret_cast<const unsigned char *>(packet.data()),
                                  opus_int32(packet.size()), samples.data(), OpusFormat::samplesPerPacket, 0);
    if (count <= 0)
        return std::nullopt;
    samples.resize(std::size_t(count));
    return samples;
}
