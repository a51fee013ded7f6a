/*
 * Keeps a rendered picture of the share card and shows it as a scene item. A card change in the
 * sheet, a new item size, a move to another scene or a new pixel ratio leads to refresh(), which
 * renders into m_card and asks for a repaint. paint() then draws m_card clipped to the rounded
 * corners, or nothing while it is null.
 */
#include "window/InsightsCardView.h"

#include "window/InsightsCard.h"
#include "window/InsightsShareSheet.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

InsightsCardView::InsightsCardView(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setImplicitSize(InsightsCard::kSize.width(), InsightsCard::kSize.height());
}

void InsightsCardView::setSheet(InsightsShareSheet *sheet)
{
    if (m_sheet == sheet)
        return;
    // Without this the previous sheet would keep triggering refreshes. On the first call m_changed
    // is a default connection, and disconnecting that does nothing.
    disconnect(m_changed);
    m_sheet = sheet;
    if (sheet)
        m_changed = connect(sheet, &InsightsShareSheet::cardChanged, this, &InsightsCardView::refresh);
    refresh();
    Q_EMIT sheetChanged();
}

void InsightsCardView::refresh()
{
    // Drawn here, on the GUI thread, where the card's inputs live; paint() only shows the picture.
    if (!m_sheet || width() <= 0 || height() <= 0) {
        m_card = QImage();
    } else {
        const qreal density = window() ? window()->effectiveDevicePixelRatio() : 1.0;
        // The width alone sets the scale: 540 wide at density 2 gives 3 pixels per point, a 1080 ×
        // 1440 image. paint() stretches it to the item's bounds, so keep the item at 3:4.
        m_card = InsightsCard::render(m_sheet->cardInput(), density * width() / InsightsCard::kSize.width());
    }
    update();
}

void InsightsCardView::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        refresh();
}

void InsightsCardView::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged)
        refresh();
}

void InsightsCardView::paint(QPainter *painter)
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
