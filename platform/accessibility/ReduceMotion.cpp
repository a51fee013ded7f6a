/*
 * Hands out the reduced-motion source: the installed one, else a GSettings one built on first use.
 */
#include "platform/accessibility/ReduceMotion.h"

#include "platform/accessibility/linux/GSettingsReduceMotion.h"

namespace {
ReduceMotion *g_installed = nullptr;
}

ReduceMotion &ReduceMotion::shared()
{
    if (g_installed)
        return *g_installed;
    static auto *desktop = new GSettingsReduceMotion(); // lives for the process
    return *desktop;
}

void ReduceMotion::setShared(ReduceMotion *source)
{
    // Borrowed, never deleted here: the installer must clear it before destroying the object.
    g_installed = source;
}
