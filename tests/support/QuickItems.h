#pragma once

#include <QList>
#include <QPoint>
#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>

#include "support/TestHelpers.h"

// Finding and judging a view's items by objectName in the visual tree (popups, Loader pages and
// Repeater delegates included, which the QObject tree does not reach).
namespace QuickItems {

// The first item named `name` at or under `root`, depth first.
inline QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// Every item named `name` at or under `root`, in tree order.
inline QList<QQuickItem *> findItems(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    if (!root)
        return found;
    if (root->objectName() == name)
        found << root;
    for (QQuickItem *child : root->childItems())
        found << findItems(child, name);
    return found;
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

// The item's middle in its window's co-ordinates (where a click lands on it).
inline QPoint centreOf(const QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// The display's pointer and keyboard through xdotool (a test on a private X server): true when
// xdotool succeeded.
inline bool xdotool(const QStringList &arguments)
{
    int code = -1;
    (void)TestHelpers::toolOutput(QStringLiteral("xdotool"), arguments, 30'000, &code);
    return code == 0;
}

// Moves the pointer to `point` of `item` (its own co-ordinates), and clicks there.
inline bool pointAt(QQuickItem *item, QPointF point)
{
    const QPoint global = item->window()->mapToGlobal(item->mapToScene(point).toPoint());
    return xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
}
inline bool clickAt(QQuickItem *item, QPointF point)
{
    const QPoint global = item->window()->mapToGlobal(item->mapToScene(point).toPoint());
    return xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()), QStringLiteral("click"),
                    QStringLiteral("1")});
}

} // namespace QuickItems
