#pragma once

#include <dlfcn.h>

#include <initializer_list>

// Mesa unloads its driver when the X connection closes, so the leak check at exit cannot name
// what the driver left behind. Pinned in memory, its own allocations are reported under its name
// (and suppressed there, like the other system libraries).
inline void pinGraphicsDriver()
{
    static const bool pinned = [] {
        for (const char *driver : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "swrast_dri.so"})
            if (dlopen(driver, RTLD_LAZY | RTLD_NODELETE))
                return true;
        return false;
    }();
    (void)pinned;
}
