/*
 * Keeps the facts about each sidebar item in one table and answers the lookups from it. Lookups by
 * item go through row(), which indexes the table, while lookups by raw text scan it. The list of
 * all items is built from the same rows, so it follows their order.
 */
#include "window/SidebarItem.h"

#include "app/L10n.h"

namespace {

struct ItemRow {
    SidebarItem item;
    const char *raw;
    const char *titleKey;
    const char *symbol;
    bool primary;
};

// In declaration order.
const ItemRow kRows[] = {
    {SidebarItem::home, "home", "首页", "house", true},
    {SidebarItem::history, "history", "历史", "clock", true},
    {SidebarItem::context, "context", "资料", "square.stack.3d.up", true},
    {SidebarItem::skills, "skills", "技能", "scroll", false},
    {SidebarItem::souls, "souls", "我的灵魂", "theatermasks", false},
    {SidebarItem::profile, "profile", "个人资料", "person.text.rectangle", false},
    {SidebarItem::invites, "invites", "邀请好友", "gift", false},
    {SidebarItem::settings, "settings", "设置", "gearshape", false},
    {SidebarItem::notifications, "notifications", "通知公告", "bell", false},
    {SidebarItem::feedback, "feedback", "帮助与反馈", "questionmark.circle", false},
    {SidebarItem::account, "account", "我的", "person.crop.circle", true},
};

// The enumerator's number is the index, so the rows must stay in the order of the enum: history is
// 1 and takes the second row. An enumerator added without its row at the same position would read
// another item's data or run past the end.
const ItemRow &row(SidebarItem item)
{
    return kRows[static_cast<int>(item)];
}

} // namespace

QString rawValue(SidebarItem item)
{
    return QString::fromLatin1(row(item).raw);
}

std::optional<SidebarItem> sidebarItemFromRawValue(const QString &raw)
{
    for (const ItemRow &r : kRows) {
        if (raw == QLatin1String(r.raw))
            return r.item;
    }
    return std::nullopt;
}

const QList<SidebarItem> &allSidebarItems()
{
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid.
    static const QList<SidebarItem> items = [] {
        QList<SidebarItem> list;
        for (const ItemRow &r : kRows)
            list << r.item;
        return list;
    }();
    return items;
}

QString sidebarItemTitleKey(SidebarItem item)
{
    // Title keys contain Chinese text, so they need UTF-8 decoding; the raw values and symbol
    // names are plain ASCII, for which Latin-1 is enough.
    return QString::fromUtf8(row(item).titleKey);
}

QString sidebarItemTitle(SidebarItem item)
{
    return L10n::format(sidebarItemTitleKey(item));
}

QString sidebarItemSymbol(SidebarItem item)
{
    return QString::fromLatin1(row(item).symbol);
}

bool isPrimary(SidebarItem item)
{
    return row(item).primary;
}
