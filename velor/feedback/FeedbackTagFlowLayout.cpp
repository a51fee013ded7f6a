/*
 * Connects the chip flow to the QML layout, taking places and total size from the same spacing and
 * width.
 */
#include "feedback/FeedbackTagFlowLayout.h"

#include "feedback/FeedbackTagFlow.h"

FeedbackTagFlowLayout::FeedbackTagFlowLayout(QQuickItem *parent) : FlowLayoutItem(8, parent)
{
    setFlag(ItemHasContents, false);
}

FlowLayoutItem::Arrangement FeedbackTagFlowLayout::arrange(const QList<QSizeF> &sizes, std::optional<double> width) const
{
    const FeedbackTagFlow flow{spacing()};
    // Before it has a width of its own, on one row.
    const std::optional<double> available = width && *width > 0 ? width : std::nullopt;
    // Without a width the right edge lies at 1e9, so ordinary chips stay on one row, as in the
    // measured size.
    return {flow.placeSubviews(QRectF(0, 0, available.value_or(1e9), 0), sizes), flow.sizeThatFits(available, sizes)};
}
