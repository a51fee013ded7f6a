#pragma once

#include <QAccessible>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTest>

#include <functional>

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

// Waits (bounded) until `window` has drawn a frame begun after this call. Positioners, layouts and
// flows place their children as a frame is made (their polish), and a window draws a while after
// it is asked to: a point or a size read before that frame may be the last layout's (a click read
// a chip's centre from before its flow placed it). True once the frame is drawn.
inline bool waitForFrame(QQuickWindow *window)
{
    if (!window)
        return false;
    QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
    window->update();
    return swapped.wait(TestHelpers::kSettleTimeoutMs);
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

// The item's accessible name, as a screen reader reads it.
inline QString accessibleName(QQuickItem *item)
{
    QAccessibleInterface *element = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return element ? element->text(QAccessible::Name) : QString();
}

// What an Announcer at or under `root` tells now: the texts of its notifications that are up.
inline QStringList announced(QQuickItem *root)
{
    QStringList texts;
    for (QQuickItem *slot : findItems(root, QStringLiteral("announcement"))) {
        if (slot->isVisible())
            texts << accessibleName(slot);
    }
    return texts;
}

// The controls (buttons, check boxes) in the window's accessibility tree that have no name, each
// as its object's class and name: what a screen reader would find as a bare "button".
inline QStringList unnamedControls(QQuickWindow *window)
{
    QStringList unnamed;
    const std::function<void(QAccessibleInterface *, int)> walk = [&](QAccessibleInterface *element, int depth) {
        if (!element || depth > 64)
            return;
        const QAccessible::Role role = element->role();
        if ((role == QAccessible::Button || role == QAccessible::CheckBox) && element->text(QAccessible::Name).isEmpty()) {
            const QObject *object = element->object();
            unnamed << (object ? QString::fromLatin1(object->metaObject()->className()) + QLatin1Char(' ') + object->objectName() : QString());
        }
        for (int i = 0; i < element->childCount(); ++i)
            walk(element->child(i), depth + 1);
    };
    walk(window ? QAccessible::queryAccessibleInterface(window) : nullptr, 0);
    return unnamed;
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

// A right click at `point` of `item` (its own co-ordinates), through its window's events as a
// user's click arrives (no display needed).
inline void rightClick(QQuickItem *item, QPointF point)
{
    QTest::mouseClick(item->window(), Qt::RightButton, {}, item->mapToScene(point).toPoint());
}

// The menu of the more button named `moreButton` in `row` (a RowMoreMenu), or null.
inline QObject *moreMenuOf(QQuickItem *row)
{
    QQuickItem *button = findItem(row, QStringLiteral("moreButton"));
    return button ? button->property("menu").value<QObject *>() : nullptr;
}

// Waits (bounded) for the menu to open; true once it did.
inline bool waitOpened(QObject *menu)
{
    return menu && TestHelpers::waitForValue([menu] { return menu->property("opened").toBool(); }, true, TestHelpers::kSettleTimeoutMs);
}

// The titles of a menu's entries, in order.
inline QStringList menuTitles(QObject *menu)
{
    QStringList titles;
    const int count = menu ? menu->property("count").toInt() : 0;
    for (int i = 0; i < count; ++i) {
        QQuickItem *entry = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, entry), Q_ARG(int, i));
        if (entry)
            titles << entry->property("text").toString();
    }
    return titles;
}

} // namespace QuickItems
