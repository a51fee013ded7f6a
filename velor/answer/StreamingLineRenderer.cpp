/*
 * Turns one moment of a moving caption line into pixels. paintFrame() samples the motion at the
 * given time, draws the line and then its ghosts through draw() into a transparent layer, cuts
 * that layer with the edge mask and lays it on the target. draw() shapes its runs as a single
 * line, and drawGlyphs() asks place() for the size, shift and fade of each glyph. Runs with a
 * visible blur go through a small image that blur() softens. Lengths are points until pixelScale
 * converts them for an image.
 */
#include "answer/StreamingLineRenderer.h"

#include <QGlyphRun>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr qreal kFisheyeSqueeze = 0.38;
constexpr qreal kFisheyeFade = 0.45;
constexpr qreal kSmallestScale = 0.3;
constexpr qreal kFarthestDrawn = 1.15; // half-widths from the middle
constexpr qreal kGhostExtraBlur = 3;

// One glyph, ready to draw: its run's font, its index and position, and its typographic middle.
struct PlacedGlyph {
    QRawFont font;
    quint32 index = 0;
    QPointF position;
    QPointF mid;
};

// Collects the glyphs of a character range in layout coordinates, sorted from left to right
// because the range may come back as several runs with different fonts. A position lies on the
// baseline, so with an ascent of 12 and a descent of 4 the middle sits 4 above it.
std::vector<PlacedGlyph> glyphsOf(const QTextLayout &layout, int from, int length)
{
    std::vector<PlacedGlyph> glyphs;
    const QList<QGlyphRun> runs = layout.glyphRuns(from, length);
    for (const QGlyphRun &run : runs) {
        const QRawFont font = run.rawFont();
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        const QList<QPointF> advances = font.advancesForGlyphIndexes(indexes);
        const qreal ascent = font.ascent();
        const qreal descent = font.descent();
        for (qsizetype i = 0; i < indexes.size(); ++i) {
            const QPointF position = positions.at(i);
            const qreal advance = i < advances.size() ? advances.at(i).x() : 0;
            glyphs.push_back({font, indexes.at(i), position,
                              QPointF(position.x() + advance / 2, position.y() + (descent - ascent) / 2)});
        }
    }
    std::sort(glyphs.begin(), glyphs.end(), [](const PlacedGlyph &a, const PlacedGlyph &b) {
        return a.position.x() < b.position.x();
    });
    return glyphs;
}

// Draws the glyphs of one run, each bent by the fisheye, at the painter's current opacity.
void drawGlyphs(QPainter &painter, const std::vector<PlacedGlyph> &glyphs, qreal left, qreal offset, qreal viewport)
{
    // Read once, because setOpacity() replaces the value instead of multiplying it, and each
    // glyph's fade has to be combined with the caller's opacity.
    const qreal opacity = painter.opacity();
    for (const PlacedGlyph &glyph : glyphs) {
        const StreamingLineRenderer::Placement placement =
            StreamingLineRenderer::place(glyph.mid.x(), left, offset, viewport);
        if (!placement.drawn)
            continue;
        painter.save();
        painter.setOpacity(opacity * placement.fade);
        // Transforms reach the glyph in reverse order: its middle moves to the origin, is scaled
        // there and lands at the shifted place. left and offset only feed place(); moving the text
        // by them is up to the caller.
        painter.translate(glyph.mid.x() + placement.shift, glyph.mid.y());
        painter.scale(placement.scale, placement.scale);
        painter.translate(-glyph.mid.x(), -glyph.mid.y());
        QGlyphRun single;
        single.setRawFont(glyph.font);
        single.setGlyphIndexes({glyph.index});
        single.setPositions({glyph.position});
        painter.drawGlyphRun(QPointF(0, 0), single);
        painter.restore();
    }
}

