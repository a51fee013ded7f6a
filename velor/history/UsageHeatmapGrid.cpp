/*
 * Keeps a calendar of daily counts, laid out in week columns, in step with its inputs. A changed
 * input emits inputsChanged, which runs recompute; that rebuilds the outputs and then emits
 * gridChanged. The geometry comes from UsageHeatmapLayout, and the tooltip reuses the gap left by
 * the last recompute, so it matches the columns as published.
 */
#include "history/UsageHeatmapGrid.h"

#include "app/DateText.h"
#include "history/HistoryStats.h"

#include "platform/time/Clock.h"

UsageHeatmapGrid::UsageHeatmapGrid(QObject *parent)
    : QObject(parent)
{
    // The MEMBER properties have no setter in this class, so this connection is what makes a write
    // to them rebuild the grid.
    connect(this, &UsageHeatmapGrid::inputsChanged, this, &UsageHeatmapGrid::recompute);
    recompute();
}

void UsageHeatmapGrid::setUsage(const QVariantMap &usage)
{
    m_usage = usage;
    Q_EMIT inputsChanged();
}

void UsageHeatmapGrid::setAvailableWidth(double width)
{
    // qFuzzyCompare does not work when one side is 0, which is the starting width, so both sides
    // are shifted by 1.
    if (qFuzzyCompare(width + 1, m_width + 1))
        return;
    m_width = width;
    Q_EMIT inputsChanged();
}

void UsageHeatmapGrid::recompute()
{
    std::map<QDate, qint64> usage;
    for (auto it = m_usage.cbegin(); it != m_usage.cend(); ++it)
        usage[QDate::fromString(it.key(), Qt::ISODate)] = it.value().toLongLong();
    const QDate today = LocalDays().dayOf(double(Clock::shared().nowMs())).date;
    // Today is one of the days: a span of 7 starts 6 days back. A span of 0 leaves the date
    // invalid, and then m_maxWeeks alone limits the columns.
    const QDate firstDay = m_spanDays > 0 ? today.addDays(-(m_spanDays - 1)) : QDate();
    const int maxWeeks = firstDay.isValid() ? std::min(m_maxWeeks, UsageHeatmapLayout::weeksSpanning(firstDay, today)) : m_maxWeeks;
    m_weeks = UsageHeatmapLayout::weeks(m_width, maxWeeks, m_cell, m_spacing);
    m_gap = UsageHeatmapLayout::columnGap(m_width, m_weeks, m_cell, m_spacing);
    const UsageHeatmapLayout::Grid grid = UsageHeatmapLayout::grid(m_weeks, today, usage, firstDay);
    m_days.clear();
    for (int col = 0; col < int(grid.columns.size()); ++col) {
        for (int row = 0; row < 7; ++row) {
            const std::optional<QDate> &day = grid.columns[size_t(col)][size_t(row)];
            // A cell without a date gets no entry, so a column can add fewer than 7.
            if (!day)
                continue;
            const auto found = usage.find(*day);
            const qint64 count = found == usage.end() ? 0 : found->second;
            m_days.append(QVariantMap{{QStringLiteral("col"), col},
                                      {QStringLiteral("row"), row},
                                      {QStringLiteral("date"), day->toString(Qt::ISODate)},
                                      {QStringLiteral("count"), count},
                                      {QStringLiteral("level"), UsageHeatmapLayout::level(count, grid.peak)}});
        }
    }
    m_labels.clear();
    for (const auto &[col, text] : grid.monthLabels)
        m_labels.append(QVariantMap{{QStringLiteral("col"), col}, {QStringLiteral("text"), text}});
    Q_EMIT gridChanged();
}

QVariantMap UsageHeatmapGrid::tooltip(int col, int row, const QString &date) const
{
    const QDate day = QDate::fromString(date, Qt::ISODate);
    // A day absent from the map yields an invalid QVariant, which converts to 0.
    const qint64 count = m_usage.value(date).toLongLong();
    const auto tip = UsageHeatmapLayout::tooltip(day, col, row, count, m_width, m_cell, m_spacing, m_gap);
    return {{QStringLiteral("text"), tip.text}, {QStringLiteral("x"), tip.x}, {QStringLiteral("y"), tip.y},
            {QStringLiteral("width"), tip.width}};
}
