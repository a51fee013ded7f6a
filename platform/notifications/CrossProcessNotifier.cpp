/*
 * Gives the process one notifier: an installed one wins on each call, otherwise a D-Bus one is
 * built once on the session bus.
 */
#include "platform/notifications/CrossProcessNotifier.h"

#include "platform/notifications/linux/DBusCrossProcessNotifier.h"

#include <QDBusConnection>

#include <atomic>

namespace {
std::atomic<CrossProcessNotifier *> g_installed{nullptr};
}

CrossProcessNotifier &CrossProcessNotifier::shared()
{
    if (CrossProcessNotifier *installed = g_installed.load())
        return *installed;
    static DBusCrossProcessNotifier notifier(QDBusConnection::sessionBus());
    return notifier;
}

void CrossProcessNotifier::setShared(CrossProcessNotifier *notifier)
{
    // Ownership stays with the caller, who must clear the pointer before destroying the notifier.
    g_installed.store(notifier);
}