// One box pass of the given radius along rows (horizontal) or columns, transparent outside.
void boxPass(QImage &image, int radius, bool horizontal)
{
    if (radius <= 0)
        return;
    const int width = image.width();
    const int height = image.height();
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    const int window = 2 * radius + 1;
    // Holds the unfiltered line: results overwrite the image while the window still has to
    // subtract the original pixels it leaves behind.
    std::vector<quint32> source(std::size_t(length), 0);
    auto *bits = reinterpret_cast<quint32 *>(image.bits());
    const qsizetype stride = image.bytesPerLine() / 4;
    for (int line = 0; line < lines; ++line) {
        const auto pixel = [&](int i) -> quint32 & {
            return horizontal ? bits[line * stride + i] : bits[qsizetype(i) * stride + line];
        };
        for (int i = 0; i < length; ++i)
            source[std::size_t(i)] = pixel(i);
        int sum[4] = {0, 0, 0, 0};
        const auto add = [&](int i, int sign) {
            if (i < 0 || i >= length)
                return;
            const quint32 value = source[std::size_t(i)];
            for (int c = 0; c < 4; ++c)
                sum[c] += sign * int((value >> (8 * c)) & 0xff);
        };
        // Preloads the window of pixel 0 except its last entry, which the main loop adds before
        // each output. One pixel then enters and one leaves per step, so the cost per pixel does
        // not grow with the radius.
        for (int i = -radius; i < radius; ++i)
            add(i, 1);
        for (int i = 0; i < length; ++i) {
            add(i + radius, 1);
            quint32 out = 0;
            // The divisor stays the full window at the ends too: with radius 1, the values 0 0 255
            // 0 0 become 0 85 85 85 0. Averaging all four channels alike keeps premultiplied
            // colour from exceeding its alpha.
            for (int c = 0; c < 4; ++c)
                out |= quint32((sum[c] + window / 2) / window) << (8 * c);
            pixel(i) = out;
            add(i - radius, -1);
        }
    }
}

} // namespace

StreamingLineRenderer::Placement StreamingLineRenderer::place(qreal mid, qreal left, qreal offset, qreal viewport)
{
    if (viewport <= 0)
        return {};
    const qreal e = viewport * 0.5;
    const qreal k = 3 * e * e;
    const qreal dx = mid + left + offset - e;
    const qreal n = dx / e;
    if (std::abs(n) > kFarthestDrawn)
        return {false, 1, 0, 1};
    // The shift is the integral of (scale − 1) from the middle, so spacing follows the scale.
    const qreal scale = std::max(kSmallestScale, 1 - kFisheyeSqueeze * n * n);
    // With a viewport of 200 and a glyph middle that falls at 200, dx is 100 and n is 1: the scale
    // is 0.62, the shift about -12.7 points and the fade 0.829.
    return {true, scale, -kFisheyeSqueeze * dx * dx * dx / k, 1 - kFisheyeFade * (1 - scale)};
}

