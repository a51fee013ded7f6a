/*
 * Creates a mono 16-bit WAV file, appends samples to it and fixes up its header at the end.
 * create() writes a provisional header, write() appends through writeAll() and counts frames, and
 * close() rewrites the first 44 bytes from that count. The first system error is remembered in
 * m_error and makes close() report failure as well.
 */
#include "platform/audio/WavFileWriter.h"

#include <QFile>

#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

static_assert(std::endian::native == std::endian::little, "WAV samples are written in host order");

namespace audio {
namespace {

void put16(char *at, std::uint16_t value)
{
    // Low byte first, as WAV requires: 0x1234 is stored as 34 12.
    at[0] = char(value & 0xff);
    at[1] = char(value >> 8);
}

void put32(char *at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = char((value >> (8 * i)) & 0xff);
}

} // namespace

std::unique_ptr<WavFileWriter> WavFileWriter::create(const QString &path, std::uint32_t sampleRate, int *error)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error)
            *error = errno;
        return nullptr;
    }
    std::unique_ptr<WavFileWriter> writer(new WavFileWriter(fd, sampleRate));
    // Until close() the header claims as much audio as a WAV file can hold: a reader takes what
    // is there, so a recording the program was killed during still reads.
    const auto provisional = header(sampleRate, 0xFFFFFFFFu);
    if (!writer->writeAll(provisional.data(), provisional.size())) {
        if (error)
            *error = writer->m_error;
        // Removing the file by name touches only what this call made, since O_EXCL refuses an
        // existing path.
        writer->close();
        ::unlink(native.constData());
        return nullptr;
    }
    return writer;
}

WavFileWriter::~WavFileWriter()
{
    close();
}

std::array<char, 44> WavFileWriter::header(std::uint32_t sampleRate, std::uint32_t frames)
{
    // Doubled in 64 bits because the provisional 0xFFFFFFFF frames would overflow 32. The cap
    // leaves room for the 36 header bytes counted in the RIFF size. 48000 frames give 96000 data
    // bytes and a RIFF size of 96036.
    const std::uint64_t dataBytes64 = std::uint64_t(frames) * 2;
    const std::uint32_t dataBytes = dataBytes64 > 0xFFFFFFFFull - 36 ? std::uint32_t(0xFFFFFFFFull - 36)
                                                                     : std::uint32_t(dataBytes64);
    std::array<char, 44> bytes{};
    std::memcpy(bytes.data(), "RIFF", 4);
    put32(bytes.data() + 4, 36 + dataBytes);
    std::memcpy(bytes.data() + 8, "WAVEfmt ", 8);
    put32(bytes.data() + 16, 16);
    put16(bytes.data() + 20, 1); // PCM
    put16(bytes.data() + 22, 1); // mono
    put32(bytes.data() + 24, sampleRate);
    // Bytes per second; a mono frame takes 2 bytes, which is also the block size below.
    put32(bytes.data() + 28, sampleRate * 2);
    put16(bytes.data() + 32, 2);
    put16(bytes.data() + 34, 16);
    std::memcpy(bytes.data() + 36, "data", 4);
    put32(bytes.data() + 40, dataBytes);
    return bytes;
}

bool WavFileWriter::writeAll(const char *data, std::size_t size)
{
    // The system may accept only part of the data, so the loop carries on from the first unwritten
    // byte; a call interrupted by a signal is repeated.
    while (size > 0) {
        const ssize_t written = ::write(m_fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            m_error = errno;
            return false;
        }
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

bool WavFileWriter::write(const std::int16_t *samples, std::size_t frames)
{
    if (m_fd < 0) {
        m_error = EBADF;
        return false;
    }
    if (!writeAll(reinterpret_cast<const char *>(samples), frames * sizeof(std::int16_t)))
        return false;
    // Counted only when the whole block went out, so the final header leaves out a block that
    // failed halfway.
    m_frames += std::int64_t(frames);
    return true;
}

bool WavFileWriter::close()
{
    if (m_fd < 0)
        return m_error == 0;
    // Keeps the count within 32 bits; header() then applies the tighter byte limit.
    const std::uint32_t frames = m_frames > 0x7FFFFFFF ? 0x7FFFFFFFu : std::uint32_t(m_frames);
    const auto finalHeader = header(m_sampleRate, frames);
    // Writes at offset 0 whatever the current file position, which stands at the end of the
    // samples.
    bool ok = ::pwrite(m_fd, finalHeader.data(), finalHeader.size(), 0) == ssize_t(finalHeader.size());
    if (!ok && m_error == 0)
        m_error = errno;
    if (::close(m_fd) != 0 && ok) {
        ok = false;
        m_error = errno;
    }
    m_fd = -1;
    // An earlier failed write() still yields false here, even if the header and the closing
    // succeeded.
    return ok && m_error == 0;
}

} // namespace audio
