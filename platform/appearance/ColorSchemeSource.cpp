/*
 * Hands out the process-wide colour-scheme source: the installed one if there is one, otherwise a
 * portal-backed source that is created once and then reused.
 */
#include "platform/appearance/ColorSchemeSource.h"

#include "platform/appearance/linux/PortalColorScheme.h"

#include <QDBusConnection>

namespace {
ColorSchemeSource *g_installed = nullptr;
}

ColorSchemeSource &ColorSchemeSource::shared()
{
    if (g_installed)
        return *g_installed;
    static PortalColorScheme *portal = new PortalColorScheme(QDBusConnection::sessionBus()); // lives for the process
    return *portal;
}

void ColorSchemeSource::setShared(ColorSchemeSource *source)
{
    g_installed = source;
}
