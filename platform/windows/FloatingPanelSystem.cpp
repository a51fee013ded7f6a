/*
 * Returns the installed panel system if there is one, else an X11 one built on first use;
 * setShared(nullptr) brings that back.
 */
#include "platform/windows/FloatingPanelSystem.h"

#include "platform/windows/linux/X11FloatingPanelSystem.h"

namespace {

FloatingPanelSystem *g_installed = nullptr;

} // namespace

FloatingPanelSystem &FloatingPanelSystem::shared()
{
    if (g_installed)
        return *g_installed;
    static X11FloatingPanelSystem system;
    return system;
}

void FloatingPanelSystem::setShared(FloatingPanelSystem *system) { g_installed = system; }
