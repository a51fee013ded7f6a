/*
 * Paints the capsule's soft shadow, coloured highlight, shimmering text and symbol. Each item
 * builds an offscreen image first and then draws it with the painter it is given. The shadow and
 * the highlight soften theirs with blurImage(), while the highlight and the shimmer use
 * DestinationIn, which keeps what is already painted only as far as the new paint is opaque.
 * Property changes lead to update(), and Qt Quick calls paint() later.
 */
#include "hud/MacCapsulePainting.h"

#include "app/MacSymbols.h"
#include "hud/MacCapsuleMetrics.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One horizontal and one vertical box pass of half-width r.
void boxPass(QImage &image, int r)
{
    if (r <= 0)
        return;
    const int w = image.width();
    const int h = image.height();
    // Results are collected here and copied back after the whole line, because the running sum
    // still needs the unblurred pixels. Sized for the longer side, the buffer serves both
    // directions.
    std::vector<quint32> line(size_t(std::max(w, h)));
    const auto run = [&](auto pixelAt, int length, int lines) {
        for (int l = 0; l < lines; ++l) {
            int sum[4] = {0, 0, 0, 0};
            const auto add = [&](int i, int sign) {
                // Pixels outside the image count as transparent, yet the divisor stays the same,
                // so edges fade. With r = 2, the first pixel of a solid 255 line sums three
                // samples: 765 / 5 = 153.
                if (i < 0 || i >= length)
                    return;
                const quint32 p = *pixelAt(l, i);
                for (int c = 0; c < 4; ++c)
                    sum[c] += sign * int((p >> (8 * c)) & 0xFF);
            };
            for (int i = -r; i <= r; ++i)
                add(i, 1);
            const int count = 2 * r + 1;
            for (int i = 0; i < length; ++i) {
                quint32 out = 0;
                for (int c = 0; c < 4; ++c)
                    out |= quint32(std::clamp(sum[c] / count, 0, 255)) << (8 * c);
                line[size_t(i)] = out;
                // The window slides by dropping one pixel and adding one, so the cost per pixel
                // does not grow with r.
                add(i - r, -1);
                add(i + r + 1, 1);
            }
            for (int i = 0; i < length; ++i)
                *pixelAt(l, i) = line[size_t(i)];
        }
    };
    // Pixels are read as four 8-bit channels, so the image needs a 32-bit format. It should be
    // premultiplied too, since averaging the channels separately would otherwise let the colour of
    // transparent pixels bleed in.
    run([&](int y, int x) { return reinterpret_cast<quint32 *>(image.scanLine(y)) + x; }, w, h);
    run([&](int x, int y) { return reinterpret_cast<quint32 *>(image.scanLine(y)) + x; }, h, w);
}

// Half the shorter side makes the short ends full semicircles: 120 × 40 gets a radius of 20.
QPainterPath capsulePath(const QRectF &rect)
{
    QPainterPath path;
    const qreal radius = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

} // namespace

// Blurs in place. A radius of 5 gives r = 3, a window of 7 pixels, and three passes spread colour
// up to 9 pixels.
void blurImage(QImage &image, double radius)
{
    // Three box passes approximate a Gaussian whose sigma is about half the radius.
    const int r = std::max(0, int(std::lround(radius / 2)));
    for (int pass = 0; pass < 3; ++pass)
        boxPass(image, r);
}

MacSoftShadow::MacSoftShadow(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    connect(this, &MacSoftShadow::changed, this, [this] { update(); });
}

void MacSoftShadow::paint(QPainter *painter)
{
    const QSize size = boundingRect().size().toSize();
    if (size.isEmpty())
        return;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter lives in this block so that it has ended before blurImage() works on the
        // pixels directly.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // The margin is the room the blur spreads into. A blur of 10 reaches 15 pixels, so a
        // smaller margin cuts off the faint outer edge.
        const QRectF shape = boundingRect().adjusted(m_margin, m_margin, -m_margin, -m_margin);
        // A negative radius selects the capsule shape; zero gives square corners.
        if (m_radius < 0) {
            p.fillPath(capsulePath(shape), m_color);
        } else {
            QPainterPath path;
            path.addRoundedRect(shape, m_radius, m_radius);
            p.fillPath(path, m_color);
        }
    }
    blurImage(image, m_blur);
    painter->drawImage(QPointF(0, 0), image);
}

MacCapsuleGlowHighlight::MacCapsuleGlowHighlight(QQuickItem *parent) : QQuickPaintedItem(parent) {}

void MacCapsuleGlowHighlight::setColors(const QList<QColor> &colors)
{
    if (colors == m_colors)
        return;
    m_colors = colors;
    Q_EMIT colorsChanged();
    update();
}

