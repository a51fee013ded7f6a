#pragma once

#include "app/FlowLayoutItem.h"

#include <QtQml/qqmlregistration.h>

#include <optional>

// The dashboard's keycaps of one binding: its child items at their implicit sizes, left to right,
// wrapping onto further rows `spacing` px apart (the same spacing between keycaps in a row). Its
// implicit width is one row of them all; its implicit height follows its width.
class DashboardKeycapsLayout : public FlowLayoutItem {
    Q_OBJECT
    QML_ELEMENT

public:
    struct Flow {
        QList<QPointF> positions; // the top-left corner of each keycap
        double width = 0;
        double height = 0;

        friend bool operator==(const Flow &, const Flow &) = default;
    };

    // The positions of keycaps of these sizes in rows at most `widthLimit` wide (without a limit:
    // the sum of every width and one spacing after each). A keycap starts a new row when the row
    // has one already and it would pass the limit; a keycap wider than the limit has a row of its
    // own and overflows it. The flow is `widthLimit` wide (the proposed width, 0 when none, for no
    // keycaps).
    [[nodiscard]] static Flow flow(const QList<QSizeF> &sizes, std::optional<double> widthLimit, double spacing);

    explicit DashboardKeycapsLayout(QQuickItem *parent = nullptr);

protected:
    [[nodiscard]] Arrangement arrange(const QList<QSizeF> &sizes, std::optional<double> width) const override;
};
