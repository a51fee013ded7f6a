#pragma once

#include "window/SidebarItem.h"

// The main window's navigation (NavigationRouter) as the application shell moves it.
class NavigationRouting {
public:
    virtual ~NavigationRouting() = default;
    virtual void navigate(SidebarItem item) = 0;
    // Asks the library page to open its add-word editor.
    virtual void setDictionaryAddRequested(bool requested) = 0;
    // Asks the library page to show its knowledge mode.
    virtual void setKnowledgeRequested(bool requested) = 0;
};
