#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>

// Digests of files on disk, read in pieces so a large file is never held in memory.
namespace FileDigest {

// One read of sha256Hex: files are fed to the hash this many bytes at a time.
inline constexpr qint64 kReadSize = 1'048'576;

// The SHA-256 of the file's contents as 64 lower-case hexadecimal digits. `cancelled`, when
// given, is asked before every read; when it answers true the digest stops with CancelledError.
// Opening or reading errors throw std::system_error.
[[nodiscard]] QString sha256Hex(const QString &path, const std::function<bool()> &cancelled = {});

// Two lower-case hexadecimal digits per byte of `digest`.
[[nodiscard]] QStringList sha256HexPieces(QByteArrayView digest);

} // namespace FileDigest
