#pragma once

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

struct OpusEncoder;
struct OpusDecoder;

// The one Opus packet format of the system: 16 kHz mono, 960 samples (60 ms) per packet, at most
// 1500 bytes per packet (RFC 6716 packets, no container).
namespace OpusFormat {
inline constexpr int sampleRate = 16000;
inline constexpr int samplesPerPacket = 960;
inline constexpr int maxPacketBytes = 1500;
inline constexpr int uploadBitRate = 32000; // uploads and kept recordings
inline constexpr int dialogBitRate = 16000; // the live voice dialog
} // namespace OpusFormat

// Turns 16 kHz Int16 mono samples into Opus packets, one per 960 samples, as they arrive. Fewer
// than 960 samples wait in `pending` for the next call; there is no flush (the dialog never
// needs its last partial packet). One caller at a time.
class OpusStreamEncoder {
public:
    // None when the codec cannot be set up.
    [[nodiscard]] static std::unique_ptr<OpusStreamEncoder> create(int bitRate = OpusFormat::dialogBitRate);
    ~OpusStreamEncoder();
    OpusStreamEncoder(const OpusStreamEncoder &) = delete;
    OpusStreamEncoder &operator=(const OpusStreamEncoder &) = delete;

    // The packets completed by `samples`, in order (possibly none). A packet the codec fails to
    // produce is dropped and the next one goes on.
    [[nodiscard]] std::vector<QByteArray> append(std::span<const std::int16_t> samples);
    [[nodiscard]] std::size_t pendingCount() const { return m_pending.size(); }

    // Encodes exactly OpusFormat::samplesPerPacket samples into one packet; none on a codec error.
    [[nodiscard]] std::optional<QByteArray> encodePacket(const std::int16_t *samples);

private:
    explicit OpusStreamEncoder(OpusEncoder *encoder) : m_encoder(encoder) {}

    OpusEncoder *m_encoder;
    std::vector<std::int16_t> m_pending;
};

// Turns one Opus packet back into 16 kHz Int16 mono samples. The decoder keeps state between
// packets, so the packets of one stream go through one decoder in order.
class OpusStreamDecoder {
public:
    [[nodiscard]] static std::unique_ptr<OpusStreamDecoder> create();
    ~OpusStreamDecoder();
    OpusStreamDecoder(const OpusStreamDecoder &) = delete;
    OpusStreamDecoder &operator=(const OpusStreamDecoder &) = delete;

    // The packet's samples (at most 960). None for an empty packet, one over 1500 bytes, a packet
    // the codec rejects (also one holding more than 60 ms) or one that yields nothing.
    [[nodiscard]] std::optional<std::vector<std::int16_t>> decode(std::span<const char> packet);
    [[nodiscard]] std::optional<std::vector<std::int16_t>> decode(const QByteArray &packet)
    {
        return decode(std::span<const char>(packet.constData(), std::size_t(packet.size())));
    }

private:
    explicit OpusStreamDecoder(OpusDecoder *decoder) : m_decoder(decoder) {}

    OpusDecoder *m_decoder;
};
