/*
 * Places keycaps in one greedy pass and derives the item's implicit size from two such passes, one
 * within the given width and one without a limit.
 */
#include "window/DashboardKeycapsLayout.h"

#include <algorithm>

DashboardKeycapsLayout::Flow DashboardKeycapsLayout::flow(const QList<QSizeF> &sizes, std::optional<double> widthLimit,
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
        // Widths 20 and 30 with spacing 6 give 26 + 36 = 62; the second keycap ends at 56, so
        // nothing wraps.
        for (const QSizeF &size : sizes)
            limit += size.width() + spacing;
    }
    double x = 0;
    double y = 0;
    double rowHeight = 0;
    for (const QSizeF &size : sizes) {
        // The spacing after a keycap does not count: at x 36 a width of 30 fits a limit of 66 but
        // not 65. Testing x first keeps an overwide first keycap from leaving an empty row above
        // it.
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

DashboardKeycapsLayout::DashboardKeycapsLayout(QQuickItem *parent) : FlowLayoutItem(6, parent) {}

FlowLayoutItem::Arrangement DashboardKeycapsLayout::arrange(const QList<QSizeF> &sizes, std::optional<double> width) const
{
    // As wide as one row of them all; as high as the rows in the width it was given.
    const Flow placed = flow(sizes, width, spacing());
    return {placed.positions, QSizeF(flow(sizes, std::nullopt, spacing()).width, placed.height)};
}
