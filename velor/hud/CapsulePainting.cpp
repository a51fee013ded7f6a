#include "hud/CapsulePainting.h"

#include "app/VelorPalette.h"
#include "app/VelorSymbols.h"
#include "hud/CapsuleMetrics.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One box pass of half-width r along `length` pixels of `channels` bytes each, `step` bytes apart:
// each byte becomes the mean of the 2r + 1 around it, what lies outside counting as clear.
void boxRun(uchar *first, int length, qsizetype step, int channels, int r, std::vector<int> &out)
{
    const int count = 2 * r + 1;
    out.resize(size_t(length) * size_t(channels));
    for (int c = 0; c < channels; ++c) {
        uchar *channel = first + c;
        int sum = 0;
        for (int i = 0; i <= std::min(r, length - 1); ++i)
            sum += channel[i * step];
        for (int i = 0; i < length; ++i) {
            out[size_t(i) * size_t(channels) + size_t(c)] = sum / count;
            if (i - r >= 0)
                sum -= channel[(i - r) * step];
            if (i + r + 1 < length)
                sum += channel[(i + r + 1) * step];
        }
    }
    for (int i = 0; i < length; ++i) {
        for (int c = 0; c < channels; ++c)
            first[i * step + c] = uchar(out[size_t(i) * size_t(channels) + size_t(c)]);
    }
}

// Three passes, each over every row and then every column, approximate a Gaussian whose sigma is
// about half the radius. Every byte of a pixel is blurred alike, whatever the format.
void blurBytes(QImage &image, int channels, double radius)
{
    const int r = std::max(0, int(std::lround(radius / 2)));
    if (r == 0 || image.isNull())
        return;
    const int w = image.width();
    const int h = image.height();
    const qsizetype stride = image.bytesPerLine();
    uchar *bits = image.bits();
    std::vector<int> scratch;
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y)
            boxRun(bits + y * stride, w, channels, channels, r, scratch);
        for (int x = 0; x < w; ++x)
            boxRun(bits + x * channels, h, stride, channels, r, scratch);
    }
}

QPainterPath capsulePath(const QRectF &rect)
{
    QPainterPath path;
    const qreal radius = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

} // namespace

void blurImage(QImage &image, double radius)
{
    blurBytes(image, 4, radius);
}

SoftShadow::SoftShadow(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    connect(this, &SoftShadow::changed, this, [this] { update(); });
}

void SoftShadow::paint(QPainter *painter)
{
    const QSizeF itemSize = boundingRect().size();
    const QSize size = itemSize.toSize();
    if (size.isEmpty())
        return;
    const QRectF shape = QRectF(QPointF(0, 0), itemSize).adjusted(m_margin, m_margin, -m_margin, -m_margin);
    const qreal corner = m_radius < 0 ? std::min(shape.width(), shape.height()) / 2 : m_radius;
    // The blur spreads three passes of half its radius. Columns (rows) farther than the corner and
    // that spread from both ends all come out alike, so only a piece with one of them is drawn and
    // blurred, and that one is stretched over the rest: a card's or an animated capsule's shadow
    // costs no more than a small one, here where painting runs on the GUI thread.
    const int spread = 3 * std::max(0, int(std::lround(m_blur / 2)));
    const int reach = int(std::ceil(m_margin + std::max<qreal>(0, corner))) + spread + 2;
    const QSize piece(std::min(size.width(), 2 * reach + 1), std::min(size.height(), 2 * reach + 1));
    const QList<qreal> key{qreal(size.width()), qreal(size.height()), qreal(m_color.rgba()), m_blur, m_margin, m_radius};
    if (m_piece.isNull() || key != m_pieceKey) {
        // The piece keeps the shape's distance from every edge of the item.
        const QRectF pieceShape =
            shape.adjusted(0, 0, -qreal(size.width() - piece.width()), -qreal(size.height() - piece.height()));
        QImage coverage(piece, QImage::Format_Alpha8);
        coverage.fill(0);
        {
            QPainter p(&coverage);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            path.addRoundedRect(pieceShape, corner, corner);
            p.fillPath(path, Qt::black);
        }
        blurBytes(coverage, 1, m_blur);
        m_piece = QImage(piece, QImage::Format_ARGB32_Premultiplied);
        m_piece.fill(Qt::transparent);
        QPainter p(&m_piece);
        p.drawImage(0, 0, coverage);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(m_piece.rect(), m_color);
        m_pieceKey = key;
    }
    // Per axis: the piece's first half as it is, its middle line stretched, its second half as it is.
    struct Span {
        int target;
        int targetLength;
        int source;
        int sourceLength;
    };
    const auto spans = [](int length, int pieceLength) {
        if (length == pieceLength)
            return QList<Span>{{0, length, 0, length}};
        const int middle = pieceLength / 2;
        const int tail = pieceLength - middle - 1;
        return QList<Span>{{0, middle, 0, middle}, {middle, length - middle - tail, middle, 1}, {length - tail, tail, middle + 1, tail}};
    };
    for (const Span &row : spans(size.height(), piece.height())) {
        for (const Span &column : spans(size.width(), piece.width())) {
            painter->drawImage(QRectF(column.target, row.target, column.targetLength, row.targetLength), m_piece,
                               QRectF(column.source, row.source, column.sourceLength, row.sourceLength));
        }
    }
}

