#include "app/InstanceMessage.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

namespace InstanceMessage {

namespace {

constexpr quint32 kNullString = 0xFFFFFFFFu;

// Reads a 32-bit big-endian number at `at`, moving past it; false when fewer than 4 bytes are left.
bool readLength(const QByteArray &bytes, qsizetype &at, quint32 &value)
{
    if (bytes.size() - at < 4)
        return false;
    value = qFromBigEndian<quint32>(bytes.constData() + at);
    at += 4;
    return true;
}

} // namespace

QByteArray encode(const QStringList &arguments)
{
    QByteArray message;
    QDataStream stream(&message, QIODevice::WriteOnly);
    // The form every version of Qt 6 writes for a short list.
    stream.setVersion(QDataStream::Qt_6_0);
    stream << arguments;
    return message;
}

std::optional<QStringList> decode(const QByteArray &message)
{
    if (message.size() > kMaxBytes)
        return std::nullopt;
    qsizetype at = 0;
    quint32 count = 0;
    if (!readLength(message, at, count))
        return std::nullopt;
    // Each string takes at least its 4-byte length: a count the message cannot hold is refused
    // before the list is reserved.
    if (count > quint64(message.size() - at) / 4)
        return std::nullopt;
    QStringList arguments;
    arguments.reserve(qsizetype(count));
    for (quint32 i = 0; i < count; ++i) {
        quint32 bytes = 0;
        if (!readLength(message, at, bytes))
            return std::nullopt;
        if (bytes == kNullString) {
            arguments << QString();
            continue;
        }
        if (bytes % 2 != 0 || bytes > quint64(message.size() - at))
            return std::nullopt;
        QString text(qsizetype(bytes / 2), Qt::Uninitialized);
        qFromBigEndian<quint16>(message.constData() + at, qsizetype(bytes / 2), text.data());
        at += qsizetype(bytes);
        arguments << text;
    }
    if (at != message.size())
        return std::nullopt;
    return arguments;
}

} // namespace InstanceMessage
