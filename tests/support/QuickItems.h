#pragma once

#include <QQuickItem>
#include <QString>

// Looking at the items of a Qt Quick scene in view tests.
namespace QuickItems {

// The item named `name` at or under `item` (list delegates and the items of popups included).
inline QQuickItem *find(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = find(child, name))
            return found;
    }
    return nullptr;
}

// The item is on screen: visible and not faded out, up its parents.
inline bool isShown(const QQuickItem *item)
{
    for (; item; item = item->parentItem()) {
        if (!item->isVisible() || item->opacity() <= 0)
            return false;
    }
    return true;
}

} // namespace QuickItems
