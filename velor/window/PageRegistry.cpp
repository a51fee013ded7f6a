#include "window/MacPageRegistry.h"

#include <QHash>

namespace {

struct PageRow {
    MacSidebarItem item;
    const char *source;
};

// The pages built so far, one line per destination ("qrc:/Velor/<area>/qml/<Page>.qml").
const PageRow kPages[] = {
    {MacSidebarItem::home, "qrc:/Velor/window/qml/MacDashboardView.qml"},
    {MacSidebarItem::history, "qrc:/Velor/history/qml/MacHistoryView.qml"},
    {MacSidebarItem::feedback, "qrc:/Velor/feedback/qml/MacFeedbackView.qml"},
    {MacSidebarItem::context, "qrc:/Velor/library/qml/MacContextView.qml"},
    {MacSidebarItem::skills, "qrc:/Velor/personas/qml/MacSkillsView.qml"},
    {MacSidebarItem::souls, "qrc:/Velor/personas/qml/MacSoulsView.qml"},
    {MacSidebarItem::profile, "qrc:/Velor/personas/qml/MacProfileView.qml"},
    {MacSidebarItem::settings, "qrc:/Velor/settings/qml/MacSettingsPage.qml"},
    {MacSidebarItem::account, "qrc:/Velor/account/qml/MacAccountView.qml"},
    {MacSidebarItem::invites, "qrc:/Velor/account/qml/MacInviteView.qml"},
    {MacSidebarItem::notifications, "qrc:/Velor/announcements/qml/MacNotificationsView.qml"},
};

QHash<MacSidebarItem, QUrl> &pages()
{
    static QHash<MacSidebarItem, QUrl> table = [] {
        QHash<MacSidebarItem, QUrl> initial;
        for (const PageRow &row : kPages) {
            if (row.source)
                initial.insert(row.item, QUrl(QString::fromLatin1(row.source)));
        }
        return initial;
    }();
    return table;
}

} // namespace

std::optional<QUrl> MacPageRegistry::page(MacSidebarItem item)
{
    const auto found = pages().constFind(item);
    if (found == pages().constEnd())
        return std::nullopt;
    return *found;
}

void MacPageRegistry::registerPage(MacSidebarItem item, const QUrl &source)
{
    if (source.isEmpty())
        pages().remove(item);
    else
        pages().insert(item, source);
}
