#pragma once

#include <QPointF>
#include <QQuickItem>
#include <QString>

// Finding and judging the items of a Qt Quick scene in view tests.
namespace QuickItems {

// The item named `name` in the visual tree under `item` (list delegates and popup contents included).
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

// The item is shown on screen: visible and not faded out, up its parents.
inline bool isShown(const QQuickItem *item)
{
    if (!item)
        return false;
    for (; item; item = item->parentItem()) {
        if (!item->isVisible() || item->opacity() <= 0)
            return false;
    }
    return true;
}

// The item's centre in scene (window) coordinates.
inline QPoint centreOf(const QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

} // namespace QuickItems
