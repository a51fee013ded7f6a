#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// The soft shadow under a HUD card: a rounded rectangle of (width − 2 margin) × (height − 2 margin)
// with corner `radius`, centred in the item and blurred by `blurRadius`.
class MacCardShadow : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color MEMBER m_color NOTIFY changed)
    Q_PROPERTY(qreal blurRadius MEMBER m_blur NOTIFY changed)
    Q_PROPERTY(qreal margin MEMBER m_margin NOTIFY changed)
    Q_PROPERTY(qreal radius MEMBER m_radius NOTIFY changed)

public:
    explicit MacCardShadow(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();

private:
    QColor m_color = QColor(0, 0, 0, 56);
    qreal m_blur = 24;
    qreal m_margin = 34;
    qreal m_radius = 24;
};
