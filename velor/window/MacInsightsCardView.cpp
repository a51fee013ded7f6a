/*
 * Paints the share sheet's card as an image, stretched to the item and clipped to rounded corners.
 * A sheet's cardChanged signal schedules a repaint, and each paint renders the card again from the
 * sheet's current input.
 */
#include "window/MacInsightsCardView.h"

#include "window/MacInsightsCard.h"
#include "window/MacInsightsShareSheet.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

MacInsightsCardView::MacInsightsCardView(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setImplicitSize(MacInsightsCard::kSize.width(), MacInsightsCard::kSize.height());
}

void MacInsightsCardView::setSheet(MacInsightsShareSheet *sheet)
{
    if (m_sheet == sheet)
        return;
    // Without this, the previous sheet's changes would go on repainting the view.
    disconnect(m_changed);
    m_sheet = sheet;
    if (sheet)
        m_changed = connect(sheet, &MacInsightsShareSheet::cardChanged, this, [this] { update(); });
    update();
    Q_EMIT sheetChanged();
}

void MacInsightsCardView::paint(QPainter *painter)
{
    if (!m_sheet)
        return;
    const qreal density = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // The last argument is device pixels per card unit: an item half as wide as kSize at a pixel
    // ratio of 2 passes 1.
    const QImage card = MacInsightsCard::render(m_sheet->cardInput(), density * width() / MacInsightsCard::kSize.width());
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, width(), height()), m_cornerRadius, m_cornerRadius);
    painter->setClipPath(clip);
    painter->drawImage(QRectF(0, 0, width(), height()), card);
}
