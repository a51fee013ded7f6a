/*
 * Hands out one process-wide save chooser: the installed pointer, which is not owned, or a Qt one
 * built on first need.
 */
#include "platform/dialogs/SaveFileChooser.h"

#include "platform/dialogs/linux/QtSaveFileChooser.h"

namespace {
SaveFileChooser *g_installed = nullptr;
} // namespace

SaveFileChooser &SaveFileChooser::shared()
{
    if (g_installed)
        return *g_installed;
    static QtSaveFileChooser chooser; // lives for the process
    return chooser;
}

void SaveFileChooser::setShared(SaveFileChooser *chooser) { g_installed = chooser; }
