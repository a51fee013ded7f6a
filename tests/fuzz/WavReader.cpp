// The WAV readers: the recording file reader of the upload and the converter, and the cue decoder
// of interaction sounds. Every size in a header is checked before it is used.
#include "FuzzInput.h"

#include "audio/AudioFileReader.h"
#include "audio/FileReadError.h"
#include "audio/PCMBuffer.h"
#include "platform/audio/CueMixer.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    Fuzz::makeApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = Fuzz::bytes(data, size);
    QString error;
    if (const std::shared_ptr<const audio::PcmCue> cue = audio::decodeWavCue(bytes, &error))
        (void)cue;

    const QString path = Fuzz::writeInputFile(bytes, QStringLiteral("recording.wav"));
    try {
        const std::unique_ptr<AudioFileReader> reader = AudioFileReader::open(path);
        std::optional<PCMBuffer> buffer = PCMBuffer::make(reader->processingFormat(), 4096);
        Fuzz::check(buffer.has_value(), "a buffer of the reader's format");
        qint64 frames = 0;
        while (const quint32 read = reader->read(*buffer, 4096)) {
            Fuzz::check(read <= 4096 && buffer->frameLength() == read, "a read within the buffer");
            frames += read;
        }
        Fuzz::check(frames <= reader->length(), "no more frames than the file holds");
    } catch (const FileReadError &) {
    }
    return 0;
}
