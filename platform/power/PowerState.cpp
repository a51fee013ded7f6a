/*
 * Returns the installed power state while one is set, otherwise a single PowerProfilesState made
 * on first need.
 */
#include "platform/power/PowerState.h"

#include "platform/power/linux/PowerProfilesState.h"

namespace {
PowerState *g_installed = nullptr;
}

PowerState &PowerState::shared()
{
    if (g_installed)
        return *g_installed;
    static auto *system = new PowerProfilesState(); // lives for the process
    return *system;
}

void PowerState::setShared(PowerState *state) { g_installed = state; }
