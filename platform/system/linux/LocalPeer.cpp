/*
 * Asks the kernel for the user ids on both sides of a local connection, so a caller can compare
 * userId() with ownUserId().
 */
#include "platform/system/LocalPeer.h"

#include <sys/socket.h>
#include <unistd.h>

namespace LocalPeer {

std::optional<quint32> userId(qintptr descriptor)
{
    if (descriptor < 0)
        return std::nullopt;
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    // The length is written back by the kernel; a different size means the structure was not
    // filled as expected.
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return std::nullopt;
    return quint32(credentials.uid);
}

quint32 ownUserId()
{
    return quint32(::geteuid());
}

} // namespace LocalPeer
