/*
 * Opens RIFF/WAVE files, derives the sample layout from the header and delivers the samples as
 * floats, one array per channel. open() runs parseHeader(), which walks the chunks up to the data
 * chunk and sets the offset, encoding, frame size and length. read() relies on these values, seeks
 * from the current frame position on each call and advances it by the whole frames it got.
 * Failures are thrown as FileReadError, so a reader returned by open() has a parsed header.
 */
#include "audio/AudioFileReader.h"

#include "audio/FileReadError.h"

#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr quint16 formatPCM = 1;
constexpr quint16 formatFloat = 3;
// Not a sample format in itself: parseHeader() replaces it with the tag held in the subtype GUID.
constexpr quint16 formatExtensible = 0xFFFE;
// The tail shared by the KSDATAFORMAT_SUBTYPE GUIDs; the first two bytes hold the format tag.
constexpr unsigned char subtypeTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                           0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Being noreturn, it lets a failed check end the path, so code after the encoding choice runs only
// with a supported encoding.
[[noreturn]] void corrupt()
{
    throw FileReadError(FileReadError::Kind::corruptFile);
}

// Reads exactly `size` bytes at `offset`, or throws.
QByteArray readAt(QFile &file, qint64 offset, qint64 size)
{
    if (!file.seek(offset))
        throw FileReadError(FileReadError::Kind::unreadable);
    QByteArray bytes = file.read(size);
    // Callers index into the result without checking its length again, so a short read must not be
    // returned.
    if (bytes.size() != size)
        corrupt();
    return bytes;
}

} // namespace

std::unique_ptr<AudioFileReader> AudioFileReader::open(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // Opened through the system call so that errno gives the exact reason for a failure. O_CLOEXEC
    // keeps the descriptor out of programs the process starts.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw FileReadError::fromErrno(errno);
    std::unique_ptr<AudioFileReader> reader(new AudioFileReader);
    // On success m_file owns the descriptor and closes it; only after a failure is it closed by
    // hand.
    if (!reader->m_file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw FileReadError(FileReadError::Kind::unreadable);
    }
    // If this throws, the unique_ptr destroys the reader, which closes the file.
    reader->parseHeader();
    return reader;
}

void AudioFileReader::parseHeader()
{
    const qint64 fileSize = m_file.size();
    if (fileSize < 12)
        corrupt();
    // The size field in bytes 4 to 7 is ignored; the limits below come from the real file size.
    const QByteArray riff = readAt(m_file, 0, 12);
    if (std::memcmp(riff.constData(), "RIFF", 4) != 0 || std::memcmp(riff.constData() + 8, "WAVE", 4) != 0)
        corrupt();

    bool haveFormat = false;
    quint16 tag = 0, channels = 0, blockAlign = 0, bits = 0;
    quint32 rate = 0;
    qint64 position = 12;
    // Chunk sizes are 32-bit and positions 64-bit, so no sum below can overflow.
    while (fileSize - position >= 8) {
        const QByteArray header = readAt(m_file, position, 8);
        // Read as unsigned into 64 bits, so 0xFFFFFFFF stays a large positive size instead of
        // becoming -1.
        const qint64 size = qFromLittleEndian<quint32>(header.constData() + 4);
        const qint64 body = position + 8;
        if (std::memcmp(header.constData(), "fmt ", 4) == 0) {
            if (size < 16 || size > fileSize - body)
                corrupt();
            // The basic fields fill 16 bytes. The extensible form needs 40: the tag at byte 24,
            // then the 14-byte tail from byte 26.
            const QByteArray fmt = readAt(m_file, body, qMin<qint64>(size, 40));
            const char *p = fmt.constData();
            tag = qFromLittleEndian<quint16>(p);
            channels = qFromLittleEndian<quint16>(p + 2);
            rate = qFromLittleEndian<quint32>(p + 4);
            blockAlign = qFromLittleEndian<quint16>(p + 12);
            bits = qFromLittleEndian<quint16>(p + 14);
            if (tag == formatExtensible) {
                if (fmt.size() < 40 || std::memcmp(p + 26, subtypeTail, sizeof subtypeTail) != 0)
                    corrupt();
                tag = qFromLittleEndian<quint16>(p + 24);
            }
            haveFormat = true;
        } else if (std::memcmp(header.constData(), "data", 4) == 0) {
            // The format must come first, because the encoding and frame size are taken from it.
            if (!haveFormat)
                corrupt();
            m_dataOffset = body;
            // A header that was never finalised may claim more (or 0xFFFFFFFF); read what is there.
            const qint64 available = qMin(size, fileSize - body);
            if (tag == formatPCM && bits == 8)
                m_encoding = Encoding::unsignedInt8;
            else if (tag == formatPCM && bits == 16)
                m_encoding = Encoding::int16;
            else if (tag == formatPCM && bits == 24)
                m_encoding = Encoding::int24;
            else if (tag == formatPCM && bits == 32)
                m_encoding = Encoding::int32;
            else if (tag == formatFloat && bits == 32)
                m_encoding = Encoding::float32;
            else if (tag == formatFloat && bits == 64)
                m_encoding = Encoding::float64;
            else
                corrupt();
            // Frames must be packed without gaps: two channels of 24 bits take 2 × 3 = 6 bytes.
            // read() derives its channel offsets from this, and a zero frame size cannot reach the
            // division below.
            if (channels == 0 || blockAlign != channels * (bits / 8))
                corrupt();
            const auto format = PCMFormat::standard(double(rate), channels);
            if (!format)
                corrupt();
            m_processingFormat = *format;
            m_blockAlign = blockAlign;
            // Rounds down to whole frames: 1003 bytes at 4 bytes a frame give 250.
            m_length = available / blockAlign;
            m_position = 0;
            return;
        }
        // Chunks start at even offsets and the pad byte is not counted in the size, so a 5-byte
        // body advances by 6. A size beyond the file ends the loop and is reported as corrupt.
        position = body + size + (size & 1);
    }
    corrupt();
}

