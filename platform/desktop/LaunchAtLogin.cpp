/*
 * Holds one process-wide login item in an atomic pointer that does not own it.
 */
#include "platform/desktop/LaunchAtLogin.h"

#include <atomic>

namespace {
std::atomic<LaunchAtLogin *> g_installed{nullptr};
}

LaunchAtLogin *LaunchAtLogin::shared()
{
    return g_installed.load();
}

void LaunchAtLogin::setShared(LaunchAtLogin *item)
{
    g_installed.store(item);
}
