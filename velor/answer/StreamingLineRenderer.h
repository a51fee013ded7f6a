#pragma once

#include "answer/StreamingLineLook.h"
#include "answer/StreamingLineMotion.h"
#include "answer/StreamingLineStyle.h"

#include <QGradientStops>
#include <QSizeF>
#include <QString>

#include <vector>

class QImage;
class QPainter;

// Draws runs of the streaming line glyph by glyph: each run with its look (fade, blur, nudge),
// each glyph bent by a fisheye towards the edges of the visible area — glyphs near an edge
// shrink, dim and crowd towards the middle, glyphs beyond it are not drawn.
class StreamingLineRenderer {
public:
    qreal left = 0;     // x in the visible area at which the drawn text begins
    qreal viewport = 0; // width of the visible area

    struct Run {
        QString text;
        StreamingLineLook look;
    };

    // Where a glyph whose middle lies at `mid` (text coordinates) is drawn.
    struct Placement {
        bool drawn = true;
        qreal scale = 1;
        qreal shift = 0; // horizontal, points
        qreal fade = 1;  // opacity factor
    };
    [[nodiscard]] static Placement place(qreal mid, qreal left, qreal offset, qreal viewport);
    // A blur radius this small is not drawn as a blur.
    [[nodiscard]] static bool blurs(qreal radius) { return radius > 0.05; }

    // Draws the runs one after another on one line whose top is at `top`.
    void draw(QPainter &painter, const std::vector<Run> &runs, const QFont &font, const QColor &color, qreal top) const;

    // Blurs a premultiplied image in place (three box passes approximating a Gaussian whose
    // standard deviation is `radius` pixels).
    static void blur(QImage &image, qreal radius);

    // The four stops of the horizontal edge mask over a line `width` wide, kept within [0, 1]
    // and in order (a line narrower than both fades is masked at both edges).
    [[nodiscard]] static QGradientStops edgeMaskStops(qreal width, const StreamingLineStyle &style);

    // One frame of a motion at time t: the line, its ghosts and the edge mask, clipped to `size`.
    static void paintFrame(QPainter &painter, const QSizeF &size, const StreamingLineMotion &motion,
                           const StreamingLineStyle &style, StreamingLineMotion::Time t);
};
