/*
 * Streams a file through SHA-256 and gives the digest as hexadecimal text. Cancellation is asked
 * about before each read, and success, cancellation and errors alike leave through the Descriptor,
 * which closes the file.
 */
#include "core/FileDigest.h"

#include "core/VelorError.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace FileDigest {

namespace {

// Closes the descriptor however the digest ends.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

QString sha256Hex(const QString &path, const std::function<bool()> &cancelled)
{
    Descriptor file;
    file.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0)
        throw std::system_error(errno, std::generic_category(), "open");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> buffer(static_cast<size_t>(kReadSize));
    for (;;) {
        if (cancelled && cancelled())
            throw CancelledError();
        const ssize_t count = ::read(file.fd, buffer.data(), buffer.size());
        if (count < 0) {
            // A signal interrupted the read: start over, asking `cancelled` again first.
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "read");
        }
        if (count == 0)
            break;
        // A read may fill only part of the buffer, so just the first `count` bytes are hashed.
        hash.addData(QByteArrayView(buffer.data(), qsizetype(count)));
    }
    return sha256HexPieces(hash.result()).join(QString());
}

QStringList sha256HexPieces(QByteArrayView digest)
{
    QStringList pieces;
    pieces.reserve(digest.size());
    // The cast to quint8 matters where char is signed: byte 0xE3 would otherwise widen and print
    // as ffffffe3.
    for (const char byte : digest)
        pieces.append(QString::asprintf("%02x", unsigned(quint8(byte))));
    return pieces;
}

} // namespace FileDigest
