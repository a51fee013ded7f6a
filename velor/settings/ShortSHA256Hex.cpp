/*
 * Hashes UTF-8 text and keeps eight digest bytes, written as 16 hex digits.
 */
#include "settings/ShortSHA256Hex.h"

#include <QCryptographicHash>

QString shortSHA256Hex(const QString &text)
{
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(8).toHex());
}
