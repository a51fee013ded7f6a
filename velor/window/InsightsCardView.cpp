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
    disconnect(m_changed);
    m_sheet = sheet;
    if (sheet)
        m_changed = connect(sheet, &MacInsightsShareSheet::cardChanged, this, &MacInsightsCardView::refresh);
    refresh();
    Q_EMIT sheetChanged();
}

void MacInsightsCardView::refresh()
{
    // Drawn here, on the GUI thread, where the card's inputs live; paint() only shows the picture.
    if (!m_sheet || width() <= 0 || height() <= 0) {
        m_card = QImage();
    } else {
        const qreal density = window() ? window()->effectiveDevicePixelRatio() : 1.0;
        m_card = MacInsightsCard::render(m_sheet->cardInput(), density * width() / MacInsightsCard::kSize.width());
    }
    update();
}

void MacInsightsCardView::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        refresh();
}

void MacInsightsCardView::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged)
        refresh();
}

void MacInsightsCardView::paint(QPainter *painter)
{
    if (m_card.isNull())
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, width(), height()), m_cornerRadius, m_cornerRadius);
    painter->setClipPath(clip);
    painter->drawImage(QRectF(0, 0, width(), height()), m_card);
}
