#pragma once

#include <QList>
#include <QPointF>
#include <QQuickItem>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <optional>

// A QML item that places its shown children at their implicit sizes by a flow of rows its
// subclass computes, and lays them out again when a child comes, goes, shows, hides or changes
// its implicit size, when its own width changes and when the spacing does. Only the layouts'
// sources include it.
class FlowLayoutItem : public QQuickItem {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)

public:
    [[nodiscard]] qreal spacing() const { return m_spacing; }
    void setSpacing(qreal spacing);

Q_SIGNALS:
    void spacingChanged();

protected:
    struct Arrangement {
        QList<QPointF> positions; // the top-left corner of each child, in order
        QSizeF implicitSize;
    };

    FlowLayoutItem(qreal spacing, QQuickItem *parent);

    // Where children of these sizes go within `width` (none before the item was given one).
    [[nodiscard]] virtual Arrangement arrange(const QList<QSizeF> &sizes, std::optional<double> width) const = 0;

    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void updatePolish() override;

private:
    qreal m_spacing;
};