namespace {

QList<qreal> realsOf(const QVariantList &values)
{
    QList<qreal> reals;
    reals.reserve(values.size());
    for (const QVariant &value : values)
        reals.append(value.toReal());
    return reals;
}

QVariantList variantsOf(const QList<qreal> &reals)
{
    QVariantList values;
    values.reserve(reals.size());
    for (const qreal real : reals)
        values.append(real);
    return values;
}

} // namespace

WaveformBars::WaveformBars(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    connect(this, &WaveformBars::changed, this, [this] { update(); });
}

QVariantList WaveformBars::heights() const { return variantsOf(m_heights); }

void WaveformBars::setHeights(const QVariantList &heights)
{
    QList<qreal> reals = realsOf(heights);
    if (reals == m_heights)
        return;
    m_heights = std::move(reals);
    Q_EMIT heightsChanged();
    update();
}

QVariantList WaveformBars::opacities() const { return variantsOf(m_opacities); }

void WaveformBars::setOpacities(const QVariantList &opacities)
{
    QList<qreal> reals = realsOf(opacities);
    if (reals == m_opacities)
        return;
    m_opacities = std::move(reals);
    Q_EMIT opacitiesChanged();
    update();
}

void WaveformBars::paint(QPainter *painter)
{
    // One brush and the painter's opacity per bar: a brush of its own per bar would be a heap
    // block per bar and frame.
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_color);
    const qreal middle = height() / 2;
    for (qsizetype i = 0; i < m_heights.size(); ++i) {
        painter->setOpacity(i < m_opacities.size() ? std::clamp(m_opacities.at(i), 0.0, 1.0) : 1.0);
        const qreal barHeight = m_heights.at(i);
        painter->drawRoundedRect(QRectF(qreal(i) * (m_barWidth + m_spacing), middle - barHeight / 2, m_barWidth, barHeight),
                                 m_radius, m_radius);
    }
}

CapsuleGlowHighlight::CapsuleGlowHighlight(QQuickItem *parent) : QQuickPaintedItem(parent) {}

void CapsuleGlowHighlight::setColors(const QList<QColor> &colors)
{
    if (colors == m_colors)
        return;
    m_colors = colors;
    Q_EMIT colorsChanged();
    update();
}

void CapsuleGlowHighlight::paint(QPainter *painter)
{
    const QRectF rect = boundingRect();
    if (m_colors.isEmpty() || rect.isEmpty())
        return;
    QImage image(rect.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        QLinearGradient gradient(0, 0, rect.width(), 0);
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
        QRadialGradient mask(QPointF(0, 0), 44);
        mask.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.9f));
        mask.setColorAt(1, Qt::transparent);
        p.fillRect(QRectF(-rect.width(), -1, rect.width() * 2, rect.height() + 2), mask);
    }
    blurImage(image, 5);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipPath(capsulePath(rect));
    painter->drawImage(QPointF(0, 0), image);
}

ShimmerTextItem::ShimmerTextItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    connect(this, &ShimmerTextItem::textChanged, this, [this] { update(); });
}

void ShimmerTextItem::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT textChanged();
}

void ShimmerTextItem::setPhase(qreal phase)
{
    if (phase == m_phase)
        return;
    m_phase = phase;
    Q_EMIT phaseChanged();
    update();
}

void ShimmerTextItem::paint(QPainter *painter)
{
    const QRectF rect = boundingRect();
    if (rect.isEmpty())
        return;
    const QFont font = CapsuleMetrics::font(m_pixelSize, CapsuleMetrics::Weight::semibold);
    const auto ink = [](qreal opacity) {
        QColor color = DesignTokens::capsuleInk.resolved(VelorAppearance::light);
        color.setAlphaF(float(opacity));
        return color;
    };
    painter->setFont(font);
    painter->setRenderHint(QPainter::TextAntialiasing);
    // The dim base must read on its own, between two sweeps of the band: at this opacity it keeps
    // 4.5:1 against the pill whether a white or a black window is behind it.
    painter->setPen(ink(0.6));
    painter->drawText(rect, Qt::AlignCenter, m_text);

    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    QImage bright((rect.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    bright.setDevicePixelRatio(dpr);
    bright.fill(Qt::transparent);
    {
        QPainter p(&bright);
        p.setFont(font);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setPen(ink(0.96));
        p.drawText(rect, Qt::AlignCenter, m_text);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        const qreal bandWidth = rect.width() * 0.72;
        const qreal offset = rect.width() * (-0.88 + 1.76 * m_phase);
        const qreal left = (rect.width() - bandWidth) / 2 + offset;
        QLinearGradient band(left, 0, left + bandWidth, 0);
        band.setColorAt(0, Qt::transparent);
        band.setColorAt(0.25, QColor::fromRgbF(1, 1, 1, 0.35f));
        band.setColorAt(0.5, Qt::white);
        band.setColorAt(0.75, QColor::fromRgbF(1, 1, 1, 0.35f));
        band.setColorAt(1, Qt::transparent);
        p.fillRect(rect, band);
    }
    painter->drawImage(QPointF(0, 0), bright);
}

HUDSymbol::HUDSymbol(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    connect(this, &HUDSymbol::changed, this, [this] {
        setImplicitSize(m_size, m_size);
        update();
    });
    setImplicitSize(m_size, m_size);
}

void HUDSymbol::paint(QPainter *painter)
{
    if (m_symbol.isEmpty())
        return;
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const int edge = int(std::ceil(m_size * dpr));
    QImage image = VelorSymbols::render(m_symbol, m_color, QSize(edge, edge));
    image.setDevicePixelRatio(dpr);
    const QRectF target((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, image);
}
