#pragma once

#include "window/MacSidebarItem.h"

// The main window's navigation (MacNavigationRouter) as the application shell moves it.
class MacNavigationRouting {
public:
    virtual ~MacNavigationRouting() = default;
    virtual void navigate(MacSidebarItem item) = 0;
    // Asks the library page to open its add-word editor.
    virtual void setDictionaryAddRequested(bool requested) = 0;
    // Asks the library page to show its knowledge mode.
    virtual void setKnowledgeRequested(bool requested) = 0;
};
