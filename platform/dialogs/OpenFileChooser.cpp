#include "platform/dialogs/OpenFileChooser.h"

#include "platform/dialogs/linux/QtOpenFileChooser.h"

namespace {
OpenFileChooser *g_installed = nullptr;
} // namespace

OpenFileChooser &OpenFileChooser::shared()
{
    if (g_installed)
        return *g_installed;
    static QtOpenFileChooser chooser; // lives for the process
    return chooser;
}

void OpenFileChooser::setShared(OpenFileChooser *chooser) { g_installed = chooser; }
