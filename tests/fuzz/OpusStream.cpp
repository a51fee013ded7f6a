// The stored Opus packet stream of kept recordings and what is made of it: the packets, the WAV of
// the feedback player and the transcription, and the Ogg Opus export, which libogg reads back,
// checksums and all, as the stream's packets.
#include "FuzzInput.h"

#include "audio/HistoryRecording.h"

#include "support/OggReading.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray stream = Fuzz::bytes(data + 1, size - 1);
    try {
        switch (data[0] % 3) {
        case 0:
            for (const QByteArray &packet : HistoryRecording::opusPackets(stream)) {
                (void)HistoryRecording::opusPacketSampleCount(packet);
                (void)HistoryRecording::hasFrameData(packet);
            }
            break;
        case 1: {
            const QByteArray wav = HistoryRecording::wavDataFromOpusStream(stream);
            Fuzz::check(HistoryRecording::isWAV(wav), "the stream's WAV has a WAV header");
            break;
        }
        case 2: {
            // The identification and comment headers, then every packet of the stream.
            const std::vector<QByteArray> packets = HistoryRecording::opusPackets(stream);
            int pages = 0;
            const auto read = packetsByLibogg(HistoryRecording::oggOpusData(stream), &pages);
            Fuzz::check(read && read->size() == packets.size() + 2
                    && std::equal(packets.begin(), packets.end(), read->begin() + 2),
                "the export reads back as the stream's packets");
            break;
        }
        }
    } catch (const HistoryRecording::ExportError &) {
    }
    return 0;
}
