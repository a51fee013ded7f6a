/*
 * Picks the screen reader status anew on each call, so an installed one takes over at once and
 * null restores the default.
 */
#include "platform/accessibility/ScreenReaderStatus.h"

#include "platform/accessibility/linux/AtspiScreenReaderStatus.h"

namespace {
ScreenReaderStatus *g_installed = nullptr;
} // namespace

ScreenReaderStatus &ScreenReaderStatus::shared()
{
    if (g_installed)
        return *g_installed;
    static AtspiScreenReaderStatus *status = new AtspiScreenReaderStatus(); // lives for the process
    return *status;
}

// References handed out earlier, and signal connections made on them, stay with the previous
// object.
void ScreenReaderStatus::setShared(ScreenReaderStatus *status) { g_installed = status; }
