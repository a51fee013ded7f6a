#pragma once

#include <QByteArray>
#include <QStringList>

#include <optional>

// What a later start of Velor hands the running one over the single-instance socket: its
// arguments as Qt's data stream writes a string list (a 32-bit big-endian count, then each string
// as a 32-bit byte length, 0xFFFFFFFF for a null string, and its UTF-16 big-endian units). The
// message comes from another process: every count and length is checked against the bytes the
// message holds before anything is reserved for it.
namespace InstanceMessage {

// Arguments are short (a sign-in link): a longer message is not ours.
inline constexpr qint64 kMaxBytes = 64 * 1024;

[[nodiscard]] QByteArray encode(const QStringList &arguments);
// None when the bytes are not such a message: longer than kMaxBytes, cut short, a count or length
// past the end, an odd byte length, or bytes left after the last string.
[[nodiscard]] std::optional<QStringList> decode(const QByteArray &message);

} // namespace InstanceMessage
