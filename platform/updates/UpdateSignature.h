#pragma once

#include <QByteArray>
#include <QString>

// Ed25519 signatures of update archives. The archive is memory-mapped, never read into memory,
// and checked in one pass with OpenSSL against the public key compiled into the program.
namespace UpdateSignature {

// The raw 32-byte key from its base64 text (surrounding white space ignored); empty when the
// text is not exactly one such key.
[[nodiscard]] QByteArray decodePublicKey(const QString &base64);

// True only when `signature` (64 bytes) is the Ed25519 signature of the whole file at `path`
// under `publicKey` (32 bytes). `error` says why not (unreadable file, bad key, mismatch).
[[nodiscard]] bool verifyFile(const QString &path, const QByteArray &signature, const QByteArray &publicKey,
                              QString *error = nullptr);

} // namespace UpdateSignature
