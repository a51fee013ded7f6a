#include "feedback/MacFeedbackTagFlowLayout.h"

#include "feedback/MacFeedbackTagFlow.h"

MacFeedbackTagFlowLayout::MacFeedbackTagFlowLayout(QQuickItem *parent) : MacFlowLayoutItem(8, parent)
{
    setFlag(ItemHasContents, false);
}

MacFlowLayoutItem::Arrangement MacFeedbackTagFlowLayout::arrange(const QList<QSizeF> &sizes, std::optional<double> width) const
{
    const MacFeedbackTagFlow flow{spacing()};
    // Before it has a width of its own, on one row.
    const std::optional<double> available = width && *width > 0 ? width : std::nullopt;
    return {flow.placeSubviews(QRectF(0, 0, available.value_or(1e9), 0), sizes), flow.sizeThatFits(available, sizes)};
}