quint32 AudioFileReader::read(PCMBuffer &buffer, quint32 frames)
{
    if (!(buffer.format() == m_processingFormat))
        throw FileReadError(FileReadError::Kind::corruptFile);
    const qint64 wanted = std::min({qint64(frames), qint64(buffer.frameCapacity()), m_length - m_position});
    // Cleared first, so an early return or a throw does not leave old frames marked as valid.
    buffer.setFrameLength(0);
    if (wanted <= 0)
        return 0;
    if (!m_file.seek(m_dataOffset + m_position * m_blockAlign))
        throw FileReadError(FileReadError::Kind::unreadable);
    m_scratch.resize(wanted * m_blockAlign);
    const qint64 got = m_file.read(m_scratch.data(), m_scratch.size());
    if (got < 0)
        throw FileReadError(FileReadError::Kind::unreadable);
    // A partial frame at the end is left out, and the position does not move past it.
    const quint32 count = quint32(got / m_blockAlign);
    const quint32 channels = m_processingFormat.channelCount;
    const int bytesPerSample = m_blockAlign / int(channels);
    for (quint32 c = 0; c < channels; ++c) {
        float *out = buffer.floatChannel(c);
        // Each channel starts at its own sample and steps by whole frames: in 16-bit stereo,
        // channel 1 reads bytes 2, 6, 10.
        const char *in = m_scratch.constData() + c * bytesPerSample;
        for (quint32 i = 0; i < count; ++i, in += m_blockAlign) {
            switch (m_encoding) {
            case Encoding::unsignedInt8:
                // Unsigned samples centre on 128: 0 becomes -1, 128 becomes 0 and 255 becomes
                // 127/128.
                out[i] = float(int(quint8(*in)) - 128) / 128.0f;
                break;
            case Encoding::int16:
                out[i] = float(qFromLittleEndian<qint16>(in)) / 32768.0f;
                break;
            case Encoding::int24: {
                // The bytes fill the top of the word so that shifting back down extends the sign:
                // FF FF FF becomes -256, then -1.
                const qint32 v = qint32(quint32(quint8(in[0])) << 8 | quint32(quint8(in[1])) << 16
                                        | quint32(quint8(in[2])) << 24) >> 8;
                out[i] = float(v) / 8388608.0f;
                break;
            }
            case Encoding::int32:
                // A double holds the 32-bit value exactly, so rounding happens once, in the cast
                // to float.
                out[i] = float(double(qFromLittleEndian<qint32>(in)) / 2147483648.0);
                break;
            case Encoding::float32:
                out[i] = qFromLittleEndian<float>(in);
                break;
            case Encoding::float64:
                out[i] = float(qFromLittleEndian<double>(in));
                break;
            }
        }
    }
    buffer.setFrameLength(count);
    m_position += count;
    return count;
}
