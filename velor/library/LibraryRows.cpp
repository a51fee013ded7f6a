/*
 * Adapts a row count and a callback to Qt's list model, so the items themselves stay with the
 * owner. The owner must have its list in step with the count before calling reset, because a view
 * may read rows as soon as the reset ends.
 */
#include "library/LibraryRows.h"

LibraryRows::LibraryRows(QList<QByteArray> roles, Reader reader, QObject *parent)
    : QAbstractListModel(parent), m_roles(std::move(roles)), m_reader(std::move(reader))
{
}

int LibraryRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_count;
}

QVariant LibraryRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_count || role <= Qt::UserRole || role > Qt::UserRole + m_roles.size())
        return {};
    return m_reader(index.row(), role);
}

QHash<int, QByteArray> LibraryRows::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < m_roles.size(); ++i)
        names.insert(Qt::UserRole + 1 + i, m_roles[i]);
    return names;
}

int LibraryRows::role(const QByteArray &name) const
{
    const qsizetype index = m_roles.indexOf(name);
    // Matches the numbering in roleNames; an unknown name gives -1.
    return index < 0 ? -1 : Qt::UserRole + 1 + int(index);
}

void LibraryRows::reset(int count)
{
    beginResetModel();
    m_count = count;
    endResetModel();
}

void LibraryRows::refresh(const QList<int> &roles)
{
    // An empty list has no last row to form a valid index from.
    if (m_count > 0)
        Q_EMIT dataChanged(index(0), index(m_count - 1), roles);
}
