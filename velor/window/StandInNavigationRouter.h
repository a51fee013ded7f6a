#pragma once

#include "core/Log.h"
#include "window/MacNavigationRouting.h"

// Stands in for MacNavigationRouter until the main window's pages are built: logs the page asked for.
class StandInNavigationRouter final : public MacNavigationRouting {
public:
    void navigate(MacSidebarItem item) override { qCInfo(lcApp).noquote() << "MAC-NAV stand-in to=" + rawValue(item); }
    void setDictionaryAddRequested(bool) override {}
};
