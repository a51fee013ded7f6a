#pragma once

#include "audio/PCMBuffer.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

struct soxr;

// Converts PCM of any format into 16 kHz Int16 mono, as one continuous stream across calls: the
// resampler's filter history carries over, so converting a recording chunk by chunk gives exactly
// the samples of converting it in one go (the upload stream relies on that).
//
// Channel 0 is taken; other channels are dropped. Resampling is done in float by libsoxr; the
// result is quantised to 16 bits with the system's one rule (SampleQuantization), never dithered,
// so the conversion is deterministic. At 16000 Hz in, samples pass through unfiltered.
//
// One caller at a time; a converter lives for one stream of audio (a recording, a dialog, a file).
class AudioConverter {
public:
    // None when the input format is invalid or the resampler cannot be made.
    [[nodiscard]] static std::unique_ptr<AudioConverter> create(const PCMFormat &inputFormat);
    ~AudioConverter();
    AudioConverter(const AudioConverter &) = delete;
    AudioConverter &operator=(const AudioConverter &) = delete;

    [[nodiscard]] const PCMFormat &inputFormat() const { return m_inputFormat; }
    [[nodiscard]] const PCMFormat &outputFormat() const { return m_outputFormat; }

    // Converts `buffer` (in inputFormat()) and returns what the resampler has ready, in one buffer
    // of the target format. Pass endOfInput only with an empty buffer, to drain the filter's tail
    // at the end; once drained the stream is over and every later call returns an empty buffer.
    // None when the buffer has another format or an output buffer cannot be made.
    //
    // Output capacity: truncate(frames × 16000 / input rate) + 16 frames, 512 for an empty buffer;
    // when a buffer comes back full another of the same capacity follows and they are joined.
    [[nodiscard]] std::optional<PCMBuffer> convert(const PCMBuffer &buffer, bool endOfInput);

    // The same conversion for a live stream's per-buffer path: `frames` float samples of one
    // channel (the input format must be 32-bit float) go in, up to `capacity` 16-bit samples come
    // out into `out`; returns how many. Once its work buffers have grown to the largest block
    // seen, it neither allocates nor frees. None when the input format is not float.
    [[nodiscard]] std::optional<quint32> convertInto(const float *samples, quint32 frames, std::int16_t *out,
                                                     quint32 capacity);

    // The first output capacity convert() uses for `frames` input frames (none when too large).
    [[nodiscard]] std::optional<quint32> outputCapacity(quint32 frames) const;

    // Reads a whole audio file (AudioFileReader) through a converter, in blocks of 8192 frames, and
    // returns its 16 kHz mono samples as 16-bit little-endian bytes. Throws FileReadError: the file
    // system's reason when the file cannot be opened or read, corruptFile when it is not audio, a
    // conversion fails, or a read delivers nothing before the end of the file.
    [[nodiscard]] static QByteArray loadPCM16(const QString &path);

private:
    AudioConverter(const PCMFormat &inputFormat);
    // Fills up to `capacity` frames of `out`; returns how many.
    quint32 pull(float *out, quint32 capacity, bool flush);

    PCMFormat m_inputFormat;
    PCMFormat m_outputFormat;
    double m_ratio = 1;
    soxr *m_resampler = nullptr; // null at 16000 Hz: samples pass through
    std::vector<float> m_passthrough; // pass-through samples not yet handed out
    std::size_t m_passthroughRead = 0;
    std::vector<float> m_input;  // channel 0 of the buffer being converted
    std::vector<float> m_output; // resampler output before quantisation
    bool m_ended = false;
};
