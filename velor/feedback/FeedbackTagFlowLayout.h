#pragma once

#include "app/MacFlowLayoutItem.h"

#include <QtQml/qqmlregistration.h>

// The QML item that lays out its children (the tag chips) with MacFeedbackTagFlow, in rows
// within its width; its implicit size is what the chips take there. Only this file's own source
// and the QML registrations include it.
class MacFeedbackTagFlowLayout : public MacFlowLayoutItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(MacFeedbackTagFlow)

public:
    explicit MacFeedbackTagFlowLayout(QQuickItem *parent = nullptr);

protected:
    [[nodiscard]] Arrangement arrange(const QList<QSizeF> &sizes, std::optional<double> width) const override;
};
