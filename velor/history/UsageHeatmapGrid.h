#pragma once

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The usage heatmap's grid for QML: given the usage by day ("yyyy-MM-dd" → count) and the width
// it may take, the columns, their gap, the coloured days and the month labels, recomputed on every
// change; the tooltip of a hovered day on demand.
class UsageHeatmapGrid : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap usage READ usage WRITE setUsage NOTIFY inputsChanged)
    Q_PROPERTY(double availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY inputsChanged)
    Q_PROPERTY(int maxWeeks MEMBER m_maxWeeks NOTIFY inputsChanged)
    // The days shown, today's included (0: as many as the columns hold). The grid never has more
    // columns than those days take, and leaves out the days before them.
    Q_PROPERTY(int spanDays MEMBER m_spanDays NOTIFY inputsChanged)
    Q_PROPERTY(double cell MEMBER m_cell NOTIFY inputsChanged)
    Q_PROPERTY(double spacing MEMBER m_spacing NOTIFY inputsChanged)
    Q_PROPERTY(int weeks READ weeks NOTIFY gridChanged)
    Q_PROPERTY(double columnGap READ columnGap NOTIFY gridChanged)
    // [{col, row, date ("yyyy-MM-dd"), count, level}] for every day up to today.
    Q_PROPERTY(QVariantList days READ days NOTIFY gridChanged)
    // [{col, text}] in column order.
    Q_PROPERTY(QVariantList labels READ labels NOTIFY gridChanged)

public:
    explicit UsageHeatmapGrid(QObject *parent = nullptr);

    [[nodiscard]] QVariantMap usage() const { return m_usage; }
    void setUsage(const QVariantMap &usage);
    [[nodiscard]] double availableWidth() const { return m_width; }
    void setAvailableWidth(double width);
    [[nodiscard]] int weeks() const { return m_weeks; }
    [[nodiscard]] double columnGap() const { return m_gap; }
    [[nodiscard]] QVariantList days() const { return m_days; }
    [[nodiscard]] QVariantList labels() const { return m_labels; }

    // {text, x, y, width} of the tooltip over the day at (col, row).
    Q_INVOKABLE QVariantMap tooltip(int col, int row, const QString &date) const;
    // Recomputes for the current day (the view calls it when it is laid out).
    Q_INVOKABLE void recompute();

Q_SIGNALS:
    void inputsChanged();
    void gridChanged();

private:
    QVariantMap m_usage;
    double m_width = 0;
    int m_maxWeeks = 53;
    int m_spanDays = 0;
    double m_cell = 13;
    double m_spacing = 3;
    int m_weeks = 0;
    double m_gap = 0;
    QVariantList m_days;
    QVariantList m_labels;
};
