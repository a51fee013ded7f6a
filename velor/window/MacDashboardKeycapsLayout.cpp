/*
 * Places the visible child items from left to right, wraps them into rows, and reports the space
 * they need as the implicit size. Changes to children, width or spacing only call polish(), so
 * several changes before the next frame lead to one layout pass. In that pass updatePolish()
 * gathers the implicit sizes, flow() turns them into positions, and both are written back to the
 * children.
 */
#include "window/MacDashboardKeycapsLayout.h"

#include <algorithm>

MacDashboardKeycapsLayout::Flow MacDashboardKeycapsLayout::flow(const QList<QSizeF> &sizes, std::optional<double> widthLimit,
                                                                double spacing)
{
    Flow result;
    if (sizes.isEmpty()) {
        result.width = widthLimit.value_or(0);
        return result;
    }
    double limit = 0;
    if (widthLimit) {
        limit = *widthLimit;
    } else {
        // With no width to respect, the limit is the sum of all widths and spacings, which a
        // single row does not exceed while the spacing is not negative.
        for (const QSizeF &size : sizes)
            limit += size.width() + spacing;
    }
    double x = 0;
    double y = 0;
    double rowHeight = 0;
    for (const QSizeF &size : sizes) {
        // The x > 0 test lets an item wider than the limit start a row instead of leaving an empty
        // row before it. With three widths of 40, spacing 5 and limit 90, the items start at 0 and
        // 45; the third would end at 130, so it moves to x 0 of the next row.
        if (x > 0 && x + size.width() > limit) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        result.positions << QPointF(x, y);
        x += size.width() + spacing;
        rowHeight = std::max(rowHeight, size.height());
    }
    result.width = limit;
    result.height = y + rowHeight;
    return result;
}

MacDashboardKeycapsLayout::MacDashboardKeycapsLayout(QQuickItem *parent) : QQuickItem(parent) {}

void MacDashboardKeycapsLayout::setSpacing(qreal spacing)
{
    if (qFuzzyCompare(m_spacing, spacing))
        return;
    m_spacing = spacing;
    polish();
    Q_EMIT spacingChanged();
}

QList<QQuickItem *> MacDashboardKeycapsLayout::keycaps() const
{
    QList<QQuickItem *> shown;
    for (QQuickItem *child : childItems()) {
        if (child->isVisible())
            shown << child;
    }
    return shown;
}

void MacDashboardKeycapsLayout::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemChildAddedChange && value.item) {
        // A keycap's text (and with it its size) can change after it was added.
        connect(value.item, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish);
        connect(value.item, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
        connect(value.item, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
        polish();
    } else if (change == ItemChildRemovedChange && value.item) {
        // Drops every connection from the child to this item, so a keycap that moves to another
        // parent no longer triggers a layout here.
        disconnect(value.item, nullptr, this, nullptr);
        polish();
    }
    QQuickItem::itemChange(change, value);
}

void MacDashboardKeycapsLayout::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Only the width decides where rows break, so a change of position or height needs no new
    // layout.
    if (newGeometry.width() != oldGeometry.width())
        polish();
}

void MacDashboardKeycapsLayout::updatePolish()
{
    const QList<QQuickItem *> items = keycaps();
    QList<QSizeF> sizes;
    sizes.reserve(items.size());
    for (QQuickItem *item : items)
        sizes << QSizeF(item->implicitWidth(), item->implicitHeight());
    // Laid out in the width it was given; without one, in one row.
    const std::optional<double> proposal = widthValid() ? std::optional<double>(width()) : std::nullopt;
    const Flow placed = flow(sizes, proposal, m_spacing);
    for (qsizetype i = 0; i < items.size(); ++i) {
        items[i]->setPosition(placed.positions[i]);
        items[i]->setSize(sizes[i]);
    }
    // The width comes from a second, unwrapped flow, so a narrow item still asks for the width of
    // one row, while the height is that of the rows really placed.
    setImplicitSize(flow(sizes, std::nullopt, m_spacing).width, placed.height);
}
