#pragma once

#include "audio/PCMBuffer.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

// Reads the recordings the system makes and keeps: RIFF/WAVE files with integer PCM (8, 16, 24 or
// 32 bits) or float samples (32 or 64 bits), plain or in the extensible form. Samples come out in
// the processing format: 32-bit float, non-interleaved, the file's rate and channel count.
//
// Every size in the header is checked against the file before it is used; a data chunk that claims
// more than the file holds is read as far as the file goes (whole frames only).
class AudioFileReader {
public:
    // Throws FileReadError: the file system's reason when it cannot be opened, corruptFile when it
    // is not such a file.
    [[nodiscard]] static std::unique_ptr<AudioFileReader> open(const QString &path);

    [[nodiscard]] const PCMFormat &processingFormat() const { return m_processingFormat; }
    // Frames in the file, and the next frame read() delivers.
    [[nodiscard]] qint64 length() const { return m_length; }
    [[nodiscard]] qint64 framePosition() const { return m_position; }

    // Reads up to `frames` frames (at most the buffer's capacity) into `buffer`, which must have the
    // processing format, and sets its frame length. Returns the frames read: 0 at the end, or when
    // the file was cut short under us. Throws FileReadError on a read error.
    quint32 read(PCMBuffer &buffer, quint32 frames);

private:
    enum class Encoding { unsignedInt8, int16, int24, int32, float32, float64 };
    AudioFileReader() = default;
    void parseHeader();

    QFile m_file;
    PCMFormat m_processingFormat;
    Encoding m_encoding = Encoding::int16;
    int m_blockAlign = 0;
    qint64 m_dataOffset = 0;
    qint64 m_length = 0;
    qint64 m_position = 0;
    QByteArray m_scratch;
};
