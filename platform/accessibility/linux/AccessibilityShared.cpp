/*
 * Chooses the accessibility backend on each call: the installed one, else an AT-SPI one built on
 * first use.
 */
#include "platform/accessibility/Accessibility.h"

#include "platform/accessibility/linux/AtspiAccessibility.h"
#include "platform/windows/Workspace.h"

#include <atomic>

namespace {
std::atomic<Accessibility *> installedAccessibility{nullptr};
} // namespace

Accessibility &Accessibility::shared()
{
    if (Accessibility *accessibility = installedAccessibility.load())
        return *accessibility;
    // Destroyed at process exit, where its destructor stops and joins the accessibility thread.
    static AtspiAccessibility atspi([] { return Workspace::shared().frontmostProcessIdentifier(); });
    return atspi;
}

void Accessibility::setShared(Accessibility *accessibility)
{
    installedAccessibility.store(accessibility);
}
