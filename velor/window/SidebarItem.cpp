#include "window/MacSidebarItem.h"

#include "app/L10n.h"

namespace {

struct ItemRow {
    MacSidebarItem item;
    const char *raw;
    const char *titleKey;
    const char *symbol;
    bool primary;
};

// In declaration order.
const ItemRow kRows[] = {
    {MacSidebarItem::home, "home", "首页", "house", true},
    {MacSidebarItem::history, "history", "历史", "clock", true},
    {MacSidebarItem::context, "context", "资料", "square.stack.3d.up", true},
    {MacSidebarItem::skills, "skills", "技能", "scroll", false},
    {MacSidebarItem::souls, "souls", "我的灵魂", "theatermasks", false},
    {MacSidebarItem::profile, "profile", "个人资料", "person.text.rectangle", false},
    {MacSidebarItem::invites, "invites", "邀请好友", "gift", false},
    {MacSidebarItem::settings, "settings", "设置", "gearshape", false},
    {MacSidebarItem::notifications, "notifications", "通知公告", "bell", false},
    {MacSidebarItem::feedback, "feedback", "帮助与反馈", "questionmark.circle", false},
    {MacSidebarItem::account, "account", "我的", "person.crop.circle", true},
};

const ItemRow &row(MacSidebarItem item)
{
    return kRows[static_cast<int>(item)];
}

} // namespace

QString rawValue(MacSidebarItem item)
{
    return QString::fromLatin1(row(item).raw);
}

std::optional<MacSidebarItem> sidebarItemFromRawValue(const QString &raw)
{
    for (const ItemRow &r : kRows) {
        if (raw == QLatin1String(r.raw))
            return r.item;
    }
    return std::nullopt;
}

const QList<MacSidebarItem> &allSidebarItems()
{
    static const QList<MacSidebarItem> items = [] {
        QList<MacSidebarItem> list;
        for (const ItemRow &r : kRows)
            list << r.item;
        return list;
    }();
    return items;
}

QString sidebarItemTitleKey(MacSidebarItem item)
{
    return QString::fromUtf8(row(item).titleKey);
}

QString sidebarItemTitle(MacSidebarItem item)
{
    return L10n::format(sidebarItemTitleKey(item));
}

QString sidebarItemSymbol(MacSidebarItem item)
{
    return QString::fromLatin1(row(item).symbol);
}

bool isPrimary(MacSidebarItem item)
{
    return row(item).primary;
}
