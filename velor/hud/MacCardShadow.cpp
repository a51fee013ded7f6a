/*
 * Draws a rounded rectangle into a transparent off-screen image, blurs it there and copies the
 * result into the item; a changed property schedules a repaint.
 */
#include "hud/MacCardShadow.h"

#include "hud/MacCapsulePainting.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

MacCardShadow::MacCardShadow(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    connect(this, &MacCardShadow::changed, this, [this] { update(); });
}

void MacCardShadow::paint(QPainter *painter)
{
    const QSize size = boundingRect().size().toSize();
    if (size.isEmpty())
        return;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner scope ends this painter before blurImage works on the pixels it drew.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(boundingRect().adjusted(m_margin, m_margin, -m_margin, -m_margin), m_radius, m_radius);
        p.fillPath(path, m_color);
    }
    blurImage(image, m_blur);
    painter->drawImage(QPointF(0, 0), image);
}
