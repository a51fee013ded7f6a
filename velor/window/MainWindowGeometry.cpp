/*
 * Computes the modal card's size and the home glyph's path from a given area. The glyph's two
 * point lists hold fractions of a rectangle, which place() scales and shifts. The painter path and
 * the SVG text both read these lists, so a changed point alters both forms alike.
 */
#include "window/MainWindowGeometry.h"

#include <QList>
#include <QPointF>

#include <algorithm>

QSizeF modalCardSize(QSizeF covered)
{
    const qreal w = covered.width();
    const qreal h = covered.height();
    // The outer min is applied last, so the margin wins over the clamp's lower bound. For w = 780,
    // 0.86 × 780 = 670.8 is raised to 720, then cut to 780 − 72 = 708.
    const qreal width = std::min(std::clamp(0.86 * w, 720.0, 1040.0), std::max(w - 72.0, 320.0));
    const qreal height = std::min(std::clamp(0.86 * h, 520.0, 740.0), std::max(h - 72.0, 360.0));
    return {width, height};
}

namespace {

const QList<QPointF> kOutline = {{0.16, 0.90}, {0.16, 0.44}, {0.50, 0.12}, {0.84, 0.44}, {0.84, 0.90}};
const QList<QPointF> kDoor = {{0.40, 0.90}, {0.40, 0.66}, {0.60, 0.66}, {0.60, 0.90}};

QPointF place(const QRectF &rect, QPointF fraction)
{
    return {rect.x() + fraction.x() * rect.width(), rect.y() + fraction.y() * rect.height()};
}

} // namespace

QPainterPath homeGlyphPath(const QRectF &rect)
{
    QPainterPath path;
    path.moveTo(place(rect, kOutline.first()));
    for (qsizetype i = 1; i < kOutline.size(); ++i)
        path.lineTo(place(rect, kOutline[i]));
    path.closeSubpath();
    path.moveTo(place(rect, kDoor.first()));
    for (qsizetype i = 1; i < kDoor.size(); ++i)
        path.lineTo(place(rect, kDoor[i]));
    return path;
}

QString homeGlyphSvgPath(const QRectF &rect)
{
    QString svg;
    const auto subpath = [&](const QList<QPointF> &points, bool closed) {
        for (qsizetype i = 0; i < points.size(); ++i) {
            const QPointF p = place(rect, points[i]);
            // The first point starts a subpath with M and later ones draw lines with L: in a 100 ×
            // 100 rectangle at the origin the outline begins "M 16 90 L 16 44".
            svg += (i == 0 ? QStringLiteral("M ") : QStringLiteral(" L ")) + QString::number(p.x()) + QLatin1Char(' ')
                   + QString::number(p.y());
        }
        if (closed)
            svg += QStringLiteral(" Z");
    };
    subpath(kOutline, true);
    svg += QLatin1Char(' ');
    subpath(kDoor, false);
    return svg;
}
