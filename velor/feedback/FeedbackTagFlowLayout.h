#pragma once

#include "app/FlowLayoutItem.h"

#include <QtQml/qqmlregistration.h>

// The QML item that lays out its children (the tag chips) with FeedbackTagFlow, in rows
// within its width; its implicit size is what the chips take there. Only this file's own source
// and the QML registrations include it.
class FeedbackTagFlowLayout : public FlowLayoutItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(FeedbackTagFlow)

public:
    explicit FeedbackTagFlowLayout(QQuickItem *parent = nullptr);

protected:
    [[nodiscard]] Arrangement arrange(const QList<QSizeF> &sizes, std::optional<double> width) const override;
};
