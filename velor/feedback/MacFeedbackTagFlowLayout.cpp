/*
 * Positions the visible children with MacFeedbackTagFlow and reports the space they take as the
 * implicit size. Setters, child changes and width changes only call polish(), so several of them
 * before a frame share one run of updatePolish(), where all the placing happens.
 */
#include "feedback/MacFeedbackTagFlowLayout.h"

#include "feedback/MacFeedbackTagFlow.h"

MacFeedbackTagFlowLayout::MacFeedbackTagFlowLayout(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, false);
}

void MacFeedbackTagFlowLayout::setSpacing(double spacing)
{
    if (m_spacing == spacing)
        return;
    m_spacing = spacing;
    Q_EMIT spacingChanged();
    polish();
}

void MacFeedbackTagFlowLayout::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemChildAddedChange)
        watch(value.item);
    if (change == ItemChildAddedChange || change == ItemChildRemovedChange)
        polish();
    QQuickItem::itemChange(change, value);
}

void MacFeedbackTagFlowLayout::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Height plays no part in the row breaks, so a change of height alone needs no new pass.
    if (newGeometry.width() != oldGeometry.width())
        polish();
}

void MacFeedbackTagFlowLayout::watch(QQuickItem *child)
{
    connect(child, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish);
    connect(child, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
    connect(child, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
}

void MacFeedbackTagFlowLayout::updatePolish()
{
    QList<QQuickItem *> children;
    QList<QSizeF> sizes;
    for (QQuickItem *child : childItems()) {
        // Hidden children are left out of both lists, so they leave no gap and index i means the
        // same child in children, sizes and places.
        if (!child->isVisible())
            continue;
        children.append(child);
        sizes.append(QSizeF(child->implicitWidth(), child->implicitHeight()));
    }
    const MacFeedbackTagFlow flow{m_spacing};
    // Laid out within the width it was given; before it has one, on one row.
    const std::optional<double> available = widthValid() && width() > 0 ? std::optional<double>(width()) : std::nullopt;
    // The 1e9 stands for unlimited width, because the rectangle needs a number where sizeThatFits
    // below takes nullopt. Both calls must get the same width, or the implicit size would not
    // match the placed rows.
    const QList<QPointF> places = flow.placeSubviews(QRectF(0, 0, available.value_or(1e9), 0), sizes);
    for (qsizetype i = 0; i < children.size(); ++i) {
        children[i]->setPosition(places[i]);
        children[i]->setSize(sizes[i]);
    }
    const QSizeF size = flow.sizeThatFits(available, sizes);
    setImplicitSize(size.width(), size.height());
}
