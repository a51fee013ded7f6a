#pragma once

#include <QList>
#include <QString>

#include <optional>

// The pages of the main window. Home, history, context and account are shown in the content
// area; the others open as a modal card. The order is the list order of allSidebarItems().
enum class SidebarItem { home, history, context, skills, souls, profile, invites, settings, notifications, feedback, account };

// The raw value ("home", "settings" …).
[[nodiscard]] QString rawValue(SidebarItem item);
// The item of exactly this raw value (case-sensitive); none for any other text.
[[nodiscard]] std::optional<SidebarItem> sidebarItemFromRawValue(const QString &raw);
// Every item, home first, account last.
[[nodiscard]] const QList<SidebarItem> &allSidebarItems();
// The string-table key of the item's title ("首页" …) and the title in the interface language.
[[nodiscard]] QString sidebarItemTitleKey(SidebarItem item);
[[nodiscard]] QString sidebarItemTitle(SidebarItem item);
// The name of the item's symbol ("house", "gearshape" …).
[[nodiscard]] QString sidebarItemSymbol(SidebarItem item);
// True for the pages of the content area: home, history, context and account.
[[nodiscard]] bool isPrimary(SidebarItem item);
