/*
 * Maps each sidebar destination to its fixed text through one switch.
 */
#include "window/MacSidebarItem.h"

QString rawValue(MacSidebarItem item)
{
    // There is no default case, so a compiler with switch warnings enabled can report an
    // enumerator that was added without a text.
    switch (item) {
    case MacSidebarItem::home: return QStringLiteral("home");
    case MacSidebarItem::history: return QStringLiteral("history");
    case MacSidebarItem::context: return QStringLiteral("context");
    case MacSidebarItem::skills: return QStringLiteral("skills");
    case MacSidebarItem::souls: return QStringLiteral("souls");
    case MacSidebarItem::profile: return QStringLiteral("profile");
    case MacSidebarItem::invites: return QStringLiteral("invites");
    case MacSidebarItem::settings: return QStringLiteral("settings");
    case MacSidebarItem::notifications: return QStringLiteral("notifications");
    case MacSidebarItem::feedback: return QStringLiteral("feedback");
    case MacSidebarItem::account: return QStringLiteral("account");
    }
    // Only a value outside the listed enumerators gets here, and it yields a null string.
    return {};
}
