/*
 * Paints the underlay in two passes: the palette gradient fills the item, then a radial mask cuts
 * its opacity. Each setter stores its value, emits the shared change signal and requests a
 * repaint.
 */
#include "effects/VoiceFlowUnderlay.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

VoiceFlowUnderlay::VoiceFlowUnderlay(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setFillColor(Qt::transparent);
    setAntialiasing(true);
}

void VoiceFlowUnderlay::setColors(const QVariantList &colors)
{
    m_colors = colors;
    Q_EMIT appearanceChanged();
    update();
}

void VoiceFlowUnderlay::setRadius(qreal radius)
{
    m_radius = radius;
    Q_EMIT appearanceChanged();
    update();
}

void VoiceFlowUnderlay::setIntensity(qreal intensity)
{
    m_intensity = intensity;
    Q_EMIT appearanceChanged();
    update();
}

// Intensity 1 gives 0.182; the upper clamp takes effect from about 5.5.
qreal VoiceFlowUnderlay::centreOpacity(qreal intensity) { return std::clamp(0.65 * intensity * 0.28, 0.0, 1.0); }

void VoiceFlowUnderlay::paint(QPainter *painter)
{
    if (m_colors.isEmpty() || width() <= 0 || height() <= 0 || m_radius <= 0)
        return;
    const QRectF bounds = boundingRect();
    QLinearGradient linear(bounds.topLeft(), bounds.bottomRight());
    const qsizetype count = m_colors.size();
    for (qsizetype i = 0; i < count; ++i) {
        const QColor color = m_colors.at(i).value<QColor>();
        // Three colours land at 0, 0.5 and 1. A single colour is placed at 0, which avoids
        // dividing by zero.
        linear.setColorAt(count == 1 ? 0.0 : qreal(i) / qreal(count - 1), color.isValid() ? color : QColor(Qt::white));
    }
    painter->fillRect(bounds, linear);

    QRadialGradient mask(bounds.center(), m_radius);
    QColor centre(Qt::white);
    centre.setAlphaF(float(centreOpacity(m_intensity)));
    mask.setColorAt(0, centre);
    mask.setColorAt(1, Qt::transparent);
    // DestinationIn keeps what is already painted, scaled by the mask's alpha, so the gradient
    // must be filled first and the mask's own colour does not matter.
    painter->setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter->fillRect(bounds, mask);
}
