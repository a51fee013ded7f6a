#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

// The flow of the record tags' chips: each row is filled from the leading edge and a chip that
// does not fit starts the next row (a chip wider than the row stays alone on its own). Items of a
// row are top-aligned; the same spacing separates items and rows. Pure functions over the chips'
// ideal sizes; the QML layout places its children with them.
struct FeedbackTagFlow {
    double spacing = 8;

    // The size the chips take within `width` (none: as wide as they like, one row).
    [[nodiscard]] QSizeF sizeThatFits(std::optional<double> width, const QList<QSizeF> &items) const;
    // The top-leading corner of each chip within `bounds`.
    [[nodiscard]] QList<QPointF> placeSubviews(const QRectF &bounds, const QList<QSizeF> &items) const;
};
