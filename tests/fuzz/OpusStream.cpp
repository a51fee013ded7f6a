// The stored Opus packet stream of kept recordings and what is made of it: the packets, the WAV of
// the feedback player and the transcription, and the Ogg Opus export, whose pages libogg reads
// back with their checksums.
#include "FuzzInput.h"

#include "audio/HistoryRecording.h"

#include <ogg/ogg.h>

namespace {

// Every byte of `file` belongs to a whole Ogg page whose checksum holds.
bool readsAsOgg(const QByteArray &file)
{
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char *buffer = ogg_sync_buffer(&sync, long(file.size()));
    std::memcpy(buffer, file.constData(), std::size_t(file.size()));
    ogg_sync_wrote(&sync, long(file.size()));
    ogg_page page;
    long pageBytes = 0;
    bool good = true;
    for (;;) {
        const int result = ogg_sync_pageout(&sync, &page);
        if (result == 0)
            break;
        if (result < 0) {
            good = false;
            break;
        }
        pageBytes += page.header_len + page.body_len;
    }
    ogg_sync_clear(&sync);
    return good && pageBytes == file.size();
}

} // namespace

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
        case 2:
            Fuzz::check(readsAsOgg(HistoryRecording::oggOpusData(stream)), "the export reads as Ogg pages");
            break;
        }
    } catch (const HistoryRecording::ExportError &) {
    }
    return 0;
}