void StreamingLineRenderer::draw(QPainter &painter, const std::vector<Run> &runs, const QFont &font,
                                 const QColor &color, qreal top) const
{
    // The runs are laid out as one string so that positions continue from run to run; each run
    // then picks its glyphs by character range.
    QString text;
    for (const Run &run : runs)
        text += run.text;
    if (text.isEmpty())
        return;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setPosition(QPointF(0, 0));
    layout.endLayout();
    if (!line.isValid())
        return;

    const qreal baseOpacity = painter.opacity();
    int from = 0;
    for (const Run &run : runs) {
        const int length = int(run.text.size());
        const std::vector<PlacedGlyph> glyphs = glyphsOf(layout, from, length);
        // Advanced before the skip below, so an invisible run keeps its space and later runs keep
        // their ranges.
        from += length;
        if (glyphs.empty() || run.look.opacity <= 0)
            continue;
        painter.save();
        painter.setPen(color);
        painter.translate(left + run.look.offset, top);
        if (!blurs(run.look.blur)) {
            painter.setOpacity(baseOpacity * run.look.opacity);
            drawGlyphs(painter, glyphs, left, run.look.offset, viewport);
            painter.restore();
            continue;
        }
        // Blurred: drawn into a small image of its own at device resolution, blurred, then laid down.
        const qreal pixelScale = std::max<qreal>(1, std::abs(painter.deviceTransform().m11()));
        // Margin for the blur to spread into: at a pixel scale of 1, the box passes for a blur of
        // 4 reach 12 pixels, and 14 are reserved.
        const qreal pad = std::ceil(3 * run.look.blur) + 2;
        qreal minX = glyphs.front().position.x();
        qreal maxX = minX;
        for (const PlacedGlyph &glyph : glyphs) {
            minX = std::min(minX, glyph.position.x());
            maxX = std::max(maxX, 2 * glyph.mid.x() - glyph.position.x());
        }
        const QRectF area(minX - pad, -pad, maxX - minX + 2 * pad, line.height() + 2 * pad);
        QImage layer(QSize(int(std::ceil(area.width() * pixelScale)), int(std::ceil(area.height() * pixelScale))),
                     QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        layer.setDevicePixelRatio(pixelScale);
        {
            // The scope ends this painter before blur() works on the pixels. It draws at full
            // opacity, so the run's own opacity is applied once, when the layer is laid down.
            QPainter offscreen(&layer);
            offscreen.setRenderHints(painter.renderHints());
            offscreen.setPen(color);
            offscreen.translate(-area.topLeft());
            drawGlyphs(offscreen, glyphs, left, run.look.offset, viewport);
        }
        blur(layer, run.look.blur * pixelScale);
        painter.setOpacity(baseOpacity * run.look.opacity);
        painter.drawImage(area.topLeft(), layer);
        painter.restore();
    }
}

void StreamingLineRenderer::blur(QImage &image, qreal radius)
{
    if (!blurs(radius) || image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    // Three box passes of width w have the variance 3 (w² − 1) / 12 = radius².
    constexpr int passes = 3;
    const qreal ideal = std::sqrt(12 * radius * radius / passes + 1);
    // A radius of 4 gives an ideal width of about 8.06 and a box radius of 4. Below about 0.87
    // pixels the box radius rounds to 0 and the image stays unchanged.
    const int boxRadius = std::max(0, int(std::lround((ideal - 1) / 2)));
    if (boxRadius == 0)
        return;
    for (int pass = 0; pass < passes; ++pass) {
        boxPass(image, boxRadius, true);
        boxPass(image, boxRadius, false);
    }
}

QGradientStops StreamingLineRenderer::edgeMaskStops(qreal width, const StreamingLineStyle &style)
{
    const qreal length = width < 1 ? 1 : width;
    const qreal leftStop = std::clamp(style.leftFade / length, qreal(0), qreal(1));
    // Width 300 with fades of 30 and 60 puts the inner stops at 0.1 and 0.8. Width 40 with two
    // fades of 30 would put the right stop at 0.25, so it is held at the left one, 0.75.
    const qreal rightStop = std::clamp(1 - style.rightFade / length, leftStop, qreal(1));
    QColor solid(Qt::black);
    solid.setAlphaF(float(std::clamp(style.brightness, 0.0, 1.0)));
    return {{0, QColor(Qt::transparent)}, {leftStop, solid}, {rightStop, solid}, {1, QColor(Qt::transparent)}};
}

void StreamingLineRenderer::paintFrame(QPainter &painter, const QSizeF &size, const StreamingLineMotion &motion,
                                       const StreamingLineStyle &style, StreamingLineMotion::Time t)
{
    if (size.isEmpty())
        return;
    const qreal pixelScale = std::max<qreal>(1, std::abs(painter.deviceTransform().m11()));
    // The line needs a layer of its own because the mask erases by alpha and would also erase what
    // the target already holds.
    QImage layer(QSize(int(std::ceil(size.width() * pixelScale)), int(std::ceil(size.height() * pixelScale))),
                 QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    layer.setDevicePixelRatio(pixelScale);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const qreal top = (size.height() - QFontMetricsF(style.font).height()) / 2;

        std::vector<Run> runs;
        for (const StreamingLineMotion::Segment &segment : motion.segments(t))
            runs.push_back({segment.text, {segment.blur, segment.opacity, segment.offset}});
        StreamingLineRenderer{motion.left(t), size.width()}.draw(p, runs, style.font, style.color, top);

        // Removed text fades out and blurs further where it was taken away.
        for (const StreamingLineMotion::Ghost &ghost : motion.ghosts()) {
            const double age = t - ghost.start;
            // The list can still hold ghosts whose time is over. Halfway through its 0.3 s a ghost
            // has half its opacity and 1.5 points more blur; its x is fixed, so it does not follow
            // the line's spring.
            if (age >= StreamingLineMotion::ghostLife)
                continue;
            const double c = std::clamp(age / StreamingLineMotion::ghostLife, 0.0, 1.0);
            const StreamingLineLook look{ghost.blur + kGhostExtraBlur * c, ghost.opacity * (1 - c), 0};
            StreamingLineRenderer{ghost.x, size.width()}.draw(p, {{ghost.text, look}}, style.font, style.color, top);
        }

        QLinearGradient mask(0, 0, size.width(), 0);
        mask.setStops(edgeMaskStops(size.width(), style));
        // Scales what is already in the layer by the mask's alpha, so it has to come after both
        // the line and the ghosts.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.fillRect(QRectF(QPointF(0, 0), size), mask);
    }
    painter.drawImage(QRectF(QPointF(0, 0), size), layer);
}
