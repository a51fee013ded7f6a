#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include "window/InsightsShareSheet.h"

// The insights card on screen: the very picture the sheet exports, drawn at the window's pixel
// density and repainted whenever the sheet's card inputs change.
class InsightsCardView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(InsightsShareSheet *sheet READ sheet WRITE setSheet NOTIFY sheetChanged)
    // The corners the card is clipped to on screen (the exported image keeps square corners).
    Q_PROPERTY(qreal cornerRadius MEMBER m_cornerRadius NOTIFY sheetChanged)

public:
    explicit InsightsCardView(QQuickItem *parent = nullptr);

    [[nodiscard]] InsightsShareSheet *sheet() const { return m_sheet; }
    void setSheet(InsightsShareSheet *sheet);
    void paint(QPainter *painter) override;

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

Q_SIGNALS:
    void sheetChanged();

private:
    void refresh();

    QImage m_card;
    QPointer<InsightsShareSheet> m_sheet;
    QMetaObject::Connection m_changed;
    qreal m_cornerRadius = 0;
};
