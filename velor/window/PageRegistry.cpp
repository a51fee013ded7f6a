/*
 * Keeps one table for the whole process that maps sidebar items to QML page URLs. pages() fills it
 * from the fixed rows on first use; page() reads it and registerPage() edits the same table, so
 * later lookups see the change.
 */
#include "window/PageRegistry.h"

#include <QHash>

namespace {

struct PageRow {
    SidebarItem item;
    const char *source;
};

// The pages built so far, one line per destination ("qrc:/Velor/<area>/qml/<Page>.qml").
const PageRow kPages[] = {
    {SidebarItem::home, "qrc:/Velor/window/qml/DashboardView.qml"},
    {SidebarItem::history, "qrc:/Velor/history/qml/HistoryView.qml"},
    {SidebarItem::feedback, "qrc:/Velor/feedback/qml/FeedbackView.qml"},
    {SidebarItem::context, "qrc:/Velor/library/qml/ContextView.qml"},
    {SidebarItem::skills, "qrc:/Velor/personas/qml/SkillsView.qml"},
    {SidebarItem::souls, "qrc:/Velor/personas/qml/SoulsView.qml"},
    {SidebarItem::profile, "qrc:/Velor/personas/qml/ProfileView.qml"},
    {SidebarItem::settings, "qrc:/Velor/settings/qml/SettingsPage.qml"},
    {SidebarItem::account, "qrc:/Velor/account/qml/AccountView.qml"},
    {SidebarItem::invites, "qrc:/Velor/account/qml/InviteView.qml"},
    {SidebarItem::notifications, "qrc:/Velor/announcements/qml/NotificationsView.qml"},
};

// The lambda runs once, on the first call, so the table is ready whichever caller comes first. The
// reference must not become a copy, or registered pages would be lost.
QHash<SidebarItem, QUrl> &pages()
{
    static QHash<SidebarItem, QUrl> table = [] {
        QHash<SidebarItem, QUrl> initial;
        for (const PageRow &row : kPages) {
            // A row with a null source stays out of the table, so page() reports no page for that
            // item.
            if (row.source)
                initial.insert(row.item, QUrl(QString::fromLatin1(row.source)));
        }
        return initial;
    }();
    return table;
}

} // namespace

std::optional<QUrl> PageRegistry::page(SidebarItem item)
{
    const auto found = pages().constFind(item);
    if (found == pages().constEnd())
        return std::nullopt;
    return *found;
}

void PageRegistry::registerPage(SidebarItem item, const QUrl &source)
{
    // An empty URL removes the entry instead of being stored, so a lookup afterwards gives nullopt
    // and not an empty page.
    if (source.isEmpty())
        pages().remove(item);
    else
        pages().insert(item, source);
}
