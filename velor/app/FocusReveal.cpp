/*
 * Scrolls a view so that the control with the keyboard focus shows, and keeps an item view's
 * delegates stacked in the order they have on screen. setView() finds the Flickable and follows
 * the view's window; each change of that window's focus item reaches focusMoved(), which lays out
 * pending items, scrolls and then restacks. contentGrew() repeats the scroll for the last item
 * revealed, and scrolls or new children ask for a restack through orderSoon().
 */
#include "app/FocusReveal.h"

#include <QtQuick/private/qquickwindow_p.h>

#include <QQuickWindow>

#include <algorithm>

FocusReveal::FocusReveal(QObject *parent) : QObject(parent) {}

void FocusReveal::setView(QQuickItem *view)
{
    if (view == m_view)
        return;
    // These belong to the old view; the focus connection is held apart, since it changes with the
    // window.
    for (const QMetaObject::Connection &connection : std::as_const(m_viewConnections))
        disconnect(connection);
    m_viewConnections.clear();
    m_view = view;
    if (m_view)
        m_viewConnections << connect(m_view, &QQuickItem::windowChanged, this, &FocusReveal::followWindow);
    // The view may be in a window already, and windowChanged reports only later changes.
    followWindow();
    if (QQuickItem *flick = flickable())
        m_viewConnections << connect(flick, SIGNAL(contentHeightChanged()), this, SLOT(contentGrew()));
    if (QQuickItem *flick = flickable(); flick && flick->inherits("QQuickItemView")) {
        // A scroll or a new delegate may leave the delegates out of their order on screen.
        m_viewConnections << connect(flick, SIGNAL(contentYChanged()), this, SLOT(orderSoon()));
        if (auto *content = flick->property("contentItem").value<QQuickItem *>())
            m_viewConnections << connect(content, &QQuickItem::childrenChanged, this, &FocusReveal::orderSoon);
    }
    Q_EMIT viewChanged();
}

void FocusReveal::setMargin(qreal margin)
{
    if (qFuzzyCompare(margin, m_margin))
        return;
    m_margin = margin;
    Q_EMIT marginChanged();
}

// Accepts a Flickable itself or a control whose contentItem is one; otherwise null, and the
// callers then do nothing.
QQuickItem *FocusReveal::flickable() const
{
    if (!m_view)
        return nullptr;
    if (m_view->inherits("QQuickFlickable"))
        return m_view;
    // A ScrollView: its content item is its Flickable.
    auto *content = m_view->property("contentItem").value<QQuickItem *>();
    return content && content->inherits("QQuickFlickable") ? content : nullptr;
}

void FocusReveal::followWindow()
{
    QQuickWindow *window = m_view ? m_view->window() : nullptr;
    if (window == m_window)
        return;
    disconnect(m_focusConnection);
    m_window = window;
    if (m_window)
        m_focusConnection = connect(m_window, &QQuickWindow::activeFocusItemChanged, this, &FocusReveal::focusMoved);
}

void FocusReveal::focusMoved()
{
    QQuickItem *flick = flickable();
    QQuickItem *focused = m_window ? m_window->activeFocusItem() : nullptr;
    // Focus outside the Flickable, or on the Flickable itself, scrolls nothing.
    if (!flick || !focused || !flick->isAncestorOf(focused))
        return;
    // A page that has just come is laid out at the next frame: its controls are placed first.
    QQuickWindowPrivate::get(m_window)->polishItems();
    m_revealed = focused;
    reveal(flick, focused, m_margin);
    // After the scroll, so that the delegates are ordered as they now stand.
    if (flick->inherits("QQuickItemView"))
        orderDelegates();
}

void FocusReveal::contentGrew()
{
    // The content grew under a control that holds the focus (a column laid out late): again.
    QQuickItem *flick = flickable();
    if (flick && m_revealed && m_revealed->hasActiveFocus())
        reveal(flick, m_revealed, m_margin);
}

// Scrolls as little as needed. With margin 8, a view 400 high at contentY 0 and an item from 500
// to 540, bottom is 548 and contentY becomes 148.
void FocusReveal::reveal(QQuickItem *flickable, QQuickItem *item, qreal margin)
{
    auto *content = flickable ? flickable->property("contentItem").value<QQuickItem *>() : nullptr;
    if (!content || !item || !content->isAncestorOf(item))
        return;
    // In the content item's coordinates, the ones contentY uses.
    const QRectF place = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
    const qreal top = place.top() - margin;
    const qreal bottom = place.bottom() + margin;
    const qreal height = flickable->height();
    const qreal shownTop = flickable->property("contentY").toReal();
    const qreal shownBottom = shownTop + height;
    qreal to = shownTop;
    if (bottom - top > height) {
        // Taller than the view: only when none of it shows.
        if (place.bottom() <= shownTop || place.top() >= shownBottom)
            to = top;
    } else if (top < shownTop) {
        to = top;
    } else if (bottom > shownBottom) {
        to = bottom - height;
    }
    const qreal origin = flickable->property("originY").toReal();
    const qreal contentHeight = flickable->property("contentHeight").toReal();
    // Kept within the content, which in an item view need not start at 0. The origin is applied
    // last, so content shorter than the view rests at its top.
    to = std::max(origin, std::min(to, origin + contentHeight - height));
    // qFuzzyCompare() has no tolerance when one side is 0, hence the + 1 on both.
    if (!qFuzzyCompare(to + 1, shownTop + 1))
        flickable->setProperty("contentY", to);
}

void FocusReveal::orderSoon()
{
    // One queued call answers a whole burst of signals.
    if (m_ordering)
        return;
    m_ordering = true;
    QMetaObject::invokeMethod(this, &FocusReveal::orderDelegates, Qt::QueuedConnection);
}

void FocusReveal::orderDelegates()
{
    // Cleared first, so a change from here on can queue another pass.
    m_ordering = false;
    QQuickItem *flick = flickable();
    auto *content = flick ? flick->property("contentItem").value<QQuickItem *>() : nullptr;
    if (!content)
        return;
    // childItems() is in stacking order, which Tab navigation follows too.
    QList<QQuickItem *> children = content->childItems();
    QList<QQuickItem *> sorted = children;
    std::stable_sort(sorted.begin(), sorted.end(), [](const QQuickItem *a, const QQuickItem *b) {
        // Top to bottom, then left to right within a row of a grid.
        return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
    });
    if (sorted == children)
        return;
    // Each item goes right behind its predecessor: c, a, b with a, b, c wanted stays as it is when
    // b goes after a, then becomes a, b, c when c goes after b.
    for (qsizetype i = 1; i < sorted.size(); ++i)
        sorted.at(i)->stackAfter(sorted.at(i - 1));
}
