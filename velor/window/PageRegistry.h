#pragma once

#include "window/SidebarItem.h"

#include <QUrl>

#include <optional>

// Which QML page the main window shows for a destination. Each page's area adds its line to the
// table in PageRegistry.cpp (or registers at run time, as tests do); a destination without a
// page shows an empty management page titled with the destination's title.
//
// A page may declare any of the properties `router`, `rootState`, `authManager`, `statsStore`,
// `soulsStore`, `announcements` and `updater`; the window sets those it declares when it loads it.
namespace PageRegistry {

[[nodiscard]] std::optional<QUrl> page(SidebarItem item);
// Replaces the page of `item` (an empty URL removes it) for the rest of the run.
void registerPage(SidebarItem item, const QUrl &source);

} // namespace PageRegistry
