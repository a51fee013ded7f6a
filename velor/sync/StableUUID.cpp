/*
 * Builds a repeatable UUID from text by hashing its UTF-8 bytes twice and packing both results
 * into 16 bytes.
 */
#include "sync/StableUUID.h"

#include <QByteArray>

namespace {

quint64 fnv1a64(const QByteArray &bytes, quint64 basis)
{
    quint64 hash = basis;
    for (const char byte : bytes) {
        // Cast through quint8 first: where char is signed, byte 0xc3 would otherwise widen to
        // 0xffffffffffffffc3 and change the hash.
        hash ^= quint64(quint8(byte));
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

} // namespace

QUuid stableUUID(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    const quint64 h1 = fnv1a64(utf8, 0xcbf29ce484222325ULL);
    const quint64 h2 = fnv1a64(utf8, 0x84222325cbf29ce4ULL);
    QByteArray bytes(16, '\0');
    for (int i = 0; i < 8; ++i) {
        bytes[i] = char((h1 >> (8 * i)) & 0xff);
        bytes[8 + i] = char((h2 >> (8 * i)) & 0xff);
    }
    bytes[6] = char((quint8(bytes[6]) & 0x0f) | 0x50);
    bytes[8] = char((quint8(bytes[8]) & 0x3f) | 0x80);
    return QUuid::fromRfc4122(bytes);
}
