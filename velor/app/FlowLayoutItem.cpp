/*
 * Lays out children in Qt's polish step. Changes only call polish(), so several before a frame
 * lead to one updatePolish(), which collects the shown children, has the subclass arrange their
 * sizes and applies the result.
 */
#include "app/FlowLayoutItem.h"

FlowLayoutItem::FlowLayoutItem(qreal spacing, QQuickItem *parent) : QQuickItem(parent), m_spacing(spacing) {}

void FlowLayoutItem::setSpacing(qreal spacing)
{
    if (qFuzzyCompare(m_spacing, spacing))
        return;
    m_spacing = spacing;
    polish();
    Q_EMIT spacingChanged();
}

void FlowLayoutItem::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemChildAddedChange && value.item) {
        // A child's text (and with it its size) can change after it was added.
        connect(value.item, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish);
        connect(value.item, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
        connect(value.item, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
        polish();
    } else if (change == ItemChildRemovedChange && value.item) {
        // A child moved to another parent must no longer trigger layouts here.
        disconnect(value.item, nullptr, this, nullptr);
        polish();
    }
    QQuickItem::itemChange(change, value);
}

void FlowLayoutItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Height is left out: it doesn't enter the arrangement, and updatePolish() can change it
    // itself through the implicit size.
    if (newGeometry.width() != oldGeometry.width())
        polish();
}

void FlowLayoutItem::updatePolish()
{
    QList<QQuickItem *> shown;
    QList<QSizeF> sizes;
    for (QQuickItem *child : childItems()) {
        if (!child->isVisible())
            continue;
        shown << child;
        sizes << QSizeF(child->implicitWidth(), child->implicitHeight());
    }
    // Without an explicit width, width() is only the implicit width of the last layout; passing it
    // on would make the layout depend on its own result.
    const Arrangement placed = arrange(sizes, widthValid() ? std::optional<double>(width()) : std::nullopt);
    // Children beyond the positions returned stay where they are.
    for (qsizetype i = 0; i < shown.size() && i < placed.positions.size(); ++i) {
        shown[i]->setPosition(placed.positions[i]);
        shown[i]->setSize(sizes[i]);
    }
    setImplicitSize(placed.implicitSize.width(), placed.implicitSize.height());
}