void MacCapsuleGlowHighlight::paint(QPainter *painter)
{
    const QRectF rect = boundingRect();
    if (m_colors.isEmpty() || rect.isEmpty())
        return;
    QImage image(rect.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        QLinearGradient gradient(0, 0, rect.width(), 0);
        // A single colour needs its own case, because the spacing below would divide by zero.
        // Three colours land at 0, 0.5 and 1.
        if (m_colors.size() == 1) {
            gradient.setColorAt(0, m_colors.first());
            gradient.setColorAt(1, m_colors.first());
        } else {
            for (qsizetype i = 0; i < m_colors.size(); ++i)
                gradient.setColorAt(double(i) / double(m_colors.size() - 1), m_colors.at(i));
        }
        p.fillRect(image.rect(), gradient);
        // The radial mask, 2.6 times wider than high, about the top centre.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.translate(rect.width() / 2, 0);
        p.scale(2.6, 1);
        // The radius is in scaled units, so the mask fades out 44 below the top edge and 44 × 2.6
        // = 114.4 to either side.
        QRadialGradient mask(QPointF(0, 0), 44);
        mask.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.9f));
        mask.setColorAt(1, Qt::transparent);
        // The fill has to cover the whole image, since DestinationIn leaves pixels outside the
        // filled rectangle at full colour.
        p.fillRect(QRectF(-rect.width(), -1, rect.width() * 2, rect.height() + 2), mask);
    }
    blurImage(image, 5);
    painter->setRenderHint(QPainter::Antialiasing);
    // Clipping after the blur keeps the spread colour inside the capsule and its outline sharp.
    painter->setClipPath(capsulePath(rect));
    painter->drawImage(QPointF(0, 0), image);
}

MacShimmerTextItem::MacShimmerTextItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    // setText() relies on this connection for its repaint, whereas setPhase() calls update()
    // itself.
    connect(this, &MacShimmerTextItem::textChanged, this, [this] { update(); });
}

void MacShimmerTextItem::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT textChanged();
}

void MacShimmerTextItem::setPhase(qreal phase)
{
    if (phase == m_phase)
        return;
    m_phase = phase;
    Q_EMIT phaseChanged();
    update();
}

// Draws the text twice, dim and then bright, with the bright copy visible only inside a moving
// band. Both use the same font, rectangle and alignment, so the glyphs coincide.
void MacShimmerTextItem::paint(QPainter *painter)
{
    const QRectF rect = boundingRect();
    if (rect.isEmpty())
        return;
    const QFont font = MacCapsuleMetrics::font(m_pixelSize, MacCapsuleMetrics::Weight::semibold);
    painter->setFont(font);
    painter->setRenderHint(QPainter::TextAntialiasing);
    painter->setPen(QColor::fromRgbF(1, 1, 1, 0.34f));
    painter->drawText(rect, Qt::AlignCenter, m_text);

    // The bright layer is made in device pixels so that it is as sharp as the text under it.
    // Outside a window the ratio is 1.
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    QImage bright((rect.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    bright.setDevicePixelRatio(dpr);
    bright.fill(Qt::transparent);
    {
        QPainter p(&bright);
        p.setFont(font);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setPen(QColor::fromRgbF(1, 1, 1, 0.96f));
        p.drawText(rect, Qt::AlignCenter, m_text);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        const qreal bandWidth = rect.width() * 0.72;
        // For a width of 200 the band is 144 wide and its left edge runs from -148 at phase 0 to
        // 204 at phase 1. It is thus just outside the text at both ends, and a repeating phase
        // shows no jump.
        const qreal offset = rect.width() * (-0.88 + 1.76 * m_phase);
        const qreal left = (rect.width() - bandWidth) / 2 + offset;
        QLinearGradient band(left, 0, left + bandWidth, 0);
        band.setColorAt(0, Qt::transparent);
        band.setColorAt(0.25, QColor::fromRgbF(1, 1, 1, 0.35f));
        band.setColorAt(0.5, Qt::white);
        band.setColorAt(0.75, QColor::fromRgbF(1, 1, 1, 0.35f));
        band.setColorAt(1, Qt::transparent);
        // Beyond its ends the gradient stays transparent, which erases the bright text outside the
        // band.
        p.fillRect(rect, band);
    }
    painter->drawImage(QPointF(0, 0), bright);
}

MacHUDSymbol::MacHUDSymbol(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    connect(this, &MacHUDSymbol::changed, this, [this] {
        setImplicitSize(m_size, m_size);
        update();
    });
    // Set here as well, because the handler above runs only once a property changes.
    setImplicitSize(m_size, m_size);
}

void MacHUDSymbol::paint(QPainter *painter)
{
    if (m_symbol.isEmpty())
        return;
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Rounded up to whole pixels: size 15 at ratio 1.5 needs 22.5 and gets 23. Drawing into the
    // target rectangle scales the image back to the exact size.
    const int edge = int(std::ceil(m_size * dpr));
    QImage image = MacSymbols::render(m_symbol, m_color, QSize(edge, edge));
    image.setDevicePixelRatio(dpr);
    // Centres the symbol when the item is larger than it; in a smaller item the offsets turn
    // negative and the symbol overhangs evenly.
    const QRectF target((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, image);
}
