#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QString>

// The modal card's size over a covered area of W × H: 86 % of it held within 720–1040 × 520–740,
// but no wider than W − 72 (at least 320) and no taller than H − 72 (at least 360).
[[nodiscard]] QSizeF modalCardSize(QSizeF covered);

// The home glyph (a house outline with its door) for a rectangle: a closed outline through the
// walls, eaves and apex, and the open door standing on the floor line, at fixed fractions of the
// rectangle (the aspect ratio is not kept).
[[nodiscard]] QPainterPath homeGlyphPath(const QRectF &rect);
// The same path as SVG path data ("M … L … Z M …"), for a QML Shape's PathSvg.
[[nodiscard]] QString homeGlyphSvgPath(const QRectF &rect);
