#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// The QML item that lays out its children (the tag chips) with MacFeedbackTagFlow: at their
// implicit sizes, in rows within its width; its implicit height follows. Only this file's own
// source and the QML registrations include it.
class MacFeedbackTagFlowLayout : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(MacFeedbackTagFlow)
    Q_PROPERTY(double spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)

public:
    explicit MacFeedbackTagFlowLayout(QQuickItem *parent = nullptr);

    [[nodiscard]] double spacing() const { return m_spacing; }
    void setSpacing(double spacing);

Q_SIGNALS:
    void spacingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void updatePolish() override;

private:
    void watch(QQuickItem *child);

    double m_spacing = 8;
};
