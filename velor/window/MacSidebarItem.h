#pragma once

#include <QString>

// The pages of the main window. Home, history, context and account are shown in the content
// area; the others open as a modal card.
enum class MacSidebarItem { home, history, context, skills, souls, profile, invites, settings, notifications, feedback, account };

// The raw value ("home", "settings" …).
[[nodiscard]] QString rawValue(MacSidebarItem item);
