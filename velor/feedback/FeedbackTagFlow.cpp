/*
 * Wraps chips into rows, once to measure them and once to place them. Both methods walk the items
 * with the same wrapping rule, so a change to one must be made in the other, or the measured size
 * no longer fits the places.
 */
#include "feedback/FeedbackTagFlow.h"

#include <algorithm>
#include <limits>

QSizeF FeedbackTagFlow::sizeThatFits(std::optional<double> width, const QList<QSizeF> &items) const
{
    const double available = width.value_or(std::numeric_limits<double>::infinity());
    double x = 0, y = 0, rowHeight = 0, usedWidth = 0;
    for (const QSizeF &item : items) {
        // With width 100 and spacing 8, chips 50 and 40 wide end at 98; the next would start at
        // 106 and wraps. At x = 0 nothing wraps, so an overwide chip leaves no empty row above it.
        if (x > 0 && x + item.width() > available) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        rowHeight = std::max(rowHeight, item.height());
        usedWidth = std::max(usedWidth, x + item.width());
        x += item.width() + spacing;
    }
    return QSizeF(std::min(available, usedWidth), y + rowHeight);
}

QList<QPointF> FeedbackTagFlow::placeSubviews(const QRectF &bounds, const QList<QSizeF> &items) const
{
    QList<QPointF> places;
    places.reserve(items.size());
    double x = bounds.left(), y = bounds.top(), rowHeight = 0;
    for (const QSizeF &item : items) {
        if (x > bounds.left() && x + item.width() > bounds.right()) {
            x = bounds.left();
            y += rowHeight + spacing;
            rowHeight = 0;
        }
        places.append(QPointF(x, y));
        x += item.width() + spacing;
        rowHeight = std::max(rowHeight, item.height());
    }
    return places;
}
