#pragma once

#include <QtGlobal>

#include <optional>

// Who is at the other end of a connected local (Unix domain) socket, as the kernel saw it when the
// connection was made (SO_PEERCRED): a name in the file system says nothing about who listens on
// it or who connected through it.
namespace LocalPeer {

// The effective user id of the peer of the connected socket `descriptor`; none when it cannot be
// told.
[[nodiscard]] std::optional<quint32> userId(qintptr descriptor);

// This process's effective user id.
[[nodiscard]] quint32 ownUserId();

} // namespace LocalPeer
